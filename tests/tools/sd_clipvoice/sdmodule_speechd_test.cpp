// sd_clipvoice through a real speech-dispatcher of the test's own (its own configuration,
// runtime and temporary directories), heard at a PulseAudio null sink of its own, with
// spd-say and the python client as clients. The same checks run against speech-dispatcher's
// own espeak-ng module show that the harness measures what it claims.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_fixtures.h"
#include "sdmodule_fixture.h"
#include "support.h"

namespace {

using test::entries;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::SpeechDispatcher;
const fs::path kShare = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice";
constexpr int kLoud = 2000;

struct Span {
    size_t first = 0, last = 0;
    double seconds(int rate) const { return static_cast<double>(last + 1 - first) / rate; }
};

std::optional<Span> loud_span(const std::vector<int16_t>& s) {
    Span sp{s.size(), 0};
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > kLoud) {
            sp.first = std::min(sp.first, i);
            sp.last = i;
        }
    if (sp.first >= sp.last) return std::nullopt;
    return sp;
}

// The fundamental of the voiced stretches: the median, over 40 ms frames that are loud, of
// the lag (60 to 900 Hz) with the strongest normalised autocorrelation.
double fundamental(const std::vector<int16_t>& s, int rate) {
    std::vector<double> f0;
    size_t frame = static_cast<size_t>(rate) / 25;
    int min_lag = rate / 900, max_lag = rate / 60;
    for (size_t at = 0; at + frame + static_cast<size_t>(max_lag) < s.size(); at += frame) {
        double energy = 0;
        for (size_t i = 0; i < frame; ++i) energy += double(s[at + i]) * s[at + i];
        if (energy / static_cast<double>(frame) < 4000.0 * 4000.0) continue;
        double best = 0;
        int best_lag = 0;
        for (int lag = min_lag; lag <= max_lag; ++lag) {
            double c = 0, e2 = 0;
            for (size_t i = 0; i < frame; ++i) {
                c += double(s[at + i]) * s[at + i + static_cast<size_t>(lag)];
                e2 += double(s[at + i + static_cast<size_t>(lag)]) *
                      s[at + i + static_cast<size_t>(lag)];
            }
            double r = c / std::sqrt(energy * e2 + 1);
            if (r > best) best = r, best_lag = lag;
        }
        if (best > 0.6) f0.push_back(static_cast<double>(rate) / best_lag);
    }
    if (f0.empty()) return 0;
    std::sort(f0.begin(), f0.end());
    return f0[f0.size() / 2];
}

// The python client: speaks SSML with marks and prints when each event came (the host's
// monotonic clock, as the tests' steady clock), or sends a storm of messages, each
// cancelled, and then one that it lets end.
const char kClient[] = R"PY(
import sys, threading, time, speechd
what, module = sys.argv[1], sys.argv[2]
c = speechd.SSIPClient("clipvoice-test")
c.set_output_module(module)
done = threading.Event()
T = speechd.CallbackType
def cb(kind, index_mark=None):
    if kind == T.INDEX_MARK:
        print("MARK", index_mark, time.monotonic(), flush=True)
    elif kind in (T.END, T.CANCEL):
        print("END" if kind == T.END else "CANCEL", time.monotonic(), flush=True)
        done.set()
events = (T.INDEX_MARK, T.END, T.CANCEL)
if what == "marks":
    c.set_data_mode(speechd.DataMode.SSML)
    c.speak(sys.argv[3], callback=cb, event_types=events)
else:
    for i in range(int(sys.argv[3])):
        c.speak("the quick brown fox jumps over the lazy dog")
        c.cancel()
    c.speak(sys.argv[4], callback=cb, event_types=events)
done.wait(60)
c.close()
)PY";

struct ModuleCase {
    const char* module;
    bool player_audio;
};

class Voices : public testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kShare / "demo/store/YIN")) << "the demo store is not built";
        pulse_ = std::make_unique<test::PulseServer>();
        ASSERT_TRUE(pulse_->running()) << pulse_->why();
        speechd_ = std::make_unique<SpeechDispatcher>(*pulse_, GetParam().player_audio);
        ASSERT_TRUE(speechd_->running()) << speechd_->why();
    }
    void TearDown() override {
        speechd_.reset();
        pulse_.reset();
    }
    bool clipvoice() const { return std::string(GetParam().module) == "clipvoice"; }
    std::string marker() const { return "TMPDIR=" + speechd_->tmp().string(); }

    /// What the sink heard of spd-say speaking `text` with `options`, waiting for the end.
    std::vector<int16_t> heard(const std::string& text, std::vector<std::string> options = {}) {
        test::SinkRecorder rec(*pulse_, dir_ / "heard.wav");
        EXPECT_EQ(rec.why(), "");
        options.insert(options.begin(), {"-o", GetParam().module, "-w"});
        options.push_back(text);
        EXPECT_EQ(speechd_->say(options), 0);
        auto w = rec.stop();
        return w ? w->frames : std::vector<int16_t>{};
    }

    std::unique_ptr<test::PulseServer> pulse_;
    std::unique_ptr<SpeechDispatcher> speechd_;
    test::TempDir dir_;
};

