// BLASTER values: no crash on any text, and what is accepted stays in range and reads back.
#include <cstdio>
#include <string_view>

#include "fuzz_support.h"
#include "platform/machine/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto got = pc::parse_blaster(text);
    if (!got) return 0;
    fuzz::check(got->int_num <= 15, "interrupt line above 15");
    fuzz::check(got->dma_channel <= 7, "DMA channel above 7");

    char again[64];
    std::snprintf(again, sizeof again, "A%X I%u D%u", unsigned{got->io_addx},
                  unsigned{got->int_num}, unsigned{got->dma_channel});
    auto back = pc::parse_blaster(again);
    fuzz::check(back && *back == *got, "an accepted value does not read back");
    return 0;
}
