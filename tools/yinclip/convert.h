// Between audio files and clip files: encoding any audio file libsndfile reads into a clip,
// and decoding a clip into a WAV file. Every file is written whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yinclip {

/// A failure: the file it concerns and why, for "yinclip: FILE: reason".
struct Status {
    std::string file;
    std::string reason;
    bool ok() const { return reason.empty(); }
};

/// Mono sound of an audio file, samples in [-1, 1].
struct Sound {
    std::vector<float> samples;
    int32_t rate = 0;
};

/// Reads `path` with libsndfile, mixing the channels by averaging them, and resamples it to
/// `max_rate` when it is faster. An empty file is a failure.
Status read_sound(const std::string& path, int32_t max_rate, Sound& sound);

/// 8-bit unsigned samples (0x80 the middle), rounded and clamped.
std::vector<uint8_t> quantise(const std::vector<float>& samples);

/// The clip name of an input file: its base name without the last extension.
std::string clip_name_of(const std::string& input);

/// The clip file of `name` in the clip store's YIN directory `dir`: dir/f<name>.YIN.
std::filesystem::path clip_path(const std::filesystem::path& dir, const std::string& name);

/// Encodes the audio file `input` as the clip `out`.
Status encode_file(const std::string& input, const std::filesystem::path& out, int32_t max_rate);

/// Writes the sound of `clip` in playing order as an 8-bit unsigned mono WAV file at the rate
/// the players play it.
Status decode_file(const std::string& clip, const std::filesystem::path& out);

/// Reads a whole file; false with the reason in `status` when it can't.
bool read_whole_file(const std::string& path, std::string& bytes, Status& status);

/// Writes `bytes` to `path` through a temporary file beside it, renamed at the end.
Status write_whole_file(const std::filesystem::path& path, const std::string& bytes);

/// Called from a signal handler: removes the temporary file being written, if any.
void remove_pending_file();

}  // namespace yinclip
