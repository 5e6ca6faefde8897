// The YIN clip on the virtual PC: the kind test, the header check and the probe on a clip file.
#include "common/yin.h"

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
    for (uint32_t i = 0; i < n; ++i) out[i] = yinsample(stored[n - 1 - i]);
}
