// Fixture makers shared by the clip players' tests: YIN clips built from the samples they
// should play, and play-list texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

/// The stored form of a decoded sample: the inverse of the YIN sample decoding. A decoded
/// 0x00 can't be stored and becomes 0x01; a decoded 0x80 is stored as 0x00.
inline uint8_t yin_stored(uint8_t decoded) {
    if (decoded == 0x00) decoded = 0x01;
    if (decoded <= 0x80) return static_cast<uint8_t>(0x80 - decoded);
    return static_cast<uint8_t>(0x17F - decoded);
}

inline void put_le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

/// The 44-byte YIN header. `wavlen` need not match the data that follows.
inline std::string yin_header(uint32_t wavlen, int32_t rate = 11025, int16_t block_align = 1,
                              int16_t bits_per_sample = 8) {
    std::string h = "RIFF\0\0\0\0";
    h.resize(8, '\0');
    for (int b = 0xC8; b <= 0xCF; ++b) h += static_cast<char>(b);
    put_le(h, 16, 4);                                                   // format chunk length
    put_le(h, 1, 2);                                                    // wFormatTag
    put_le(h, 1, 2);                                                    // nChannels
    put_le(h, static_cast<uint32_t>(rate), 4);                          // nSamplesPerSec
    put_le(h, static_cast<uint32_t>(rate) * uint16_t(block_align), 4);  // nAvgBytesPerSec
    put_le(h, static_cast<uint16_t>(block_align), 2);                   // nBlockAlign
    put_le(h, static_cast<uint16_t>(bits_per_sample), 2);               // wBitsPerSample
    h += "\xD2\xD3\xD4\xD5";
    put_le(h, wavlen, 4);
    return h;
}

/// A YIN clip whose sound, decoded and in playing order, is `decoded` (0x00 plays as 0x01).
/// The data is stored last sample first, in the stored form.
inline std::string make_yin_clip(const std::vector<uint8_t>& decoded, int32_t rate = 11025,
                                 int16_t block_align = 1) {
    std::string clip = yin_header(static_cast<uint32_t>(decoded.size()), rate, block_align);
    for (auto it = decoded.rbegin(); it != decoded.rend(); ++it)
        clip += static_cast<char>(yin_stored(*it));
    return clip;
}

/// `n` decoded samples, never 0x00 (can't be stored) nor 0x80 (silence), repeating only
/// every 254 samples, so that a played run tells where in the clip it came from: sample k
/// is 1 + (k * 7) % 254, with 0x80 and above moved up by one.
inline std::vector<uint8_t> sample_ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k) {
        unsigned s = 1 + static_cast<unsigned>((k * 7) % 254);
        v[k] = static_cast<uint8_t>(s >= 0x80 ? s + 1 : s);
    }
    return v;
}

/// Play-list text: the directory line, then one clip line each, every line ending in "\n".
inline std::string playlist(const std::string& dir, const std::vector<std::string>& lines) {
    std::string s = dir + "\n";
    for (const auto& l : lines) s += l + "\n";
    return s;
}

/// The relative clip path that a directory line `dir` and a clip name give, with '/' as the
/// host separator ("YIN/f" + name + ".YIN" below `dir`), for writing fixtures.
inline std::string clip_file(const std::string& name, const std::string& dir = "") {
    return (dir.empty() ? "" : dir + "/") + "YIN/f" + name + ".YIN";
}

}  // namespace test
