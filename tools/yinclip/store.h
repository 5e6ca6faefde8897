// A clip store made from a folder of recordings named by syllable, and its index: each clip's
// length and loud span, which a play-list line speaks so that syllables join without their
// silence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "convert.h"

namespace yinclip {

/// A sample whose distance from the middle (0x80) is more than this is loud.
inline constexpr int kQuietLevel = 2;
/// Kept on each side of the loud samples, in milliseconds.
inline constexpr int kKeepMs = 5;
/// The pause clip's length, in milliseconds.
inline constexpr int kPauseMs = 500;

/// The first and last sample (0-based, inclusive, in playing order) of a clip's loud span.
struct LoudSpan {
    uint32_t first = 0;
    uint32_t last = 0;
};

/// The loud span of `decoded` (playing order, 8-bit unsigned) at `rate`: the samples above
/// the quiet level with kKeepMs kept each side, within the clip. A clip with no loud sample
/// (a pause) spans all of it. `decoded` must not be empty.
LoudSpan loud_span(const std::vector<uint8_t>& decoded, int32_t rate);

/// The store's index: a comment header, then "name samples first last" for every clip
/// YIN/f<name>.YIN of `store`, sorted by name. Fails on a clip that does not play.
Status store_index(const std::filesystem::path& store, std::string& index);

/// Makes the store `store` from the recordings in `recordings`: each file <name>.<ext> becomes
/// YIN/f<name>.YIN, except NOYIN.<ext>, the store's fallback clip NOYIN.YIN; YIN/fpause.YIN,
/// 500 ms of silence, unless a recording "pause" is among them; then index.txt. Every failed
/// file is reported to `err`; true when none failed.
bool make_store(const std::filesystem::path& recordings, const std::filesystem::path& store,
                int32_t rate, std::ostream& err, bool progress);

}  // namespace yinclip
