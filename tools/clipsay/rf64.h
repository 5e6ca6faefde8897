// The RF64 form of a WAV file (EBU Tech 3306): its sizes in 64 bits, for a recording too
// long for a WAV file's 32-bit ones (6 h 45 min at 44100 Hz, 16-bit, mono).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clipsay {

/// The most sample bytes a WAV file's data chunk can say it holds.
inline constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;

/// The header that makes `data_bytes` of samples an RF64 file, given the 44-byte header of
/// the same samples as a WAV file (its "fmt " chunk is kept).
inline std::string rf64_header(std::string_view wav_header, uint64_t data_bytes) {
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u64 = [&](std::string& s, uint64_t v) {
        u32(s, static_cast<uint32_t>(v));
        u32(s, static_cast<uint32_t>(v >> 32));
    };
    std::string h = "RF64";
    u32(h, 0xFFFFFFFF);
    h += "WAVEds64";
    u32(h, 28);
    u64(h, 72 + data_bytes);  // the file but its first 8 bytes
    u64(h, data_bytes);
    uint32_t frame = static_cast<uint8_t>(wav_header[32]) | static_cast<uint8_t>(wav_header[33])
                                                                << 8;
    u64(h, frame ? data_bytes / frame : 0);
    u32(h, 0);                       // no table
    h += wav_header.substr(12, 24);  // "fmt ", 16, the format
    h += "data";
    u32(h, 0xFFFFFFFF);
    return h;
}

}  // namespace clipsay
