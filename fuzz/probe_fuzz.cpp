// The clip probes on arbitrary file contents: the YIN probe of the clip players against a
// reference reading of the header, spksay's YIN/WAV/VOC probe, and the voice-file header
// check of the Sound Blaster driver. One file, reached under three names.
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/yin.h"
#include "fuzz_support.h"
#include "platform/drivers/sbdriver.h"
#include "spksay/spksay.h"

namespace {

uint32_t le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The YIN probe as the header table reads: marks at 8 and 36, the rate at 24 capped at
// 11050, the block alignment at 32; the marks must lie inside the file.
myformat_tag reference_yin(const uint8_t* d, size_t n) {
    static const uint8_t mark[8] = {0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
    myformat_tag f{0, 0, 10000, 0};
    uint8_t h[44] = {};
    std::memcpy(h, d, std::min<size_t>(n, sizeof h));
    if (n < 40 || std::memcmp(h + 8, mark, 8) != 0 || le(h + 36, 4) != 0xD5D4D3D2u) {
        f.err = 1;
        return f;
    }
    int32_t rate = static_cast<int32_t>(le(h + 24, 4));
    if (rate > 11050) rate = 11050;
    if (le(h + 32, 2) != 1) f.err = 2;
    f.from = 45;
    f.to = le(h + 40, 4) + 44;
    f.freq = static_cast<uint16_t>(rate);
    if (f.freq > 11050) f.err = 2;
    return f;
}

struct Files {
    std::string yin, wav, voc;
    size_t open_at_start = 0;
    Files() {
        fuzz::quiet_stdout();
        fuzz::machine();
        const std::string& dir = fuzz::scratch();
        // DOS names, relative to the scratch directory, which is the current one.
        yin = "clip.YIN";
        wav = "clip.wav";
        voc = "clip.Voc";
        fuzz::put_file(dir + "/" + yin, "");
        if (::link((dir + "/" + yin).c_str(), (dir + "/" + wav).c_str()) != 0 ||
            ::link((dir + "/" + yin).c_str(), (dir + "/" + voc).c_str()) != 0)
            fuzz::fail("link");
        open_at_start = fuzz::machine().files().open_count();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Files files;
    pc::Computer& m = fuzz::machine();
    fuzz::put_file(fuzz::scratch() + "/" + files.yin, data, size);

    myformat_tag got;
    GetFmt(files.yin.c_str(), &got);
    const myformat_tag want = reference_yin(data, size);
    fuzz::check(got.err == want.err, "YIN probe: err differs from the reference");
    fuzz::check(got.from == want.from && got.to == want.to, "YIN probe: range differs");
    fuzz::check(got.freq == want.freq, "YIN probe: rate differs");

    myformat_tag kinds[3];
    spksay::GetFmt(files.yin.c_str(), &kinds[0]);
    spksay::GetFmt(files.wav.c_str(), &kinds[1]);
    spksay::GetFmt(files.voc.c_str(), &kinds[2]);
    for (const myformat_tag& f : kinds) {
        fuzz::check(f.err >= 0 && f.err <= 2, "probe: not a clip status code");
        if (f.err == 0) fuzz::check(f.freq <= 11050, "probe: a rate above 11050 passed");
    }
    fuzz::check(kinds[0].err == want.err && kinds[0].to == want.to, "spksay's YIN probe differs");

    // The first block head, read from the bytes, must be what the file probe made of it.
    vocformat_tag head{};
    if (size > 26) std::memcpy(&head, data + 26, std::min<size_t>(size - 26, sizeof head));
    myvocformat_tag voc;
    spksay::vocsummary(&head, &voc);
    fuzz::check(voc.blklen == head.blklen1 + 256u * head.blklen2 + 65536u * head.blklen3,
                "VOC summary: length");
    fuzz::check(kinds[2].to == voc.blklen + 31 && kinds[2].from == 32, "VOC probe: range");

    uint32_t first = 0;
    if (pc::sb::check_voc_header(data, size, static_cast<uint32_t>(size), &first) == pc::sb::kOk)
        fuzz::check(first >= 26 && first <= size, "voice file: first block outside the file");

    fuzz::check(m.files().open_count() == files.open_at_start, "a probe left a file open");
    fuzz::check(m.memory().blocks_in_use() == 0, "a probe kept a memory block");
    return 0;
}
