// Live sound: the programs on the real clock, into a PulseAudio server of the test's own and
// recorded back, into WAV files against the virtual clock, and without a server. The terminal
// as keyboard is in terminal_test.cpp.
#include <gtest/gtest.h>
#include <termios.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr double kClipRateHz = 11025;
constexpr double kToneHz = 440;
// "t 0 5000" plays samples 46 to 5000 of a 5000-sample clip; clipjoin takes as many.
constexpr unsigned kSamplesPerLine = 4955;
constexpr unsigned kLines = 3;
// Rates the players sound at: the PIT's for 11025 (1193180 / 108), the clip's own, and the
// time constant 166 of clipjoin's blocks.
constexpr double kLptRateHz = 1193180.0 / 108;
constexpr double kVocRateHz = 1000000.0 / (256 - 166);

const std::string kPlaylist = "qdxtemp.tmp";
const std::string kVoc = "QDXTMP.VOC";
const std::string kSoundDir = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";

// ---- Fixtures made by code -----------------------------------------------------------------

Bytes sine(size_t n, double hz, double rate_hz = kClipRateHz) {
    Bytes v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = static_cast<uint8_t>(
            std::lround(128 + 100 * std::sin(2 * std::numbers::pi * hz * k / rate_hz)));
    return v;
}

/// A clip store with the 5000-sample tone "t" and a play-list of kLines lines of it.
void write_tone_playlist(const test::TempDir& dir) {
    dir.write(test::clip_file("t", "TONES"), test::make_yin_clip(sine(5000, kToneHz)));
    std::vector<std::string> lines(kLines, "t 0 5000");
    dir.write(kPlaylist, test::playlist("TONES", lines));
}

/// A play-list whose only clip is missing, so the run falls back to a long NOYIN.YIN.
void write_fallback_playlist(const test::TempDir& dir, size_t samples) {
    dir.write("NOYIN.YIN", test::make_yin_clip(sine(samples, kToneHz)));
    dir.write(kPlaylist, test::playlist("TONES", {"missing 0 5000"}));
}

// ---- Running a program with a deadline ------------------------------------------------------

struct LiveRun {
    std::optional<int> status;  ///< nullopt: it did not end by itself and was killed
    std::string out;
    std::string err;
    std::vector<std::string> trace;
    std::string trace_text;
};

