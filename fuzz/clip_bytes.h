// Clip files as bytes, for the seeds and the play-list target.
#pragma once

#include <cstdint>
#include <string>

namespace fuzz {

/// `v` as `n` little-endian bytes.
inline std::string le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

/// A YIN clip: its header claims `wavlen` sample bytes, `data_bytes` follow.
inline std::string yin(uint32_t wavlen, uint32_t data_bytes, int32_t rate = 11025,
                       int16_t align = 1) {
    std::string h = "RIFF" + le(0, 4);
    for (int b = 0xC8; b <= 0xCF; ++b) h += static_cast<char>(b);
    h += le(16, 4) + le(1, 2) + le(1, 2) + le(static_cast<uint32_t>(rate), 4) +
         le(static_cast<uint32_t>(rate), 4) + le(static_cast<uint16_t>(align), 2) + le(8, 2);
    h += "\xD2\xD3\xD4\xD5" + le(wavlen, 4);
    for (uint32_t i = 0; i < data_bytes; ++i) h += static_cast<char>(i * 7);
    return h;
}

}  // namespace fuzz
