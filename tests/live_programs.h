// The players as child processes with a deadline, beside a tone made by code: what the live
// tests and the terminal tests both start and read back.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "support.h"
#include "yin_fixtures.h"

namespace test {

inline constexpr double kClipRateHz = 11025;
inline constexpr double kToneHz = 440;
inline const std::string kPlaylist = "qdxtemp.tmp";

inline std::vector<uint8_t> sine(size_t n, double hz, double rate_hz = kClipRateHz) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = static_cast<uint8_t>(
            std::lround(128 + 100 * std::sin(2 * std::numbers::pi * hz * k / rate_hz)));
    return v;
}

/// A play-list whose only clip is missing, so the run falls back to a long NOYIN.YIN.
inline void write_fallback_playlist(const TempDir& dir, size_t samples) {
    dir.write("NOYIN.YIN", make_yin_clip(sine(samples, kToneHz)));
    dir.write(kPlaylist, playlist("TONES", {"missing 0 5000"}));
}

struct LiveRun {
    std::optional<int> status;  ///< nullopt: it did not end by itself and was killed
    std::string out;
    std::string err;
    std::vector<std::string> trace;
    std::string trace_text;
};

/// The virtual clock without sound, the run's state and trace in `dir`, then `o`'s settings.
inline Env program_env(const TempDir& dir, const RunOptions& o) {
    Env env;
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    if (const char* h = std::getenv("HOME")) env["HOME"] = h;
    env["CLIPVOICE_AUDIO"] = "none";
    env["CLIPVOICE_CLOCK"] = "virtual";
    env["CLIPVOICE_STATE"] = (dir.path() / ".state").string();
    if (o.trace) env["CLIPVOICE_TRACE"] = (dir.path() / ".trace").string();
    for (const auto& [k, v] : o.env) env[k] = v;
    for (const auto& k : o.unset) env.erase(k);
    return env;
}

inline Child start_program(const std::string& name, const TempDir& dir, const RunOptions& o,
                           int stdin_fd = -1) {
    std::filesystem::remove(dir.path() / ".trace");
    std::vector<std::string> argv{program_path(name)};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    return Child(
        argv, program_env(dir, o),
        Stdio{stdin_fd, (dir.path() / ".stdout").string(), (dir.path() / ".stderr").string()},
        dir.path().string());
}

inline LiveRun read_run(const TempDir& dir) {
    LiveRun r;
    r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    r.trace_text = dir.read(".trace");
    std::istringstream t(r.trace_text);
    for (std::string line; std::getline(t, line);) r.trace.push_back(line);
    return r;
}

inline LiveRun finish(Child& child, const TempDir& dir, std::chrono::milliseconds limit) {
    auto status = child.wait(limit);
    LiveRun r = read_run(dir);
    r.status = status;
    return r;
}

/// The names a test file of live runs uses, taken in at once with
/// `using namespace test::live_tests;`.
namespace live_tests {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using test::kPlaylist;
using test::kToneHz;
using test::LiveRun;
using test::sine;
using test::start_program;
}  // namespace live_tests

}  // namespace test

#define REQUIRE_BUILT(name) \
    ASSERT_TRUE(std::filesystem::exists(test::program_path(name))) << name << " is not built"
