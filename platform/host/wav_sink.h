// The WAV sink: what the line-out resamples, kept in a WAV file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/lineout.h"

namespace pc {

/// The most frames a WAV file holds: its 44-byte header counts the bytes after the first 8
/// (36 and 2 a frame) in 32 bits.
inline constexpr uint64_t kMaxWavFrames = (uint64_t{UINT32_MAX} - 36) / 2;

/// A WAV file (overwritten), valid even when nothing is written. nullptr with `error` set
/// when it can't be created. It takes `max_frames` frames at most: there it is full, and what
/// follows is dropped, so its header stays true.
std::unique_ptr<Sink> make_wav_sink(const std::string& path, std::string* error,
                                    uint64_t max_frames = kMaxWavFrames);

}  // namespace pc