const char kSentence[] = "clipvoice says the quick brown fox jumps over the lazy dog";

TEST_P(Voices, RateVolumeAndPitchAreHeard) {
    auto plain = heard(kSentence);
    auto span = loud_span(plain);
    ASSERT_TRUE(span) << "nothing was heard\n" << speechd_->log();
    double length = span->seconds(44100);
    ASSERT_GT(length, 1.5);
    if (clipvoice()) {
        // The sentence heard is the sentence clipsay records, as long
        test::Env env;
        env["CLIPVOICE_STATE"] = (dir_ / "state").string();
        env["TMPDIR"] = dir_.path().string();
        // The module's English store: the word store when it was built
        std::filesystem::path en =
            std::filesystem::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/stores/en";
        if (std::filesystem::exists(en / "lexicon.lex")) env["CLIPVOICE_STORE"] = en.string();
        test::Child ref(
            {test::program_path("clipsay"), "-w", (dir_ / "ref.wav").string(), "--", kSentence},
            env, test::Stdio{});
        ASSERT_EQ(ref.wait(30s), 0);
        auto want = test::read_wav(dir_ / "ref.wav");
        ASSERT_TRUE(want);
        auto want_span = loud_span(want->frames);
        ASSERT_TRUE(want_span);
        EXPECT_NEAR(length, want_span->seconds(44100), 0.03);
    }
    // -r 100 about three times as fast, -r -100 about half as fast
    auto fast = loud_span(heard(kSentence, {"-r", "100"}));
    ASSERT_TRUE(fast);
    double fast_ratio = length / fast->seconds(44100);
    auto slow = loud_span(heard(kSentence, {"-r", "-100"}));
    ASSERT_TRUE(slow);
    double slow_ratio = slow->seconds(44100) / length;
    // -p 100 an octave up
    double f0 = fundamental(plain, 44100);
    double f0_up = fundamental(heard(kSentence, {"-p", "100"}), 44100);
    ASSERT_GT(f0, 0);
    // -i -100 silent
    auto silent = loud_span(heard(kSentence, {"-i", "-100"}));
    if (clipvoice()) {
        EXPECT_NEAR(fast_ratio, 3.0, 0.45);
        EXPECT_NEAR(slow_ratio, 2.0, 0.3);
        EXPECT_NEAR(f0_up / f0, 2.0, 0.3) << f0 << " Hz, up " << f0_up;
    } else {
        // The control: espeak-ng's own changes, measured by the same harness
        EXPECT_GT(fast_ratio, 1.8);
        EXPECT_GT(slow_ratio, 1.4);
        EXPECT_GT(f0_up / f0, 1.2) << f0 << " Hz, up " << f0_up;
    }
    EXPECT_FALSE(silent);
}

TEST_P(Voices, IndexMarksComeInOrderNoneBeforeTheAudioBeforeIt) {
    test::MonitorCapture cap(*pulse_);
    ASSERT_EQ(cap.why(), "");
    std::string out = speechd_->python(
        kClient, {"marks", GetParam().module,
                  "<speak>the quick brown fox<mark name=\"one\"/> jumps over<mark name=\"two\"/> "
                  "the lazy dog<mark name=\"three\"/></speak>"});
    auto capture = cap.stop();
    std::istringstream lines(out);
    std::vector<std::pair<std::string, double>> marks;
    for (std::string kind; lines >> kind;) {
        std::string name;
        double t;
        if (kind == "MARK") lines >> name;
        lines >> t;
        if (kind == "MARK") marks.push_back({name, t});
    }
    ASSERT_EQ(marks.size(), 3u) << out << speechd_->log();
    EXPECT_EQ(marks[0].first, "one");
    EXPECT_EQ(marks[1].first, "two");
    EXPECT_EQ(marks[2].first, "three");
    // The marks in the order they were sent, the last after all the sound. That each comes
    // after the packets before it is the module's own order, tested on its protocol; how
    // soon after is the host's and measured in bench/.
    auto span = loud_span(capture.frames);
    ASSERT_TRUE(span);
    auto at = [&](size_t frame) {
        return std::chrono::duration<double>(capture.time_of(frame).time_since_epoch()).count();
    };
    const double last_sound = at(span->last);
    for (size_t i = 1; i < marks.size(); ++i) EXPECT_GE(marks[i].second, marks[i - 1].second);
    // The last mark follows the last word: the end of all the sound, give or take the
    // server's playing ahead of its report by a packet
    EXPECT_GE(marks[2].second, last_sound - 0.15) << marks[2].second - last_sound;
}

