// The multi-format clip probe: kind by name, then the header reader of that kind.
#include <cstdio>
#include <cstring>

#include "common/yin.h"
#include "platform/dos.h"
#include "spksay/spksay.h"

namespace spksay {

namespace {

const char kNotWav[] = "It is not readable WAV file!";

/// The signed rate capped at 11050; a negative one is left as it is.
int32_t caprate(int32_t rate) {
    return rate > kMaxRate ? kMaxRate : rate;
}

/// Reads four bytes at `offset` and compares them with `mark`.
bool hasmark(int fh, long offset, const char* mark) {
    char got[4] = {0, 0, 0, 0};
    // A failed seek or a read of fewer than four bytes counts as no mark, so a short file is
    // refused.
    if (dos::lseek(fh, offset, dos::kSeekSet) != offset) return false;
    if (dos::read(fh, got, 4) != 4) return false;
    return std::memcmp(got, mark, 4) == 0;
}

}  // namespace

uint8_t* drvbuf = nullptr;
uint8_t* revbuf = nullptr;

int GetExtnsn(const char* name) {
    return ClipKind(name);
}

int readwav(const char* WAVNAME, mywaveformat_tag* Form) {
    int fh = dos::open(WAVNAME, dos::kRead);
    if (fh < 0) {
        std::printf("Connot open file %s\n", WAVNAME);
        return 1;
    }
    if (!hasmark(fh, 8, "WAVE") || !hasmark(fh, 12, "fmt ")) {
        std::printf("%s", kNotWav);
        dos::close(fh);
        return 1;
    }
    std::memset(Form, 0, sizeof *Form);  // what a short file doesn't hold reads as zero
    // The read's result can be ignored: a file that ends before the tag leaves zeros in ch_d, and
    // the check below refuses it.
    if (dos::lseek(fh, 20, dos::kSeekSet) == 20) dos::read(fh, Form, sizeof *Form);
    dos::close(fh);
    // Four bytes from ch_d on are compared, so "data" must follow the format fields directly; a
    // file with another chunk between them gives 1.
    if (std::memcmp(&Form->ch_d, "data", 4) != 0) {
        std::printf("%d %d %d&%s%c %c\n", static_cast<int>(sizeof(WAVEFORMAT)),
                    static_cast<int>(sizeof(MYWAVEFORMAT)), static_cast<int>(sizeof(PCMWAVEFORMAT)),
                    kNotWav, Form->ch_d, Form->ch_a1);
        return 1;
    }
    return 0;
}

void vocsummary(const vocformat_tag* head, myvocformat_tag* voc) {
    voc->blktype = head->blktype;
    // The length is stored low byte first: bytes 2, 1, 0 give 2 + 256 = 258.
    voc->blklen = head->blklen1 + 256u * head->blklen2 + 65536u * head->blklen3;
    // Time constants of 241 and up give 65536 and more: the field holds its largest value.
    uint32_t rate = 1000000u / (256u - head->TC);
    // TC is one byte, so the divisor above is at least 1; TC 131 gives 1000000 / 125 = 8000.
    voc->freq = static_cast<uint16_t>(rate > 0xFFFF ? 0xFFFF : rate);
    voc->pack = head->pack;
}

int readvoc(const char* VOCNAME, myvocformat_tag* voc) {
    vocformat_tag head;
    std::memset(&head, 0, sizeof head);  // what a short file doesn't hold reads as zero
    int fh = dos::open(VOCNAME, dos::kRead);
    if (fh < 0) return 1;
    // A file that ends by byte 26 leaves blktype 0, which GetFmt reports as CLIP_UNSUPPORTED; only
    // a failed open gives 1.
    if (dos::lseek(fh, 26, dos::kSeekSet) == 26) dos::read(fh, &head, sizeof head);
    dos::close(fh);
    vocsummary(&head, voc);
    return 0;
}

void GetFmt(const char* FILENAME, myformat_tag* fmt) {
    mywaveformat_tag Form;
    myvocformat_tag voc;

    fmt->to = 0;
    fmt->from = 0;
    fmt->err = CLIP_OK;
    // This rate is below kMaxRate, so after a failed header read the last check doesn't replace
    // CLIP_UNREADABLE.
    fmt->freq = 10000;

    switch (GetExtnsn(FILENAME)) {
        case KIND_YIN:
            if (readyin(FILENAME, &Form) != 0) {
                fmt->err = CLIP_UNREADABLE;
                break;
            }
            yinformat(Form, fmt);
            break;
        case KIND_WAV: {
            if (readwav(FILENAME, &Form) != 0) {
                fmt->err = CLIP_UNREADABLE;
                return;
            }
            int32_t rate = caprate(Form.pcm.wf.nSamplesPerSec);
            // A block of one byte is one 8-bit mono sample; 16-bit or stereo clips have larger
            // blocks and are refused.
            if (Form.pcm.wf.nBlockAlign != 1) {
                std::printf("Is here");
                fmt->err = CLIP_UNSUPPORTED;
                return;
            }
            // Both ends count from 1 and are included: a wavlen of 100 gives 100 positions.
            fmt->from = kHeaderBytes + 1;
            fmt->to = Form.wavlen + kHeaderBytes;
            fmt->freq = static_cast<uint16_t>(rate);
            break;
        }
        case KIND_VOC:
            if (readvoc(FILENAME, &voc) != 0) {
                fmt->err = CLIP_UNREADABLE;
                break;
            }
            if (voc.freq > kMaxRate) voc.freq = kMaxRate;
            // Unlike a refused WAV, an unsupported VOC still gets its range and rate.
            if (voc.blktype != 1 || voc.pack != 0) fmt->err = CLIP_UNSUPPORTED;
            fmt->from = 32;
            fmt->to = voc.blklen + 31;
            fmt->freq = voc.freq;
            break;
        default:
            fmt->err = CLIP_UNREADABLE;
            break;
    }

    // High WAV and VOC rates are capped by now; this catches a YIN rate above the limit, or a WAV
    // rate of -1, which the cast made 65535.
    if (fmt->freq > kMaxRate) {
        std::printf("%u %u", unsigned{fmt->freq}, unsigned{kMaxRate});
        fmt->err = CLIP_UNSUPPORTED;
    }
}

}  // namespace spksay
