// Live sound: the programs on the real clock, into sound servers of the test's own (PulseAudio,
// and PipeWire through pipewire-pulse) and captured back, measured against the virtual clock's
// recording of the same run, paplay of that recording beside it; into WAV files against the
// virtual clock, and without a server. What the host's load moves (CPU, wake-ups, the time to
// first sound) is bench/live_bench.sh's. The terminal as keyboard is in terminal_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "live_fixtures.h"
#include "live_measure.h"
#include "live_programs.h"
#include "live_session.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

using namespace test::live_tests;
using test::kClipRateHz;

constexpr unsigned kLines = 3;

const std::string kVoc = "QDXTMP.VOC";
const std::string kSoundDir = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";

// ---- Fixtures made by code -----------------------------------------------------------------

/// A clip store with the 5000-sample tone "t" and a play-list of kLines lines of it.
void write_tone_playlist(const test::TempDir& dir) {
    dir.write(test::clip_file("t", "TONES"), test::make_yin_clip(sine(5000, kToneHz)));
    std::vector<std::string> lines(kLines, "t 0 5000");
    dir.write(kPlaylist, test::playlist("TONES", lines));
}

/// Runs a program to its end; one that hangs is killed after half a minute and reported so.
LiveRun run_live(const std::string& name, const test::TempDir& dir, const test::RunOptions& o) {
    test::Child child = start_program(name, dir, o);
    return test::finish(child, dir, 30s);
}

// ---- What a recording shows -------------------------------------------------------------------

struct Tone {
    double seconds = 0;  ///< from its first to its last loud sample, dropouts left out
    double hz = 0;       ///< by zero crossings
    double dropout_seconds = 0;
};

/// The tone in a recording: loud samples (beyond a tenth of full scale) and the crossings of
/// zero between them; quiet stretches of over 2 ms inside count as dropouts.
std::optional<Tone> find_tone(const test::Samples& frames, int rate_hz) {
    constexpr int kLoud = 3000;
    const size_t kDropout = static_cast<size_t>(rate_hz / 500);
    size_t first = frames.size(), last = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (std::abs(frames[i]) > kLoud) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return std::nullopt;
    size_t quiet = 0, dropped = 0, crossings = 0;
    int sign = 0;
    for (size_t i = first; i <= last; ++i) {
        int s = frames[i];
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
    t.seconds = static_cast<double>(last + 1 - first - dropped) / rate_hz;
    t.dropout_seconds = static_cast<double>(dropped) / rate_hz;
    t.hz = crossings / 2.0 / t.seconds;
    return t;
}

// ---- What a listener hears ------------------------------------------------------------------

/// A program's code under valgrind runs tens of times slower than the sound: nothing it plays
/// live can be on time there.
bool under_valgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
}

/// One server of each kind for the test program, started when a test first needs it and
/// stopped with the suite: ctest runs every test in a process of its own.
class ServerTest {
protected:
    static test::SoundServer& server(test::ServerKind kind) {
        auto& s = servers()[static_cast<size_t>(kind)];
        if (!s) s = std::make_unique<test::SoundServer>(kind);
        return *s;
    }
    static void stop_servers() {
        for (auto& s : servers()) s.reset();
    }

private:
    static std::array<std::unique_ptr<test::SoundServer>, 2>& servers() {
        static std::array<std::unique_ptr<test::SoundServer>, 2> all;
        return all;
    }
};

using SoundCase = std::tuple<test::ServerKind, test::Player, test::Material>;

}  // namespace

namespace test {
void PrintTo(const Player& p, std::ostream* os) {
    *os << p.name;
}
void PrintTo(ServerKind k, std::ostream* os) {
    *os << server_name(k);
}
void PrintTo(Material m, std::ostream* os) {
    *os << material_name(m);
}
}  // namespace test

