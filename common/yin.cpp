// The YIN clip: kind test, header check, probe and sample decoding.
#include "common/yin.h"

#include <bit>
#include <cctype>
#include <cstring>

#include "platform/dos.h"

int GetExtnsn(const char* name) {
    // The whole name is examined: host paths are far longer than the 39 characters a DOS
    // name copy held. Pieces are cut at runs of dots, a leading run skipped.
    const char* p = name;
    while (*p == '.') ++p;                // leading dots
    while (*p != '\0' && *p != '.') ++p;  // first piece
    while (*p == '.') ++p;                // the cut
    if (*p == '\0') return -1;            // no second piece

    char ext[4];
    size_t n = 0;
    for (; p[n] != '\0' && p[n] != '.'; ++n) {
        if (n == 3) return -1;  // longer than "yin"
        ext[n] = p[n];
    }
    ext[n] = '\0';
    if (n != 3) return -1;
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(ext[i])) != "yin"[i]) return -1;
    return 0;
}

int readyin(const char* YINNAME, mywaveformat_tag* Form) {
    static const uint8_t mark[8] = {0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

    std::memset(Form, 0, sizeof *Form);  // a short file leaves no stale header behind
    int fd = dos::open(YINNAME, dos::kRead);
    if (fd < 0) return 1;
    if (dos::lseek(fd, 8, dos::kSeekSet) != 8) {
        dos::close(fd);
        return 1;
    }
    for (uint8_t want : mark) {
        uint8_t b;
        if (dos::read(fd, &b, 1) != 1 || b != want) {
            dos::close(fd);
            return 1;
        }
    }
    int got = -1;
    if (dos::lseek(fd, 20, dos::kSeekSet) == 20) got = dos::read(fd, Form, sizeof *Form);
    dos::close(fd);

    // The four marks are bytes 16..19 of Form; a file ending before them has none.
    if (got < 20) return 1;
    bool marked =
        static_cast<uint8_t>(Form->ch_d) == 0xD2 && static_cast<uint8_t>(Form->ch_a1) == 0xD3 &&
        static_cast<uint8_t>(Form->ch_t) == 0xD4 && static_cast<uint8_t>(Form->ch_a2) == 0xD5;
    return marked ? 0 : 1;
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
        if (readyin(FILENAME, &YForm) != 0) {
            fmt->err = CLIP_UNREADABLE;
        } else {
            int32_t rate = YForm.pcm.wf.nSamplesPerSec;
            if (rate > kMaxRate) rate = kMaxRate;
            if (YForm.pcm.wf.nBlockAlign != 1) fmt->err = CLIP_UNSUPPORTED;
            fmt->from = kHeaderBytes + 1;
            fmt->to = YForm.wavlen + kHeaderBytes;
            fmt->freq = static_cast<uint16_t>(static_cast<uint32_t>(rate) & 0xFFFF);
        }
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
