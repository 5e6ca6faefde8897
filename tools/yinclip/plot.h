// Pictures of a clip's waveform: SVG, and PNG written without an image library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/errors.h"

namespace yinclip {

inline constexpr int kPlotWidth = 800;
inline constexpr int kPlotHeight = 200;
/// The height of the row of labels under a drawing that has them.
inline constexpr int kLabelRows = 24;

/// What a stretch of a drawing is: a syllable or word of the play-list it was spoken from,
/// from `begin` to `end` as fractions of the whole.
struct Label {
    double begin = 0;
    double end = 0;
    std::string text;
};

/// The labels of a play-list's text (DOS or Unix line ends; the directory line first, then
/// "name from to" lines, a "from" of 0 standing for 45): each run of lines of one clip is
/// one label, its share of the list's samples; the pauses are gaps between them. Empty with
/// an error added when a line is not a clip line.
std::vector<Label> playlist_labels(std::string_view playlist, tools::Errors* errors);

/// An SVG drawing of 8-bit unsigned `samples` (playing order) with one path for the wave;
/// with `labels`, a mark at each one's start and its text under its stretch.
std::string waveform_svg(const std::vector<uint8_t>& samples, uint32_t rate,
                         const std::vector<Label>& labels = {});

/// The same drawing as a PNG image.
std::string waveform_png(const std::vector<uint8_t>& samples);

}  // namespace yinclip
