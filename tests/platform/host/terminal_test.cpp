// The terminal as keyboard (a pseudo-terminal): keys, and the sound server stalling or never
// answering while they arrive. Signals and job control are in signals_test.cpp and
// job_control_test.cpp.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "live_programs.h"
#include "pty.h"
#include "support.h"
#include "terminal_fixtures.h"
#include "yin_fixtures.h"

namespace {

using namespace test::terminal_tests;

// ---- The terminal as keyboard ---------------------------------------------------------------

using LiveKeyboard = WithPty<::testing::Test>;

TEST_F(LiveKeyboard, KeyTypedStopsTheChunkAndTheRunEndsByItself) {
    // Given lptsay in the middle of a long chunk, the terminal as its keyboard
    test::TempDir dir;
    test::Child child = start_on_terminal(dir, pty_);
    ASSERT_TRUE(child.running() && pty_.raw()) << "the terminal was never taken as keyboard";
    // When a key is typed
    pty_.type('x');
    LiveRun run = finish(child, dir, 20s);
    // Then the run ends by itself: the clip fell back, so status 1
    ASSERT_TRUE(run.status.has_value()) << "lptsay did not end after the key";
    EXPECT_EQ(*run.status, 1) << run.err;
    // with the chunk it came in cut short and the rest silent (on a slow host the key may
    // land in the second chunk)
    auto written = test::lines_starting(run.trace, "out 0378 ");
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), kLongClip - 46);
    // and the play-list deleted and the terminal given back
    EXPECT_FALSE(dir.exists(kPlaylist));
    EXPECT_TRUE(pty_.lflag() & ICANON);
    EXPECT_TRUE(pty_.lflag() & ECHO);
    EXPECT_FALSE(pty_.nonblocking());
}

TEST_F(LiveKeyboard, TypedAheadBytesReachTheNextReaderAfterTheRun) {
    // Given lptsay playing, the terminal as its keyboard
    test::TempDir dir;
    test::Child child = start_on_terminal(dir, pty_);
    ASSERT_TRUE(child.running() && pty_.raw()) << "the terminal was never taken as keyboard";
    // When a command is typed ahead: its first key silences the player
    pty_.type("dir\n");
    LiveRun run = finish(child, dir, 20s);
    ASSERT_TRUE(run.status.has_value()) << "lptsay did not end after the key";
    EXPECT_EQ(*run.status, 1) << run.err;
    // Then the shell reading the terminal next gets all of it, in line mode again
    EXPECT_TRUE(pty_.sane());
    EXPECT_EQ(pty_.read_line(2s), "dir\n");
}

// ---- The sound server: a key's silence, a stalled server, one that never answers ----------

