// A clip store made from a folder of recordings named by syllable, and its index: each clip's
// length and loud span, which a play-list line speaks so that syllables join without their
// silence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

/// Levels are measured over 10 ms frames; a frame within this many dB of the clip's loudest is
/// active speech.
inline constexpr double kActiveRangeDb = 25.0;
/// The level of a clip without sound, in dBFS.
inline constexpr double kSilentDb = -99.0;
/// A neutral tone sits this far below the level of the others: it is unstressed, but heard.
inline constexpr double kNeutralStepDb = 1.5;

/// The active speech level of `samples` (in [-1, 1]) at `rate`, in dBFS: the mean power of
/// the active frames. kSilentDb when there is no sound.
double active_level(const std::vector<float>& samples, int32_t rate);

/// How `make_store` levels its clips: each one's active level made `target_db` dBFS, a
/// clip whose name ends in `neutral` (when not 0) kNeutralStepDb below; a clip whose peak
/// would clip is made only as loud as it can be without. A short onset (a burst) followed
/// within 30 ms by 30 ms or more of near-silence keeps only 10 ms of that silence, so the
/// syllable has no gap inside.
struct Leveling {
    double target_db = -20.0;
    char neutral = 0;
};

/// The first and last sample (0-based, inclusive, in playing order) of a clip's loud span.
struct LoudSpan {
    uint32_t first = 0;
    uint32_t last = 0;
};

/// The loud span of `decoded` (playing order, 8-bit unsigned) at `rate`: the samples above
/// the quiet level with kKeepMs kept each side, within the clip. A clip with no loud sample
/// (a pause) spans all of it. `decoded` must not be empty.
LoudSpan loud_span(const std::vector<uint8_t>& decoded, int32_t rate);

/// The store's index: a comment header, then "name samples first last level" for every clip
/// YIN/f<name>.YIN of `store`, sorted by name, the level its active level in dBFS with one
/// decimal. Fails on a clip that does not play.
Status store_index(const std::filesystem::path& store, std::string& index);

/// Makes the store `store` from the recordings in `recordings`: each file <name>.<ext> becomes
/// YIN/f<name>.YIN, except NOYIN.<ext>, the store's fallback clip NOYIN.YIN; YIN/fpause.YIN,
/// 500 ms of silence, unless a recording "pause" is among them; then index.txt. With
/// `leveling`, every clip but the pause is levelled. Every failed file is reported to `err`;
/// true when none failed.
bool make_store(const std::filesystem::path& recordings, const std::filesystem::path& store,
                int32_t rate, std::ostream& err, bool progress,
                const std::optional<Leveling>& leveling = std::nullopt);

}  // namespace yinclip
