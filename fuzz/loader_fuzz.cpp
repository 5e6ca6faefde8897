// cardsay's driver loader (LOADDRV0) on an arbitrary CTVDSK.DRV, then the kit's check of the
// loaded image. The first input byte is a length: 0 to 0x7F, the rest of the input is the
// file; 0x80 and up, the rest padded with zeros to 65520 - 64 + (byte - 0x80) bytes, so that
// the segment's limit of 65520 is reached from both sides.
//
// A file of 1 to 65520 bytes loads whole into a block of its own, at offset 0; an empty or
// longer one gives null and keeps no block. The kit accepts the image exactly when it starts
// with the signature and major version 1. The file is closed either way.
#include <cstring>
#include <string>

#include "cardsay/LOADDRV0.h"
#include "fuzz_support.h"
#include "platform/drivers/sbdriver.h"
#include "platform/sbkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool quiet = (fuzz::quiet_stdout(), true);
    (void)quiet;
    pc::Computer& m = fuzz::machine();
    static const size_t open_at_start = m.files().open_count();
    static const std::string path = fuzz::scratch() + "/CTVDSK.DRV";

    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] >= 0x80) file.resize(65520 - 64 + (data[0] - 0x80));
    fuzz::put_file(path, file);

    const dos::far_ptr image = LoadDriver("CTVDSK.DRV");
    fuzz::check(m.files().open_count() == open_at_start, "the driver file was left open");
    if (file.empty() || file.size() > 65520) {
        fuzz::check(image.is_null(), "a file the segment can't hold was loaded");
        fuzz::check(m.memory().blocks_in_use() == 0, "a block was kept without an image");
        return 0;
    }
    fuzz::check(!image.is_null() && image.off == 0, "the image is not at offset 0");
    fuzz::check(m.memory().blocks_in_use() == 1, "not one block for the image");
    fuzz::check(std::memcmp(dos::resolve(image), file.data(), file.size()) == 0,
                "the image differs from the file");

    ctvdsk_drv = image;
    ct_io_addx = 0x220;
    ct_int_num = 5;
    ct_dma_channel = 1;
    // An image cut short inside its header is judged by what its block holds past the file
    // (the kit can't know the file's length), as on DOS, where nothing clears memory that is
    // handed out.
    const auto* head = file.size() >= pc::sb::kImageHeaderBytes
                           ? reinterpret_cast<const uint8_t*>(file.data())
                           : dos::resolve(image);
    const bool signed_image =
        std::memcmp(head, pc::sb::kImageSignature, sizeof pc::sb::kImageSignature) == 0;
    const int want = !signed_image                    ? pc::sb::kNotDriver
                     : head[9] != pc::sb::kImageMajor ? pc::sb::kBadVersion
                                                      : pc::sb::kOk;
    fuzz::check(ctvd_init(16) == want, "the kit's image check differs from the bytes");
    ctvd_terminate();
    ctvdsk_drv = dos::far_ptr{};
    fuzz::check(dos::freemem(image.seg) == 0, "the image's block is not a block");
    return 0;
}
