// The YIN clip as yinclip writes and reads it: the header, the stored form of the samples
// and the probe's verdict. Pure functions on bytes; files are opened elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/yin.h"

namespace yinclip {

/// The rate that every clip played by the players is capped to.
inline constexpr int32_t kMaxClipRate = kMaxRate;
/// The default rate of encoded clips.
inline constexpr int32_t kDefaultRate = 11025;
/// The slowest rate whose timer divisor (1193180 / rate) fits in 16 bits.
inline constexpr int32_t kSlowestTimerRate = 19;
/// The longest clip name a play-list line can carry.
inline constexpr size_t kMaxNameLength = 79;

/// The stored byte of a decoded sample: the inverse of `yinsample`. A decoded 0x00 can't be
/// stored and becomes 0x01; a decoded 0x80 is stored as 0x00.
constexpr uint8_t stored_form(uint8_t decoded) {
    if (decoded == 0x00) decoded = 0x01;
    if (decoded <= 0x80) return static_cast<uint8_t>(0x80 - decoded);
    return static_cast<uint8_t>(0x17F - decoded);
}

/// The 44-byte header of a mono 8-bit clip of `wavlen` samples at `rate`.
std::string clip_header(int32_t rate, uint32_t wavlen);

/// A whole clip file whose sound, in playing order, is `decoded`.
std::string clip_bytes(int32_t rate, const std::vector<uint8_t>& decoded);

/// The sound of `stored` bytes (file order) in playing order.
std::vector<uint8_t> decode_samples(std::string_view stored);

/// What the players' probe says of a clip, and what the header holds.
struct ClipInfo {
    int err = CLIP_UNREADABLE;  ///< clip status code, as the probe gives it
    std::string reason;         ///< the verdict in words
    bool has_header = false;    ///< marks found and `form` filled
    MYWAVEFORMAT form{};        ///< file bytes 20..43
    uint16_t freq = 10000;      ///< the playing rate after the cap
    uint64_t sample_bytes = 0;  ///< sample bytes the file really holds (at most `wavlen`)
};

/// Probes a clip file's `bytes` with the players' header check and verdict (yinheader,
/// yinformat), once the name passed.
ClipInfo probe_bytes(std::string_view bytes);

/// Probes a clip file named `name` (its kind is told by ClipKind, as the players do) with the
/// file's `bytes`. A name of another kind gives 1, but the header fields are still filled when the
/// bytes hold them.
ClipInfo probe_clip(std::string_view name, std::string_view bytes);

/// Why `name` can't be a clip name on a play-list line, or empty when it can.
std::string clip_name_error(std::string_view name);

}  // namespace yinclip
