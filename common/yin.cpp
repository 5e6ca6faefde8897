// The YIN clip on the virtual PC: the kind test, the header check and the probe on a clip file.
#include "common/yin.h"

#include <bit>
#include <cstring>

#include "platform/bytesource.h"
#include "platform/dos.h"

int GetExtnsn(const char* name) {
    return ClipKind(name) == KIND_YIN ? 0 : -1;
}

int readyin(const char* YINNAME, mywaveformat_tag* Form) {
    std::memset(Form, 0, sizeof *Form);  // a missing file leaves no stale header behind
    int fd = dos::open(YINNAME, dos::kRead);
    if (fd < 0) return 1;
    pc::DosFileSource clip(fd);
    const int verdict = yinheader(clip, Form);
    dos::close(fd);
    return verdict == YIN_MARKED ? 0 : 1;
}

void GetFmt(const char* FILENAME, myformat_tag* fmt) {
    fmt->to = 0;
    fmt->from = 0;
    fmt->err = CLIP_OK;
    fmt->freq = 10000;

    if (GetExtnsn(FILENAME) != 0) {
        fmt->err = CLIP_UNREADABLE;
    } else {
        mywaveformat_tag YForm;
        if (readyin(FILENAME, &YForm) != 0)
            fmt->err = CLIP_UNREADABLE;
        else
            yinformat(YForm, fmt);
    }
    if (fmt->freq > kMaxRate) fmt->err = CLIP_UNSUPPORTED;
}

void yindecode(const uint8_t* stored, uint8_t* out, uint32_t n) {
    // Eight bytes at a time: a byte swap reverses them, and since 0x7F - b is b ^ 0x7F for
    // every b, a sample is b ^ 0x7F, plus 1 where b is below 0x80 (which never carries).
    const uint8_t* from = stored + n;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kFlip = 0x7F7F7F7F7F7F7F7FULL, kLow = 0x0101010101010101ULL;
        auto decode8 = [](uint64_t w) {
            w = __builtin_bswap64(w);
            return (w ^ kFlip) + ((~w >> 7) & kLow);
        };
        for (; from - stored >= 16; from -= 16, out += 16) {
            uint64_t hi, lo;
            std::memcpy(&hi, from - 8, 8);
            std::memcpy(&lo, from - 16, 8);
            hi = decode8(hi);
            lo = decode8(lo);
            std::memcpy(out, &hi, 8);
            std::memcpy(out + 8, &lo, 8);
        }
    }
    while (from > stored) *out++ = yinsample(*--from);
}
