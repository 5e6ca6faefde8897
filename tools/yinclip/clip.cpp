/*
 * Builds YIN clips in memory and takes them apart again, without opening a file. On the way out,
 * clip_bytes puts the header from clip_header in front of the samples, which it turns into their
 * stored form in reverse order; decode_samples undoes both steps for the bytes after the header.
 * On the way in, probe_bytes checks the marks first and interprets the format fields only once
 * they are found, and probe_clip adds the test of the file name. The functions share no state, so
 * they can be called in any order.
 */
#include "clip.h"

#include <algorithm>
#include <cstring>

#include "platform/bytesource.h"

namespace yinclip {
namespace {

constexpr uint8_t kYinMark[8] = {0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
constexpr uint8_t kDataMark[4] = {0xD2, 0xD3, 0xD4, 0xD5};

// Appends the low `bytes` bytes of `v`, lowest first, whatever the host's byte order: 11025
// (0x2B11) in four bytes becomes 11 2B 00 00.
void put_le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string clip_header(int32_t rate, uint32_t wavlen) {
    std::string h = "RIFF";
    // Like a WAVE file's RIFF length; the players never read it.
    put_le(h, wavlen + kHeaderBytes - 8, 4);
    // These eight bytes fill offsets 8-15, where a WAVE file has "WAVE" and "fmt ".
    h.append(reinterpret_cast<const char*>(kYinMark), sizeof kYinMark);
    // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // wFormatTag: PCM
    put_le(h, 1, 2);  // nChannels
    put_le(h, static_cast<uint32_t>(rate), 4);
    put_le(h, static_cast<uint32_t>(rate), 4);  // nAvgBytesPerSec: one byte a sample
    put_le(h, 1, 2);                            // nBlockAlign
    put_le(h, 8, 2);                            // wBitsPerSample
    h.append(reinterpret_cast<const char*>(kDataMark), sizeof kDataMark);
    put_le(h, wavlen, 4);
    return h;
}

std::string clip_bytes(int32_t rate, const std::vector<uint8_t>& decoded) {
    // The size is narrowed to 32 bits here without a check, so the caller must keep the sample
    // count within that range.
    std::string clip = clip_header(rate, static_cast<uint32_t>(decoded.size()));
    clip.reserve(clip.size() + decoded.size());
    // Stored last sample first: the players reverse each chunk as they read it.
    for (auto it = decoded.rbegin(); it != decoded.rend(); ++it)
        clip += static_cast<char>(stored_form(*it));
    return clip;
}

std::vector<uint8_t> decode_samples(std::string_view stored) {
    std::vector<uint8_t> out(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        out[i] = yinsample(static_cast<uint8_t>(stored[stored.size() - 1 - i]));
    return out;
}

ClipInfo probe_clip(std::string_view name, std::string_view bytes) {
    ClipInfo info = probe_bytes(bytes);
    // The name is judged last so that its verdict replaces the one from the bytes, while the
    // header fields already gathered stay in place.
    if (ClipKind(name) != KIND_YIN) {
        info.err = CLIP_UNREADABLE;
        info.reason = "the players take only names whose piece after the first dot is YIN";
    }
    return info;
}

ClipInfo probe_bytes(std::string_view bytes) {
    ClipInfo info;
    pc::MemorySource clip(bytes);
    const int verdict = yinheader(clip, &info.form);
    if (verdict != YIN_MARKED) info.form = {};
    switch (verdict) {
        case YIN_NO_MARK:
            info.reason = "no YIN mark at bytes 8-15 (not a YIN clip)";
            return info;
        case YIN_NO_DATA_MARK:
            info.reason = "no data mark at bytes 36-39 (not a YIN clip)";
            return info;
    }
    info.has_header = true;
    // The comparison keeps the unsigned subtraction from wrapping on a short input. A 1000-byte
    // file whose header claims 2000 samples has 956 present, and 956 is what gets reported.
    uint64_t present = bytes.size() > kHeaderBytes ? bytes.size() - kHeaderBytes : 0;
    info.sample_bytes = std::min<uint64_t>(present, info.form.wavlen);

    myformat_tag fmt{0, 0, 10000, CLIP_OK};
    yinformat(info.form, &fmt);
    info.freq = fmt.freq;
    info.err = fmt.err;
    if (info.form.pcm.wf.nBlockAlign != 1)
        info.reason = "nBlockAlign is " + std::to_string(info.form.pcm.wf.nBlockAlign) +
                      ", the players take only 1 (8-bit mono)";
    // Tested after nBlockAlign, so when both are wrong the rate is the reason given.
    if (info.freq > kMaxClipRate)
        info.reason = "rate " + std::to_string(info.form.pcm.wf.nSamplesPerSec) + " plays as " +
                      std::to_string(info.freq) + ", above " + std::to_string(kMaxClipRate);
    if (info.err == CLIP_OK) {
        info.reason = "ok, plays at " + std::to_string(info.freq) + " Hz";
        if (info.form.pcm.wf.nSamplesPerSec > kMaxClipRate) info.reason += " (rate capped)";
        // The probe lets these through, but the parallel-port timer can't be set so slow.
        if (info.freq < kSlowestTimerRate) info.reason += ", too slow for lptsay's timer";
    }
    return info;
}

std::string clip_name_error(std::string_view name) {
    if (name.empty()) return "empty clip name";
    if (name.size() > kMaxNameLength)
        return "clip name longer than " + std::to_string(kMaxNameLength) + " characters";
    // Taken as unsigned so that bytes above 0x7F don't turn negative and get refused as control
    // characters.
    for (unsigned char c : name) {
        // Blanks split a play-list line, separators and ':' split the clip path, and a dot
        // would make the path's second piece something other than YIN.
        if (c <= ' ' || c == 0x7F) return "clip name contains a blank or control character";
        if (c == '/' || c == '\\' || c == ':') return "clip name contains a path separator";
        if (c == '.') return "clip name contains a dot";
    }
    return {};
}

}  // namespace yinclip