test::Env program_env(const test::TempDir& dir, const test::RunOptions& o) {
    test::Env env;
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

test::Child start_program(const std::string& name, const test::TempDir& dir,
                          const test::RunOptions& o, int stdin_fd = -1) {
    fs::remove(dir.path() / ".trace");
    std::vector<std::string> argv{test::program_path(name)};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    return test::Child(
        argv, program_env(dir, o),
        test::Stdio{stdin_fd, (dir.path() / ".stdout").string(), (dir.path() / ".stderr").string()},
        dir.path().string());
}

LiveRun finish(test::Child& child, const test::TempDir& dir, std::chrono::milliseconds limit) {
    LiveRun r;
    r.status = child.wait(limit);
    r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    r.trace_text = dir.read(".trace");
    std::istringstream t(r.trace_text);
    for (std::string line; std::getline(t, line);) r.trace.push_back(line);
    return r;
}

/// Runs a program to its end; one that hangs is killed after half a minute and reported so.
LiveRun run_live(const std::string& name, const test::TempDir& dir, const test::RunOptions& o) {
    test::Child child = start_program(name, dir, o);
    return finish(child, dir, 30s);
}

#define SKIP_UNLESS_BUILT(name) \
    if (!fs::exists(test::program_path(name))) GTEST_SKIP() << name << " is not built yet"

// ---- What a recording shows -------------------------------------------------------------------

struct Tone {
    double seconds = 0;  ///< from its first to its last loud sample, dropouts left out
    double hz = 0;       ///< by zero crossings
    double dropout_seconds = 0;
};

/// The tone in a recording: loud samples (beyond a tenth of full scale) and the crossings of
/// zero between them; quiet stretches of over 2 ms inside count as dropouts.
std::optional<Tone> find_tone(const test::Wav& w) {
    constexpr int kLoud = 3000;
    const size_t kDropout = static_cast<size_t>(w.rate_hz / 500);
    size_t first = w.frames.size(), last = 0;
    for (size_t i = 0; i < w.frames.size(); ++i)
        if (std::abs(w.frames[i]) > kLoud) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return std::nullopt;
    size_t quiet = 0, dropped = 0, crossings = 0;
    int sign = 0;
    for (size_t i = first; i <= last; ++i) {
        int s = w.frames[i];
        if (std::abs(s) <= kLoud) {
            ++quiet;
            continue;
        }
        if (quiet >= kDropout) dropped += quiet;
        quiet = 0;
        int now = s > 0 ? 1 : -1;
        if (sign != 0 && now != sign) ++crossings;
        sign = now;
    }
    Tone t;
    t.seconds = static_cast<double>(last + 1 - first - dropped) / w.rate_hz;
    t.dropout_seconds = static_cast<double>(dropped) / w.rate_hz;
    t.hz = crossings / 2.0 / t.seconds;
    return t;
}

// ---- Playing into the sound server ----------------------------------------------------------

/// Suites that need the server share one per suite; a machine where it can't start skips them.
class LiveServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new test::PulseServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->running()) GTEST_SKIP() << server_->why();
    }
    /// Settings for a run into the server, on the clock that choice implies.
    test::RunOptions live(std::vector<std::string> args = {}) const {
        test::RunOptions o;
        o.args = std::move(args);
        o.trace = false;
        o.env["CLIPVOICE_AUDIO"] = "pulse";
        o.env["CLIPVOICE_CLOCK"] = "auto";
        o.env["PULSE_SERVER"] = server_->address();
        return o;
    }
    /// Runs `name`, recording the sink meanwhile; the tone found in the recording.
    std::optional<Tone> play_and_record(const std::string& name, const test::TempDir& dir,
                                        const test::RunOptions& o, LiveRun* run) {
        test::SinkRecorder rec(*server_, dir / "monitor.wav");
        if (!rec.why().empty()) {
            ADD_FAILURE() << rec.why();
            return std::nullopt;
        }
        *run = run_live(name, dir, o);
        auto wav = rec.stop();
        if (!wav) {
            ADD_FAILURE() << "no recording of the sink";
            return std::nullopt;
        }
        EXPECT_EQ(wav->rate_hz, 44100);
        return find_tone(*wav);
    }

    static test::PulseServer* server_;
};

test::PulseServer* LiveServer::server_ = nullptr;

void expect_tone(const std::optional<Tone>& tone, double samples, double rate_hz) {
    ASSERT_TRUE(tone.has_value()) << "the recording is silent";
    const double seconds = samples / rate_hz;
    const double hz = kToneHz * rate_hz / kClipRateHz;
    // A dropout may also cost what the sink skipped to catch up.
    EXPECT_NEAR(tone->seconds, seconds, 0.03 * seconds + tone->dropout_seconds)
        << "dropouts left out: " << tone->dropout_seconds << " s";
    EXPECT_NEAR(tone->hz, hz, 0.005 * hz);
    // A late push now and then is host jitter; gaps in every block are a sink that starves.
    EXPECT_LT(tone->dropout_seconds, 0.15 * seconds) << "the sound came in bursts with gaps";
}

class LivePlayback : public LiveServer {};

