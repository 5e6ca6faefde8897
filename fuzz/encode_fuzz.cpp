// `yinclip encode` on hostile audio: any bytes as an input file that libsndfile may take for
// one of its formats. The first input byte picks the largest rate (11025, 8000, 19 or 1 Hz
// beside the rest), the rest is the file.
//
// Either the encoding fails with a reason and leaves no output, or the output is a clip that
// the players' probe accepts (status 0, rate at most the largest asked for), whose header
// counts exactly the samples that follow, none of them stored as a decoded 0x00.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/yin.h"
#include "fuzz_support.h"
#include "yinclip/clip.h"
#include "yinclip/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string in = fuzz::scratch() + "/input.wav";
    static const std::string out = fuzz::scratch() + "/fclip.YIN";
    static const int32_t rates[] = {11025, 8000, 19, 1};
    const int32_t max_rate = rates[data[0] & 3];
    fuzz::put_file(in, data + 1, size - 1);
    ::unlink(out.c_str());

    const yinclip::Status s = yinclip::encode_file(in, out, max_rate);
    if (!s.ok()) {
        fuzz::check(!s.file.empty(), "a failure that names no file");
        fuzz::check(!fuzz::exists(out), "a failed encoding left an output");
        return 0;
    }
    std::string clip, why;
    yinclip::Status rs;
    fuzz::check(yinclip::read_whole_file(out, clip, rs), "the output can't be read back");
    const yinclip::ClipInfo info = yinclip::probe_clip("fclip.YIN", clip);
    fuzz::check(info.err == CLIP_OK, "the players' probe refuses the encoded clip");
    fuzz::check(info.freq >= 1 && info.freq <= max_rate, "the clip's rate is off");
    fuzz::check(clip.size() == kHeaderBytes + info.form.wavlen, "wavlen is not the sample count");
    fuzz::check(info.form.wavlen > 0, "an empty clip");
    for (size_t i = kHeaderBytes; i < clip.size(); ++i)
        fuzz::check(yinsample(static_cast<uint8_t>(clip[i])) != 0, "a stored decoded 0x00");
    return 0;
}