TEST_P(Voices, CancelSilencesTheSinkAtOnceAndLeavesNothingRunning) {
    std::string text;
    for (int i = 0; i < 4; ++i) text = text + kSentence + " ";
    test::MonitorCapture cap(*pulse_);
    ASSERT_EQ(cap.why(), "");
    ASSERT_EQ(speechd_->say({"-o", GetParam().module, text}), 0);
    std::this_thread::sleep_for(1500ms);
    auto cancelled = Clock::now();
    EXPECT_EQ(speechd_->say({"-C"}), 0);
    std::this_thread::sleep_for(1s);
    auto capture = cap.stop();
    auto span = loud_span(capture.frames);
    ASSERT_TRUE(span) << "nothing was heard\n" << speechd_->log();
    double after = std::chrono::duration<double>(capture.time_of(span->last) - cancelled).count();
    // The control: espeak-ng's module ends its chunk in progress first, so its sound goes on
    // for longer; that the harness sees it do so shows it would see clipvoice's.
    double limit = !clipvoice() ? 0.3 : GetParam().player_audio ? 0.1 : 0.02;
    EXPECT_LT(after, limit) << "heard " << after << " s after the cancel";
    RecordProperty("heard_after_cancel_ms", static_cast<int>(after * 1000));
    EXPECT_GT(span->seconds(44100), 1.0);
    EXPECT_TRUE(test::poll_until([&] { return test::players_with(marker()).empty(); }, 2s));
}

TEST_P(Voices, AStormOfCancelledMessagesEndsWithTheLastSpokenWhole) {
    if (!clipvoice()) GTEST_SKIP() << "the storm's leftovers are clipvoice's own";
    test::SinkRecorder rec(*pulse_, dir_ / "storm.wav");
    ASSERT_EQ(rec.why(), "");
    std::string out =
        speechd_->python(kClient, {"storm", GetParam().module, "500", "the lazy dog"});
    auto w = rec.stop();
    EXPECT_NE(out.find("END"), std::string::npos) << out << speechd_->log();
    ASSERT_TRUE(w);
    // What was heard last is the last message, whole: as long as its words
    test::Env env;
    env["CLIPVOICE_STATE"] = (dir_ / "state").string();
    env["TMPDIR"] = dir_.path().string();
    test::Child ref(
        {test::program_path("clipsay"), "-w", (dir_ / "ref.wav").string(), "the", "lazy", "dog"},
        env, test::Stdio{});
    ASSERT_EQ(ref.wait(30s), 0);
    auto want = test::read_wav(dir_ / "ref.wav");
    ASSERT_TRUE(want);
    auto want_span = loud_span(want->frames);
    ASSERT_TRUE(want_span);
    // The tail of the recording: the last message after the last silence of a stop
    std::vector<int16_t> tail;
    auto span = loud_span(w->frames);
    ASSERT_TRUE(span);
    size_t start = span->last;
    size_t quiet = 0;
    while (start > 0 && quiet < 44100 / 5) {
        --start;
        quiet = std::abs(w->frames[start]) > kLoud ? 0 : quiet + 1;
    }
    tail.assign(w->frames.begin() + static_cast<std::ptrdiff_t>(start), w->frames.end());
    auto last = loud_span(tail);
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->seconds(44100), want_span->seconds(44100), 0.05);
    EXPECT_TRUE(test::poll_until([&] { return test::players_with(marker()).empty(); }, 2s));
    EXPECT_TRUE(test::poll_until(
        [&] {
            auto left = entries(speechd_->tmp());
            if (left.size() != 1) return left.empty();
            for (const auto& e : entries(speechd_->tmp() / left[0]))
                if (e.rfind("links-", 0) != 0) return false;
            return true;
        },
        2s));
}

TEST_P(Voices, TheServerEndingOrKillingTheModuleLeavesNothingBehind) {
    if (!clipvoice()) GTEST_SKIP() << "what is left is clipvoice's own";
    ASSERT_EQ(speechd_->say({"-o", "clipvoice", kSentence}), 0);
    ASSERT_TRUE(test::poll_until([&] { return !entries(speechd_->tmp()).empty(); }, 5s));
    // The server's QUIT when it ends: the module ends, its folder and players go
    speechd_->stop();
    EXPECT_TRUE(test::poll_until([&] { return entries(speechd_->tmp()).empty(); }, 5s))
        << entries(speechd_->tmp()).size();
    EXPECT_TRUE(test::poll_until([&] { return test::players_with(marker()).empty(); }, 2s));
}

INSTANTIATE_TEST_SUITE_P(Modules, Voices,
                         testing::Values(ModuleCase{"clipvoice", false},
                                         ModuleCase{"clipvoice", true},
                                         ModuleCase{"espeak-ng", false}),
                         [](const auto& info) {
                             return std::string(
                                 info.param.module == std::string("clipvoice")
                                     ? (info.param.player_audio ? "ClipvoicePlayer" : "Clipvoice")
                                     : "EspeakNg");
                         });

}  // namespace
