// The clip kind and the YIN header verdict on bytes, shared by the players and yinclip; no
// part of the virtual PC is needed.
#include <cstring>

#include "common/yin.h"
#include "platform/bytesource.h"

int ClipKind(std::string_view name) {
    static const char* const kinds[] = {"yin", "wav", "voc"};

    // The whole name is examined, not the 39 characters of a DOS name copy: host paths are
    // longer.
    size_t p = 0;
    while (p < name.size() && name[p] == '.') ++p;  // leading dots
    while (p < name.size() && name[p] != '.') ++p;  // first piece
    while (p < name.size() && name[p] == '.') ++p;  // the cut
    size_t n = 0;
    char ext[3];
    for (; p + n < name.size() && name[p + n] != '.'; ++n) {
        if (n == 3) return KIND_OTHER;  // longer than any known kind
        const char c = name[p + n];
        ext[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (n != 3) return KIND_OTHER;
    for (int kind = KIND_YIN; kind <= KIND_VOC; ++kind)
        if (std::memcmp(ext, kinds[kind], 3) == 0) return kind;
    return KIND_OTHER;
}

int yinheader(pc::ByteSource& clip, mywaveformat_tag* Form) {
    static const uint8_t mark[8] = {0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

    std::memset(Form, 0, sizeof *Form);  // a short clip leaves no stale header behind
    uint8_t got_mark[8];
    if (clip.read(8, got_mark, sizeof got_mark) != sizeof got_mark ||
        std::memcmp(got_mark, mark, sizeof mark) != 0)
        return YIN_NO_MARK;
    // The four marks are bytes 16..19 of Form; bytes ending before them hold none.
    if (clip.read(20, Form, sizeof *Form) < 20) return YIN_NO_DATA_MARK;
    const bool marked =
        static_cast<uint8_t>(Form->ch_d) == 0xD2 && static_cast<uint8_t>(Form->ch_a1) == 0xD3 &&
        static_cast<uint8_t>(Form->ch_t) == 0xD4 && static_cast<uint8_t>(Form->ch_a2) == 0xD5;
    return marked ? YIN_MARKED : YIN_NO_DATA_MARK;
}

void yinformat(const mywaveformat_tag& Form, myformat_tag* fmt) {
    int32_t rate = Form.pcm.wf.nSamplesPerSec;
    if (rate > kMaxRate) rate = kMaxRate;  // a negative rate stays as it is
    if (Form.pcm.wf.nBlockAlign != 1) fmt->err = CLIP_UNSUPPORTED;
    fmt->from = kHeaderBytes + 1;
    fmt->to = Form.wavlen + kHeaderBytes;
    fmt->freq = static_cast<uint16_t>(static_cast<uint32_t>(rate) & 0xFFFF);
    if (fmt->freq > kMaxRate) fmt->err = CLIP_UNSUPPORTED;
}
