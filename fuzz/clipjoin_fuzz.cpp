// clipjoin's block builder on an arbitrary clip file and range: AppendVOC between
// CreatVOCHD and CloseVOC. The input is the range (from, to: 4 bytes each, little-endian;
// a first byte below 0x80 keeps both in 16 bits, where clipjoin mirrors as the original
// did) and then the clip file's bytes.
//
// The voice file must be one the Sound Blaster driver plays to its end without an error:
// header, one sound block of the range's samples (or none when AppendVOC refused), and the
// terminator. Its samples are YIN-decoded bytes, so none is 0x00. Every file is closed and
// every memory block given back.
#include <memory>
#include <string>

#include "clipjoin/clipjoin.h"
#include "common/yin.h"
#include "fuzz_support.h"
#include "platform/bytesource.h"
#include "platform/drivers/sbdriver.h"
#include "platform/sound/lineout.h"
#include "platform/statics.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string read_host_file(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

/// Walks `voc` with the driver; its error number.
int walk(pc::Machine& m, const std::string& voc) {
    auto& d = pc::program_static<pc::sb::DriverData>();
    // The driver writes the word from the clock's events.
    volatile uint16_t& status = pc::program_static<uint16_t, pc::sb::DriverData>();
    pc::sb::init(d, 16, dos::far_of(const_cast<uint16_t*>(&status)));
    int e = pc::sb::start(d, {m, m.lineout(), m.trace()}, std::make_unique<pc::MemorySource>(voc));
    if (e != pc::sb::kOk) return e;
    uint64_t steps = 0;
    while (status != 0) {
        m.cpu_idle();
        fuzz::check(++steps < 10'000'000, "the driver never finished the built file");
    }
    return d.error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    static const bool quiet = (fuzz::quiet_stdout(), true);
    (void)quiet;
    pc::Computer& m = fuzz::machine();
    static const size_t open_at_start = m.files().open_count();
    static const std::string dir = fuzz::scratch();

    uint32_t from = le32(data), to = le32(data + 4);
    if (data[0] < 0x80) {
        from &= 0xFFFF;
        to &= 0xFFFF;
    }
    fuzz::put_file(dir + "/clip.YIN", data + 8, size - 8);

    fuzz::check(CreatVOCHD("JOIN.VOC") == 0, "CreatVOCHD");
    const int appended = AppendVOC("clip.YIN", from, to);
    fuzz::check(appended == CLIP_OK || appended == CLIP_NOMEMORY,
                "AppendVOC: a status it can't give");
    fuzz::check(CloseVOC() == 0, "CloseVOC");
    fuzz::check(m.files().open_count() == open_at_start, "a file was left open");
    fuzz::check(m.memory().blocks_in_use() == 0, "a memory block was kept");

    const std::string voc = read_host_file(dir + "/JOIN.VOC");
    const size_t block = appended == CLIP_OK ? voc.size() - 26 - 1 : 0;
    fuzz::check(voc.size() >= 27, "the voice file is cut short");
    if (appended == CLIP_OK) {
        fuzz::check(block >= 6, "no sound block");
        const auto* b = reinterpret_cast<const uint8_t*>(voc.data()) + 26;
        fuzz::check(b[0] == 1 && size_t(b[1] | b[2] << 8 | b[3] << 16) == block - 4,
                    "the block length is not what follows it");
        for (size_t i = 6; i < block; ++i) fuzz::check(b[i] != 0, "a sample 0x00");
    } else {
        fuzz::check(voc.size() == 27, "a refused clip left bytes behind");
    }
    fuzz::check(walk(m, voc) == pc::sb::kOk, "the driver refused the built voice file");
    return 0;
}
