// Pictures of a clip's waveform: SVG, and PNG written without an image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yinclip {

inline constexpr int kPlotWidth = 800;
inline constexpr int kPlotHeight = 200;

/// An SVG drawing of 8-bit unsigned `samples` (playing order) with one path for the wave.
std::string waveform_svg(const std::vector<uint8_t>& samples, uint32_t rate);

/// The same drawing as a PNG image.
std::string waveform_png(const std::vector<uint8_t>& samples);

}  // namespace yinclip
