// The play-list a caller writes for the players: a clip cut into lines of at most 5000
// samples from its real length, and the list's text in DOS form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clipsay {

/// The most samples one play-list line speaks.
inline constexpr uint32_t kMaxSpan = 5000;
/// A first bound of 0 stands for this one: the samples up to it are never spoken.
inline constexpr uint32_t kFirstBound = 45;

/// One clip line, "name from to": it speaks the samples from+1 to `to` of the clip.
struct ClipLine {
    std::string name;
    uint32_t from = 0;
    uint32_t to = 0;
};

/// The lines that speak a whole clip of `samples` samples: the first with the bound 0, each
/// next one from where the one before ended, the last ending at the clip's last sample, so
/// the windows join without a seam. Empty when the clip is too short to speak anything.
std::vector<ClipLine> cut_clip(const std::string& name, uint32_t samples);

/// The lines that speak the samples `first` to `last` (0-based, inclusive) of a clip of
/// `samples` samples, in windows of at most 5000, as much of it as a line can reach: a line
/// never starts at 0 (that stands for 45) nor reaches the clip's last sample. Empty when
/// nothing of it can be spoken.
std::vector<ClipLine> cut_span(const std::string& name, uint32_t samples, uint32_t first,
                               uint32_t last);

/// A line as the players read it, with a DOS line end.
std::string line_text(const ClipLine& line);
/// The same appended to `out`, as a play-list is written: no string made a line.
void append_line(std::string& out, const ClipLine& line);

/// Why `dir` can't be a play-list's directory line, or empty when it can.
std::string directory_line_error(std::string_view dir);

}  // namespace clipsay
