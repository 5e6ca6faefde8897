// A listening session, shared by the live tests and the live benchmark: a player speaks a
// tone or the demo sentence on the virtual clock into a WAV file, paplay plays that file into a
// sound server, the player speaks the same on the real clock into the server, and the sink's
// monitor is captured all the while. What was heard is measured against the WAV file; each
// program's start and exit with nothing to play are measured too, as they are not the sound's
// (a build with sanitizers spends tens of milliseconds there).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "live_measure.h"
#include "live_programs.h"
#include "support.h"
#include "yin_fixtures.h"

namespace test {

/// What an 11025 Hz clip sounds at on each player's path: the PIT at kLptTimerHz, the
/// clip's own rate, and clipjoin's time constant 166.
constexpr double kDigPlayRateHz = 11025;
constexpr double kVocRateHz = 1000000.0 / (256 - 166);

struct Player {
    const char* name;
    std::vector<std::string> args;
    double rate_hz;
    bool voice_file;  ///< plays the voice file clipjoin makes of the play-list
};

inline const std::vector<Player>& live_players() {
    static const std::vector<Player> players = {
        {"lptsay", {"SAY"}, kLptTimerHz, false},
        {"spksay", {}, kDigPlayRateHz, false},
        {"cardsay", {"QDXTMP.VOC"}, kVocRateHz, true},
    };
    return players;
}

enum class Material { tone, demo };

inline const char* material_name(Material m) {
    return m == Material::tone ? "tone" : "demo";
}

/// The tone: lines of "t 0 5000", each 4955 samples of a 440 Hz sine at 11025 Hz.
constexpr unsigned kToneLineSamples = 4955;
/// About 1.8 s.
constexpr unsigned kToneLines = 4;

inline std::vector<uint8_t> tone_samples(size_t n) {
    return sine(n, kToneHz);
}

inline std::filesystem::path demo_dir() {
    return std::filesystem::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/demo";
}

/// A program run into a server, as the sink's monitor gave it back.
struct Heard {
    std::optional<int> status;  ///< nullopt: killed at the deadline
    std::string out;
    std::string err;
    Capture capture;
    double wall_seconds = 0;
    double cpu_seconds = 0;
    long waits = 0;
    bool heard = false;  ///< something audible came out
    /// From the fork to its first audible sample on the monitor. The monitor's clock is the
    /// sink's, which renders up to a block ahead: compare it with another program's on the
    /// same server, not with zero.
    double first_sound_seconds = 0;
};

/// Starts a process with `start(stdout, stderr)` while the monitor is captured, and waits
/// for its end (a minute at most).
template <class Start>
Heard hear(const SoundServer& server, const TempDir& dir, Start start) {
    Heard h;
    MonitorCapture capture(server);
    if (!capture.why().empty()) {
        h.err = capture.why();
        return h;
    }
    Child child = start((dir / ".stdout").string(), (dir / ".stderr").string());
    h.status = child.wait(std::chrono::minutes(1));
    h.capture = capture.stop();
    h.out = dir.read(".stdout");
    h.err = dir.read(".stderr");
    if (!h.status) return h;
    h.wall_seconds = child.wall_seconds();
    h.cpu_seconds = child.cpu_seconds();
    h.waits = child.waits();
    size_t k = first_audible(h.capture.frames);
    h.heard = k < h.capture.frames.size();
    if (h.heard)
        h.first_sound_seconds =
            std::chrono::duration<double>(h.capture.time_of(k) - child.start_time()).count();
    return h;
}

/// The least a program took of three runs with nothing to play: what its start and exit cost
/// on this build and host now.
struct Bare {
    double wall_seconds = 1e9;
    double cpu_seconds = 1e9;
    /// Without the exit's leak check of a build with sanitizers: the start, nearly alone.
    double start_seconds = 1e9;
};

/// `start(start_only)` starts the program with nothing to play.
template <class Start>
Bare least_of_three(Start start) {
    Bare least;
    for (int k = 0; k < 3; ++k) {
        Child full = start(false);
        if (full.wait(std::chrono::seconds(30))) {
            least.wall_seconds = std::min(least.wall_seconds, full.wall_seconds());
            least.cpu_seconds = std::min(least.cpu_seconds, full.cpu_seconds());
        }
        Child quick = start(true);
        if (quick.wait(std::chrono::seconds(30)))
            least.start_seconds = std::min(least.start_seconds, quick.wall_seconds());
    }
    return least;
}

/// The figures of one run against the virtual recording, its own start and exit taken off.
struct Figures {
    double sound_seconds = 0;  ///< of the virtual recording
    std::vector<Dropout> dropouts;
    Alignment alignment;
    double wall_ratio = 0;  ///< (wall - start and exit) / sound
    double cpu_share = 0;   ///< (CPU - start and exit) / (wall - start and exit)
    /// (CPU - the same program's on the virtual clock) / (wall - start and exit): what being
    /// live costs, whatever computing the sound costs on this build (with sanitizers, that
    /// alone is a few per cent of the sound's length)
    double live_cpu_share = 0;
    double wakeups_per_second = 0;  ///< waits given up, over the wall time
    double first_sound = 0;         ///< from the fork, seconds
    double start = 0;               ///< the start with nothing to play, seconds
};

inline Figures figures_of(const Heard& h, const Bare& bare, const Samples& reference,
                          double virtual_cpu_seconds) {
    Figures f;
    f.sound_seconds = static_cast<double>(reference.size()) / 44100;
    f.alignment = align(h.capture.frames, reference, 44100);
    f.dropouts = find_dropouts(h.capture.frames, reference, f.alignment, 44100);
    f.wall_ratio = (h.wall_seconds - bare.wall_seconds) / f.sound_seconds;
    f.cpu_share = (h.cpu_seconds - bare.cpu_seconds) / (h.wall_seconds - bare.wall_seconds);
    f.live_cpu_share = (h.cpu_seconds - virtual_cpu_seconds) / (h.wall_seconds - bare.wall_seconds);
    f.wakeups_per_second = static_cast<double>(h.waits) / h.wall_seconds;
    f.first_sound = h.first_sound_seconds;
    f.start = bare.start_seconds;
    return f;
}

/// One session: a player and paplay on one server, with the virtual recording they are
/// measured against.
struct Listening {
    std::string error;               ///< why it could not be measured
    Samples reference;               ///< the virtual clock's recording
    double virtual_cpu_seconds = 0;  ///< of the run that made it
    Heard paplay;
    Heard live;
    Figures paplay_figures;
    Figures figures;
    bool consumed = false;  ///< the live run deleted its input (play-list or voice file)
};

namespace session {

/// A program's environment without a trace.
inline Env program_env(const TempDir& dir) {
    RunOptions o;
    o.trace = false;
    return test::program_env(dir, o);
}

inline Child start(const std::string& name, const std::vector<std::string>& args, const Env& env,
                   const TempDir& dir) {
    std::vector<std::string> argv{program_path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return Child(argv, env,
                 Stdio{-1, (dir.path() / ".stdout").string(), (dir.path() / ".stderr").string()},
                 dir.path().string());
}

/// Puts the material into `dir` for `player` and adds to `env` what it is run with; empty,
/// or why not.
inline std::string prepare(const TempDir& dir, const Player& player, Material material, Env& env) {
    namespace fs = std::filesystem;
    if (material == Material::tone) {
        dir.write(clip_file("t", "TONES"), make_yin_clip(tone_samples(5000)));
        dir.write("qdxtemp.tmp",
                  playlist("TONES", std::vector<std::string>(kToneLines, "t 0 5000")));
    } else {
        if (!fs::exists(demo_dir() / "qdxtemp.tmp"))
            return demo_dir().string() +
                   " lacks the demo (espeak-ng and sox make it at build time)";
        fs::copy_file(demo_dir() / "qdxtemp.tmp", dir / "qdxtemp.tmp");
        fs::copy_file(demo_dir() / "NOYIN.YIN", dir / "NOYIN.YIN");
        env["CLIPVOICE_DRIVE_D"] = demo_dir().string();
    }
    if (player.voice_file) {
        Child join = start("clipjoin", {}, env, dir);
        if (join.wait(std::chrono::seconds(30)) != std::optional<int>(0))
            return "clipjoin failed: " + dir.read(".stdout") + dir.read(".stderr");
        env["SOUND"] = (std::filesystem::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice").string();
        env["BLASTER"] = "A220 I5 D1";
        env["CLIPVOICE_SB"] = "A220 I5 D1";
    }
    return {};
}

}  // namespace session

/// The player's start and exit with nothing to play: no input, and a sound server asked for
/// that isn't there, so that it loads the client library as paplay does and stops at once.
inline Bare bare_player(const Player& player) {
    TempDir dir;
    return least_of_three([&](bool start_only) {
        Env env = session::program_env(dir);
        env["CLIPVOICE_AUDIO"] = "pulse";
        env["PULSE_SERVER"] = "unix:" + (dir / "no-server").string();
        if (start_only) env["ASAN_OPTIONS"] = "detect_leaks=0";
        return session::start(player.name, player.args, env, dir);
    });
}

/// paplay's start and exit without a sound: its version.
inline Bare bare_paplay() {
    return least_of_three([](bool) {
        return Child({find_on_path("paplay"), "--version"}, {}, Stdio{});
    });
}

/// A whole session of `player` speaking `material` on `server`.
inline Listening listen(const SoundServer& server, const Player& player, Material material) {
    Listening l;
    // The virtual clock's recording.
    TempDir virt;
    Env env = session::program_env(virt);
    if (std::string why = session::prepare(virt, player, material, env); !why.empty()) {
        l.error = why;
        return l;
    }
    const std::string wav = (virt / "virtual.wav").string();
    env["CLIPVOICE_AUDIO"] = "wav:" + wav;
    Child reference = session::start(player.name, player.args, env, virt);
    auto status = reference.wait(std::chrono::seconds(30));
    auto recorded = read_wav(wav);
    if (status != std::optional<int>(0) || !recorded || recorded->rate_hz != 44100 ||
        recorded->frames.empty()) {
        l.error = std::string(player.name) +
                  " on the virtual clock made no recording: " + virt.read(".stderr");
        return l;
    }
    l.reference = std::move(recorded->frames);
    l.virtual_cpu_seconds = reference.cpu_seconds();

    // paplay of that recording, the listener's yardstick.
    l.paplay = hear(server, virt, [&](const std::string& out, const std::string& err) {
        return Child({find_on_path("paplay"), wav}, server.client_env(), Stdio{-1, out, err});
    });
    if (l.paplay.status != std::optional<int>(0) || !l.paplay.heard) {
        l.error = "paplay was not heard (status " +
                  (l.paplay.status ? std::to_string(*l.paplay.status) : "none") +
                  "): " + l.paplay.err;
        return l;
    }

    // The player on the real clock into the server.
    TempDir dir;
    env = session::program_env(dir);
    if (std::string why = session::prepare(dir, player, material, env); !why.empty()) {
        l.error = why;
        return l;
    }
    env["CLIPVOICE_AUDIO"] = "pulse";
    env["CLIPVOICE_CLOCK"] = "auto";
    env["PULSE_SERVER"] = server.address();
    l.live = hear(server, dir, [&](const std::string&, const std::string&) {
        return session::start(player.name, player.args, env, dir);
    });
    l.consumed = !dir.exists(player.voice_file ? "QDXTMP.VOC" : "qdxtemp.tmp");

    l.paplay_figures = figures_of(l.paplay, bare_paplay(), l.reference, 0);
    l.figures = figures_of(l.live, bare_player(player), l.reference, l.virtual_cpu_seconds);
    return l;
}

/// One line of figures.
inline std::string describe(const Figures& f, const Figures& paplay) {
    char line[500];
    std::snprintf(line, sizeof line,
                  "sound %.3f s, dropouts %zu (paplay %zu), correlation %.4f, wall / sound %.3f, "
                  "CPU / wall %.2f %% (%.2f %% beyond the virtual run's; paplay %.2f %%), "
                  "%.0f waits a second (paplay %.0f), first sound %.1f ms (paplay %.1f ms), "
                  "start with nothing to play %.1f ms (paplay %.1f ms)",
                  f.sound_seconds, f.dropouts.size(), paplay.dropouts.size(),
                  f.alignment.correlation, f.wall_ratio, 100 * f.cpu_share, 100 * f.live_cpu_share,
                  100 * paplay.cpu_share, f.wakeups_per_second, paplay.wakeups_per_second,
                  1000 * f.first_sound, 1000 * paplay.first_sound, 1000 * f.start,
                  1000 * paplay.start);
    return line;
}

}  // namespace test
