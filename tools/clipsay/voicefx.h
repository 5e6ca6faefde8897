// Speed, pitch and volume: the clips a player is handed are changed copies (libsonic), so
// every player, the recording and the live sound honour them and the players stay as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "playlist.h"
#include "tools/errors.h"

namespace clipsay {

/// How the clips are changed. Speed keeps the pitch; pitch keeps the length.
struct VoiceChange {
    double speed = 1.0;   ///< 0.25 to 4: 2 says it in half the time
    double pitch = 1.0;   ///< 0.5 to 2: 2 is an octave up
    double volume = 1.0;  ///< 0 (silence) to 2, clipped at full scale

    bool identity() const { return speed == 1.0 && pitch == 1.0 && volume == 1.0; }
    /// A name for the change, fit for a directory of its clips.
    std::string key() const;
    bool operator==(const VoiceChange&) const = default;
};

inline constexpr double kMinSpeed = 0.25, kMaxSpeed = 4.0;
inline constexpr double kMinPitch = 0.5, kMaxPitch = 2.0;
inline constexpr double kMaxVolume = 2.0;

/// speech-dispatcher's rate -100..100: 0.5x at -100, 1x at 0, 3x at 100, evenly on a log scale.
double speechd_speed(int rate);
/// speech-dispatcher's pitch -100..100: an octave down to an octave up.
double speechd_pitch(int pitch);
/// speech-dispatcher's volume -100..100: silence at -100, as recorded at 0, twice at 100.
double speechd_volume(int volume);
/// All three; values outside -100..100 are taken as the nearest end.
VoiceChange speechd_change(int rate, int pitch, int volume);

/// `decoded` (8-bit unsigned samples at `rate`, in playing order) changed by `change`.
std::vector<uint8_t> change_sound(const std::vector<uint8_t>& decoded, int rate,
                                  const VoiceChange& change);

/// The play-list lines over clips whose lengths changed from `old_len(name)` to
/// `new_len(name)` samples: every bound scaled alike (so lines that joined still join), and
/// lines longer than one line may speak cut again.
std::vector<ClipLine> retime_lines(const std::vector<ClipLine>& lines,
                                   const std::function<uint32_t(const std::string&)>& old_len,
                                   const std::function<uint32_t(const std::string&)>& new_len);

/// Changed copies of the clips of a store (or of any folder of clips: `store`/YIN) in
/// `dir`/YIN, made on first use and kept.
class ChangedClips {
public:
    ChangedClips(std::filesystem::path store, std::filesystem::path dir, VoiceChange change);
    const std::filesystem::path& dir() const { return dir_; }
    const VoiceChange& change() const { return change_; }
    /// `lines` over the store's clips as lines over the changed copies; nullopt with
    /// an error added when a clip can't be read or written.
    std::optional<std::vector<ClipLine>> lines(const std::vector<ClipLine>& lines,
                                               tools::Errors* errors);

private:
    struct Lengths {
        uint32_t before = 0, after = 0;
    };
    bool make(const std::string& name, tools::Errors* errors);
    void scan();

    std::filesystem::path store_, dir_;
    VoiceChange change_;
    std::map<std::string, std::string> files_;  // clip name to its file in the store
    std::map<std::string, Lengths> made_;
};

}  // namespace clipsay