namespace {

class LiveSound : public ::testing::TestWithParam<SoundCase>, protected ServerTest {
protected:
    static void TearDownTestSuite() { stop_servers(); }
    void SetUp() override {
        if (under_valgrind()) GTEST_SKIP() << "no live sound on time under valgrind";
        const test::SoundServer& s = server(std::get<0>(GetParam()));
        ASSERT_TRUE(s.running()) << s.why();
    }
};

TEST_P(LiveSound, TheListenerHearsTheVirtualRecordingWithoutDropoutsAndOnTime) {
    const test::Player& player = std::get<1>(GetParam());
    const test::Material material = std::get<2>(GetParam());
    // Given what the player speaks recorded on the virtual clock into a WAV file, and paplay
    // of that file into the server as the listener's yardstick
    // When the player speaks the same into the server on the real clock
    test::Listening l = test::listen(server(std::get<0>(GetParam())), player, material);
    ASSERT_EQ(l.error, "");
    const test::Figures& f = l.figures;
    const test::Figures& paplay = l.paplay_figures;
    std::printf("[ figures  ] %s %s %s: %s\n", test::server_name(std::get<0>(GetParam())),
                player.name, test::material_name(material), test::describe(f, paplay).c_str());

    // Then it ended as usual
    ASSERT_TRUE(l.live.status.has_value()) << player.name << " never ended";
    EXPECT_EQ(*l.live.status, 0) << l.live.err;
    EXPECT_EQ(l.live.out, "");
    EXPECT_TRUE(l.consumed);

    // and the listener heard the virtual recording: whole, without a gap it doesn't have
    const test::Samples& heard = l.live.capture.frames;
    std::ostringstream gaps;
    for (const auto& d : f.dropouts)
        gaps << " " << 1000.0 * static_cast<double>(d.frames) / 44100 << " ms at "
             << 1000.0 * static_cast<double>(d.at - test::first_audible(heard)) / 44100 << " ms;";
    EXPECT_TRUE(f.dropouts.empty()) << f.dropouts.size() << " dropouts:" << gaps.str()
                                    << " (paplay's: " << paplay.dropouts.size() << ")";
    EXPECT_GE(f.alignment.correlation, 0.99) << "at offset " << f.alignment.offset;

    // on time: no slower than the sound but for a short start (after what it takes to start
    // with nothing to play). The host's share of it (CPU, wake-ups, the time to first sound
    // against paplay's) moves with the machine's load: bench/live_bench.sh measures it.
    EXPECT_LE(f.wall_ratio * f.sound_seconds, 1.01 * f.sound_seconds + 0.050)
        << "wall " << l.live.wall_seconds << " s for " << f.sound_seconds << " s of sound";
    ASSERT_TRUE(l.live.heard) << "nothing was heard";

    // and a tone is heard at the rate of its path, for as long as its samples last
    if (material == test::Material::tone) {
        auto tone = find_tone(heard, 44100);
        ASSERT_TRUE(tone.has_value()) << "no tone heard";
        const double seconds = test::kToneLines * test::kToneLineSamples / player.rate_hz;
        const double hz = kToneHz * player.rate_hz / kClipRateHz;
        EXPECT_NEAR(tone->seconds, seconds, 0.03 * seconds);
        EXPECT_NEAR(tone->hz, hz, 0.005 * hz);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Players, LiveSound,
    ::testing::Combine(::testing::Values(test::ServerKind::pulseaudio, test::ServerKind::pipewire),
                       ::testing::ValuesIn(test::live_players()),
                       ::testing::Values(test::Material::tone, test::Material::demo)),
    [](const ::testing::TestParamInfo<SoundCase>& info) {
        const SoundCase& c = info.param;
        return std::string(test::server_name(std::get<0>(c))) + "_" + std::get<1>(c).name + "_" +
               test::material_name(std::get<2>(c));
    });

// ---- The measures themselves, on captures made by code -------------------------------------

/// 1.2 s at 44100 Hz, silent from 0.6 s to 0.65 s as between two words: a 440 Hz tone
/// (which matches itself a period on), or a sound that matches itself nowhere else.
test::Samples reference_sound(bool tone) {
    test::Samples v(52920);
    uint32_t seed = 1;
    for (size_t k = 0; k < v.size(); ++k) {
        seed = seed * 1103515245 + 12345;
        const double noise = static_cast<double>(seed >> 16 & 0x7FFF) / 0x7FFF * 2 - 1;
        const double s =
            tone ? std::sin(2 * std::numbers::pi * 440 * static_cast<double>(k) / 44100) : noise;
        if (k < 26460 || k >= 28665) v[k] = static_cast<int16_t>(std::lround(20000 * s));
    }
    return v;
}

struct Edit {
    size_t at;       ///< reference frame
    size_t silence;  ///< frames of silence put there
    size_t lost;     ///< reference frames left out there
};

struct MeasureCase {
    const char* name;
    bool tone;
    std::vector<Edit> edits;
    size_t dropouts;
};

void PrintTo(const MeasureCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr size_t kAhead = 1323;  // 30 ms

/// The reference as a sink might give it back: 30 ms of silence ahead, then the edits.
test::Samples captured(const test::Samples& ref, const std::vector<Edit>& edits) {
    test::Samples c(kAhead, 0);
    size_t from = 0;
    for (const Edit& e : edits) {
        c.insert(c.end(), ref.begin() + static_cast<long>(from),
                 ref.begin() + static_cast<long>(e.at));
        c.insert(c.end(), e.silence, 0);
        from = e.at + e.lost;
    }
    c.insert(c.end(), ref.begin() + static_cast<long>(from), ref.end());
    c.insert(c.end(), 4410, 0);
    return c;
}

class LiveMeasure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(LiveMeasure, FindsTheGapsTheReferenceDoesNotHave) {
    const MeasureCase& c = GetParam();
    // Given a reference with a pause of its own, and a capture of it with the case's edits
    const test::Samples ref = reference_sound(c.tone);
    const test::Samples cap = captured(ref, c.edits);
    // When it is aligned and searched for dropouts
    test::Alignment a = test::align(cap, ref, 44100);
    auto found = test::find_dropouts(cap, ref, a, 44100);
    // Then it lies where it was put, and the gaps found are the edits, where they were put
    EXPECT_EQ(a.offset, static_cast<long>(kAhead));
    ASSERT_EQ(found.size(), c.dropouts);
    long shift = kAhead;
    for (size_t k = 0; k < found.size(); ++k) {
        const Edit& e = c.edits[k];
        EXPECT_NEAR(static_cast<double>(found[k].at), static_cast<double>(e.at) + shift, 2)
            << "dropout " << k;
        EXPECT_NEAR(static_cast<double>(found[k].frames), static_cast<double>(e.silence), 2)
            << "dropout " << k;
        shift += static_cast<long>(e.silence) - static_cast<long>(e.lost);
    }
    // and an untouched capture correlates fully
    if (c.edits.empty()) {
        EXPECT_GT(a.correlation, 0.9999);
    }
}

// The tone's gaps start where it crosses zero, so it has no near-silence of its own there.
INSTANTIATE_TEST_SUITE_P(
    Captures, LiveMeasure,
    ::testing::Values(MeasureCase{"Untouched", false, {}, 0},
                      MeasureCase{"FiveMsLate", false, {{11025, 220, 0}}, 1},
                      MeasureCase{"FiveMsLost", false, {{11025, 220, 220}}, 1},
                      MeasureCase{
                          "SkippedAheadFurtherThanItWaited", false, {{11025, 100, 2205}}, 1},
                      MeasureCase{"LateThenLost", false, {{11025, 441, 0}, {40000, 300, 300}}, 2},
                      MeasureCase{"ItsOwnPauseOneMsLonger", false, {{26460, 44, 0}}, 1},
                      MeasureCase{"ShorterThanHalfAMs", false, {{11025, 20, 0}}, 0},
                      MeasureCase{"ToneUntouched", true, {}, 0},
                      MeasureCase{"ToneLateTwice", true, {{11025, 220, 0}, {40000, 441, 0}}, 2},
                      MeasureCase{"ToneItsOwnPauseOneMsLonger", true, {{26460, 44, 0}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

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
    REQUIRE_BUILT(c.program);
    if (std::string(c.deleted) == kVoc) {
        REQUIRE_BUILT("clipjoin");
    }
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
    // And it said once that nothing is heard
    EXPECT_EQ(run.err, reference.err + c.program +
                           ": no sound server: nothing is heard (set CLIPVOICE_AUDIO=wav:FILE "
                           "to record)\n");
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

class LiveServerGone : public ::testing::TestWithParam<test::ServerKind> {};

TEST_P(LiveServerGone, MidPlayEndsTheRunWithoutAHang) {
    // Given lptsay speaking a clip of about 5 s into a server of its own
    auto server = std::make_unique<test::SoundServer>(GetParam());
    ASSERT_TRUE(server->running()) << server->why();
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

INSTANTIATE_TEST_SUITE_P(Servers, LiveServerGone,
                         ::testing::Values(test::ServerKind::pulseaudio,
                                           test::ServerKind::pipewire),
                         [](const auto& info) {
                             return std::string(test::server_name(info.param));
                         });