/// The pid of the server behind `server` (its command line names its socket).
pid_t server_pid(const test::PulseServer& server) {
    const std::string socket = server.address().substr(5);
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (cmd.find("pulseaudio") != std::string::npos &&
            cmd.find("socket=" + socket) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

/// The frames a running recorder has put in its WAV file so far (its header is written
/// at the end, so the file is read as 44 header bytes and 16-bit frames).
std::vector<int16_t> frames_so_far(const fs::path& wav) {
    std::ifstream f(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        v.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                         static_cast<uint8_t>(bytes[i + 1]) << 8));
    return v;
}

constexpr int kLoud = 3000;

class LiveServerTerminal : public WithPty<::testing::Test> {
protected:
    void SetUp() override {
        WithPty::SetUp();
        if (IsSkipped()) return;
        server_ = std::make_unique<test::PulseServer>();
        ASSERT_TRUE(server_->running()) << server_->why();
    }
    void TearDown() override {
        if (stopped_ > 0) kill(stopped_, SIGCONT);
    }
    test::RunOptions live(std::vector<std::string> args) const {
        test::RunOptions o;
        o.args = std::move(args);
        o.env["CLIPVOICE_AUDIO"] = "pulse";
        o.env["CLIPVOICE_CLOCK"] = "auto";
        o.env["PULSE_SERVER"] = server_->address();
        return o;
    }
    std::unique_ptr<test::PulseServer> server_;
    pid_t stopped_ = -1;
};

TEST_F(LiveServerTerminal, AKeySilencesLptsayWithin30Ms) {
    // Given lptsay sounding a long tone into the server, the terminal as its keyboard, and
    // the server's sink recorded
    test::TempDir dir;
    write_fallback_playlist(dir, kLongClip);
    test::SinkRecorder rec(*server_, dir / "monitor.wav");
    ASSERT_EQ(rec.why(), "");
    test::Child child = start_program("lptsay", dir, live({"SAY"}), pty_.slave());
    ASSERT_TRUE(test::poll_until(
        [&] {
            auto f = frames_so_far(dir / "monitor.wav");
            size_t loud = 0;
            for (size_t i = f.size() > 4410 ? f.size() - 4410 : 0; i < f.size(); ++i)
                loud += std::abs(f[i]) > kLoud;
            return !child.running() || loud > 1000;
        },
        20s));
    ASSERT_TRUE(child.running() && pty_.raw());
    std::this_thread::sleep_for(500ms);
    // When a key is typed: what the recorder has by then was heard before it
    const size_t at_key = frames_so_far(dir / "monitor.wav").size();
    pty_.type('x');
    LiveRun run = finish(child, dir, 20s);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(*run.status, 1) << run.err;
    auto wav = rec.stop();
    ASSERT_TRUE(wav.has_value());
    // Then the sound stops within 30 ms of the key
    size_t last_loud = 0;
    for (size_t i = 0; i < wav->frames.size(); ++i)
        if (std::abs(wav->frames[i]) > kLoud) last_loud = i;
    ASSERT_GT(last_loud, 0u);
    const double after_ms = (static_cast<double>(last_loud) - static_cast<double>(at_key)) / 44.1;
    RecordProperty("ms_after_key", std::to_string(after_ms));
    EXPECT_LT(after_ms, 30.0) << "sound went on " << after_ms << " ms after the key";
    // and the key is still there for the next reader
    pty_.type('\n');
    EXPECT_EQ(pty_.read_line(2s), "x\n");
}

struct StalledCase {
    const char* program;
    int signal;
};

void PrintTo(const StalledCase& c, std::ostream* os) {
    *os << c.program << " " << strsignal(c.signal);
}

class StalledServer : public LiveServerTerminal,
                      public ::testing::WithParamInterface<StalledCase> {};

TEST_P(StalledServer, ASignalStillEndsTheRunWithinASecond) {
    const StalledCase c = GetParam();
    REQUIRE_BUILT(c.program);
    // Given a player sounding a long clip into the server
    test::TempDir dir;
    write_fallback_playlist(dir, kLongClip);
    test::RunOptions o = live(std::string(c.program) == "lptsay" ? std::vector<std::string>{"SAY"}
                                                                 : std::vector<std::string>{});
    test::Child child = start_program(c.program, dir, o);
    test::poll_until(
        [&] {
            std::error_code ec;
            return !child.running() || fs::file_size(dir / ".trace", ec) > 0;
        },
        20s);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(child.running());
    // When the server stalls, and then the signal comes
    const pid_t pid = server_pid(*server_);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    stopped_ = pid;
    std::this_thread::sleep_for(300ms);
    child.signal(c.signal);
    // Then the run ends within a second, by that signal, the play-list kept
    auto status = child.wait(1s);
    ASSERT_TRUE(status.has_value()) << c.program << " hung on the stalled server";
    EXPECT_EQ(*status, 128 + c.signal);
    EXPECT_TRUE(dir.exists(kPlaylist));
}

INSTANTIATE_TEST_SUITE_P(Players, StalledServer,
                         ::testing::Values(StalledCase{"lptsay", SIGINT},
                                           StalledCase{"lptsay", SIGTERM},
                                           StalledCase{"spksay", SIGINT},
                                           StalledCase{"spksay", SIGTERM}),
                         [](const auto& info) {
                             return std::string(info.param.program) +
                                    (info.param.signal == SIGINT ? "Sigint" : "Sigterm");
                         });

/// A unix socket that takes connections and never says a word.
class MuteServer {
public:
    explicit MuteServer(const fs::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(fd_, 8) == 0;
    }
    ~MuteServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    std::string address() const { return "unix:" + path_.string(); }

private:
    fs::path path_;
    int fd_ = -1;
    bool ok_ = false;
};

struct MuteCase {
    const char* audio;
    int status;  // pulse demanded: a bad setting; auto: no sink, the run goes on
};

void PrintTo(const MuteCase& c, std::ostream* os) {
    *os << c.audio;
}

class MuteServerRun : public ::testing::TestWithParam<MuteCase> {};

TEST_P(MuteServerRun, IsGivenUpOnWithinAFewSeconds) {
    REQUIRE_BUILT("lptsay");
    // Given a sound server that accepts the connection and never answers
    test::TempDir dir;
    MuteServer server(dir / "mute");
    ASSERT_TRUE(server.ok());
    dir.write(kPlaylist, test::playlist("TONES", {"missing 0 5000"}));
    dir.write("NOYIN.YIN", test::make_yin_clip(sine(500, kToneHz)));
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_AUDIO"] = GetParam().audio;
    o.env["CLIPVOICE_CLOCK"] = "virtual";
    o.env["PULSE_SERVER"] = server.address();
    // When a player starts on it
    const auto began = std::chrono::steady_clock::now();
    test::Child child = start_program("lptsay", dir, o);
    LiveRun run = finish(child, dir, 20s);
    const auto took = std::chrono::steady_clock::now() - began;
    // Then it gives up on the server in a few seconds, not half a minute
    ASSERT_TRUE(run.status.has_value());
    EXPECT_LT(took, 4s);
    EXPECT_EQ(*run.status, GetParam().status) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Audio, MuteServerRun,
                         ::testing::Values(MuteCase{"pulse", 2}, MuteCase{"auto", 1}),
                         [](const auto& info) { return std::string(info.param.audio); });

}  // namespace