TEST_F(LivePlayback, LptsayOnTheRealClockSoundsTheToneAtItsPitchAndLength) {
    // Given three play-list lines of a 440 Hz tone
    test::TempDir dir;
    write_tone_playlist(dir);
    // When lptsay speaks them into the server (the clock is then real)
    LiveRun run;
    auto tone = play_and_record("lptsay", dir, live({"SAY"}), &run);
    // Then it ended as usual, and the sink heard the tone at the timer's sample rate
    ASSERT_TRUE(run.status.has_value()) << "lptsay never ended (is the real clock ticking?)";
    EXPECT_EQ(*run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(dir.exists(kPlaylist));
    expect_tone(tone, kLines * kSamplesPerLine, kLptRateHz);
}

TEST_F(LivePlayback, SpksaySoundsTheToneThroughTheDigPlayDriver) {
    // Given the same play-list
    test::TempDir dir;
    write_tone_playlist(dir);
    // When spksay speaks it into the server
    LiveRun run;
    auto tone = play_and_record("spksay", dir, live(), &run);
    // Then the tone is heard at the clip's own rate
    ASSERT_TRUE(run.status.has_value()) << "spksay never ended";
    EXPECT_EQ(*run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(dir.exists(kPlaylist));
    expect_tone(tone, kLines * kSamplesPerLine, kClipRateHz);
}

TEST_F(LivePlayback, ClipjoinThenCardsaySoundTheToneThroughTheSoundBlaster) {
    SKIP_UNLESS_BUILT("clipjoin");
    SKIP_UNLESS_BUILT("cardsay");
    // Given the voice file clipjoin builds from the same play-list
    test::TempDir dir;
    write_tone_playlist(dir);
    LiveRun join = run_live("clipjoin", dir, test::RunOptions{});
    ASSERT_EQ(join.status, std::optional<int>(0)) << join.out << join.err;
    ASSERT_TRUE(dir.exists(kVoc));
    // When cardsay plays it into the server, through the driver of this build
    test::RunOptions o = live({kVoc});
    o.env["SOUND"] = kSoundDir;
    o.env["BLASTER"] = "A220 I5 D1";
    o.env["CLIPVOICE_SB"] = "A220 I5 D1";
    LiveRun run;
    auto tone = play_and_record("cardsay", dir, o, &run);
    // Then the tone is heard at the blocks' rate, and the voice file is gone
    ASSERT_TRUE(run.status.has_value()) << "cardsay never ended";
    EXPECT_EQ(*run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(dir.exists(kVoc));
    expect_tone(tone, kLines * kSamplesPerLine, kVocRateHz);
}

// ---- The real clock records what the virtual one does ---------------------------------------

struct ClockCase {
    const char* program;
    std::vector<std::string> args;
};

class LiveRecording : public ::testing::TestWithParam<ClockCase> {};

TEST_P(LiveRecording, RealClockWavIsTheVirtualClocksSampleForSample) {
    const ClockCase& c = GetParam();
    std::optional<test::Wav> wav[2];
    const char* clocks[2] = {"virtual", "real"};
    for (int i = 0; i < 2; ++i) {
        // Given the tone play-list
        test::TempDir dir;
        write_tone_playlist(dir);
        // When the program records it into a WAV file on each clock
        test::RunOptions o;
        o.args = c.args;
        o.trace = false;
        o.env["CLIPVOICE_AUDIO"] = "wav:" + (dir / "out.wav").string();
        o.env["CLIPVOICE_CLOCK"] = clocks[i];
        LiveRun run = run_live(c.program, dir, o);
        ASSERT_TRUE(run.status.has_value())
            << c.program << " never ended on the " << clocks[i] << " clock";
        ASSERT_EQ(*run.status, 0) << clocks[i] << ": " << run.err;
        wav[i] = test::read_wav(dir / "out.wav");
        ASSERT_TRUE(wav[i].has_value()) << clocks[i] << ": no valid WAV";
    }
    // Then both recordings are the same, whatever the host's timing did
    ASSERT_GT(wav[0]->frames.size(), 0u);
    EXPECT_EQ(wav[1]->rate_hz, wav[0]->rate_hz);
    ASSERT_EQ(wav[1]->frames.size(), wav[0]->frames.size());
    size_t differ = 0;
    while (differ < wav[0]->frames.size() && wav[0]->frames[differ] == wav[1]->frames[differ])
        ++differ;
    EXPECT_EQ(differ, wav[0]->frames.size()) << "first difference at frame " << differ;
}

INSTANTIATE_TEST_SUITE_P(Programs, LiveRecording,
                         ::testing::Values(ClockCase{"lptsay", {"SAY"}}, ClockCase{"spksay", {}}),
                         [](const auto& info) { return std::string(info.param.program); });

// ---- No sound server ------------------------------------------------------------------------

struct NoServerCase {
    const char* program;
    std::vector<std::string> args;
    const char* deleted;  ///< the file the run deletes
};

class LiveNoServer : public ::testing::TestWithParam<NoServerCase> {
protected:
    static void prepare(const test::TempDir& dir, const NoServerCase& c) {
        write_tone_playlist(dir);
        if (std::string(c.deleted) == kVoc) {
            // The voice file, as clipjoin builds it from the play-list.
            LiveRun join = run_live("clipjoin", dir, test::RunOptions{});
            ASSERT_EQ(join.status, std::optional<int>(0));
        }
    }
    static test::RunOptions options(const NoServerCase& c) {
        test::RunOptions o;
        o.args = c.args;
        o.env["SOUND"] = kSoundDir;
        o.env["BLASTER"] = "A220 I5 D1";
        return o;
    }
};

TEST_P(LiveNoServer, AutoFallsBackToNoSinkAndTheRunIsTheVirtualOne) {
    const NoServerCase& c = GetParam();
    SKIP_UNLESS_BUILT(c.program);
    if (std::string(c.deleted) == kVoc) SKIP_UNLESS_BUILT("clipjoin");
    // Given the same input twice
    test::TempDir quiet, live;
    prepare(quiet, c);
    prepare(live, c);
    // When one run has no sink and the virtual clock, the other the default settings with
    // no server to answer
    LiveRun reference = run_live(c.program, quiet, options(c));
    test::RunOptions o = options(c);
    o.env["CLIPVOICE_AUDIO"] = "auto";
    o.env["CLIPVOICE_CLOCK"] = "auto";
    o.env["PULSE_SERVER"] = "unix:/nonexistent/socket";
    LiveRun run = run_live(c.program, live, o);
    // Then the second run did the same as the first: status, output, deletion and trace
    ASSERT_TRUE(run.status.has_value()) << c.program << " never ended";
    EXPECT_EQ(run.status, reference.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(live.exists(c.deleted));
    EXPECT_EQ(run.trace, reference.trace);
}

INSTANTIATE_TEST_SUITE_P(Programs, LiveNoServer,
                         ::testing::Values(NoServerCase{"lptsay", {"SAY"}, "qdxtemp.tmp"},
                                           NoServerCase{"spksay", {}, "qdxtemp.tmp"},
                                           NoServerCase{"cardsay", {"QDXTMP.VOC"}, "QDXTMP.VOC"}),
                         [](const auto& info) { return std::string(info.param.program); });

TEST(LiveNoServerDemanded, PulseWithoutAServerIsABadSettingBeforeAnythingHappens) {
    // Given the tone play-list and no server
    test::TempDir dir;
    write_tone_playlist(dir);
    // When lptsay is told to play into the server
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_AUDIO"] = "pulse";
    o.env["PULSE_SERVER"] = "unix:/nonexistent/socket";
    LiveRun run = run_live("lptsay", dir, o);
    // Then it says why on standard error and ends with the bad-setting status, the play-list
    // untouched
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(*run.status, 2);
    EXPECT_NE(run.err.find("CLIPVOICE_AUDIO"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dir.exists(kPlaylist));
}

// About 5.4 s of fallback, in two chunks.
constexpr size_t kLongClip = 60000;

}  // namespace

// ---- A sound server that goes away ------------------------------------------------------------

TEST(LiveServerGone, MidPlayEndsTheRunWithoutAHang) {
    // Given lptsay speaking a clip of about 5 s into a server of its own
    auto server = std::make_unique<test::PulseServer>();
    if (!server->running()) GTEST_SKIP() << server->why();
    test::TempDir dir;
    write_fallback_playlist(dir, kLongClip);
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_AUDIO"] = "pulse";
    o.env["CLIPVOICE_CLOCK"] = "auto";
    o.env["PULSE_SERVER"] = server->address();
    test::Child child = start_program("lptsay", dir, o);
    // Playing once the trace shows the samples going out (it is written in 64 KiB pieces).
    test::poll_until(
        [&] {
            std::error_code ec;
            auto size = fs::file_size(dir / ".trace", ec);
            return !child.running() || (!ec && size > 0);
        },
        20s);
    ASSERT_TRUE(child.running()) << "lptsay ended before the server went away";

    // When the server stops in the middle of the sound
    server.reset();
    LiveRun run = finish(child, dir, 30s);

    // Then the run still ends by itself: the list is worked through and deleted, and the
    // lost sound is no success
    ASSERT_TRUE(run.status.has_value()) << "lptsay hung once the server was gone";
    EXPECT_EQ(*run.status, 1) << run.err;
    EXPECT_NE(run.err.find("sound could not be written"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists(kPlaylist));
    EXPECT_EQ(test::lines_starting(run.trace, "out 0378").size(), kLongClip - 46);
}
