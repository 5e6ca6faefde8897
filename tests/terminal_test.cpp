// The terminal as keyboard (a pseudo-terminal): keys, signals, job control, and the sound
// server stalling or never answering while they arrive.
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
#include "yin_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using test::finish;
using test::kPlaylist;
using test::kToneHz;
using test::LiveRun;
using test::Pty;
using test::read_run;
using test::sine;
using test::start_program;
using test::write_fallback_playlist;

// ---- The terminal as keyboard ---------------------------------------------------------------

// 60000 samples of fallback: about 5.4 s, a first chunk of 50000 and a second of 9954.
constexpr size_t kLongClip = 60000;

/// Starts lptsay on the real clock with the long fallback clip and standard input on `pty`;
/// returns once the program took the terminal as its keyboard (its first key check, inside
/// the first chunk) and a little more time passed.
test::Child start_on_terminal(const test::TempDir& dir, const Pty& pty, const test::Env& env = {}) {
    write_fallback_playlist(dir, kLongClip);
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_AUDIO"] = "none";
    o.env["CLIPVOICE_CLOCK"] = "real";
    for (const auto& [k, v] : env) o.env[k] = v;
    test::Child child = start_program("lptsay", dir, o, pty.slave());
    if (test::poll_until([&] { return pty.raw() || !child.running(); }, 20s))
        std::this_thread::sleep_for(300ms);
    return child;
}

/// A test with a pseudo-terminal; skipped where none can be had.
template <class Base>
class WithPty : public Base {
protected:
    void SetUp() override {
        if (!pty_.ok()) GTEST_SKIP() << "no pseudo-terminal here";
        ASSERT_TRUE(fs::exists(test::program_path("lptsay"))) << "lptsay is not built";
    }
    Pty pty_;
};

using LiveSignal = WithPty<::testing::TestWithParam<int>>;
using LiveKeyboard = WithPty<::testing::Test>;

TEST_P(LiveSignal, InAChunkLeavesTheTerminalSaneAndThePlayListInPlace) {
    const int sig = GetParam();
    // Given lptsay in the middle of a long chunk, the terminal as its keyboard
    test::TempDir dir;
    test::Child child = start_on_terminal(dir, pty_);
    ASSERT_TRUE(child.running() && pty_.raw()) << "the terminal was never taken as keyboard";
    // When the signal arrives
    child.signal(sig);
    LiveRun run = finish(child, dir, 20s);
    // Then it died of that signal
    ASSERT_TRUE(run.status.has_value()) << "lptsay did not end on the signal";
    EXPECT_EQ(*run.status, 128 + sig) << run.err;
    // and the terminal is as it was: canonical, echoing, blocking
    EXPECT_TRUE(pty_.lflag() & ICANON);
    EXPECT_TRUE(pty_.lflag() & ECHO);
    EXPECT_FALSE(pty_.nonblocking());
    // and the play-list was neither finished nor deleted
    EXPECT_TRUE(dir.exists(kPlaylist));
    // and the trace ends on a whole line
    ASSERT_FALSE(run.trace_text.empty());
    EXPECT_EQ(run.trace_text.back(), '\n');
    static const std::regex kLine(
        "(int|setvect) [0-9a-f]{2}|(out|in) [0-9a-f]{4} [0-9a-f]{2}|cli|sti");
    EXPECT_TRUE(std::regex_match(run.trace.back(), kLine)) << run.trace.back();
    // and the sound was going: some, not all, of its samples went out (on a slow host the
    // signal may land in the second chunk)
    auto written = test::lines_starting(run.trace, "out 0378 ");
    ASSERT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), kLongClip - 46);
    // and LPT1's registers were saved as the handler left them: control 0x04 and a sample
    // of the chunk at or just after the last one traced (the handler may run a few ticks
    // more while the machine powers off)
    std::string regs = dir.read(".state/lpt1");
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(regs[1]), 0x04);
    // The fallback plays samples 46 on: the n-th written is sample 45 + n.
    Bytes sound = sine(kLongClip, kToneHz);
    bool near = false;
    for (size_t k = 45 + written.size(); k < 45 + written.size() + 8 && k < sound.size(); ++k)
        near = near || static_cast<uint8_t>(regs[0]) == sound[k];
    EXPECT_TRUE(near) << "LPT1 data " << int(uint8_t(regs[0])) << ", last traced "
                      << written.back();
}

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

INSTANTIATE_TEST_SUITE_P(Signals, LiveSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// ---- Every terminating signal -------------------------------------------------------------------

struct WavHeader {
    uint32_t riff_size = 0;
    uint32_t data_size = 0;
    size_t file_size = 0;
};

/// The two sizes a WAV header states, and the file's own.
WavHeader wav_header(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    WavHeader h;
    h.file_size = bytes.size();
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 44) return h;
    h.riff_size = le32(4);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t len = le32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            h.data_size = len;
            break;
        }
        at += 8 + len;
    }
    return h;
}

struct EndingCase {
    int signal;
    const char* name;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingSignal : public WithPty<::testing::TestWithParam<EndingCase>> {};

TEST_P(EndingSignal, PutsTheTerminalBackFinishesTheWavAndKeepsThePlayList) {
    const int sig = GetParam().signal;
    // Given lptsay recording a WAV on the real clock, the terminal as its keyboard
    test::TempDir dir;
    test::Child child = start_on_terminal(
        dir, pty_, {{"CLIPVOICE_AUDIO", "wav:" + (dir.path() / "out.wav").string()}});
    ASSERT_TRUE(child.running() && pty_.raw()) << "the terminal was never taken as keyboard";
    // When the signal arrives
    child.signal(sig);
    LiveRun run = finish(child, dir, 5s);
    // Then the run ended by that signal
    ASSERT_TRUE(run.status.has_value()) << "lptsay did not end on " << GetParam().name;
    EXPECT_EQ(*run.status, 128 + sig) << run.err;
    // with the terminal as it was and the play-list in place
    EXPECT_TRUE(pty_.sane());
    EXPECT_TRUE(dir.exists(kPlaylist));
    // and a finished WAV: its header counts the sound that is in the file, some of it
    WavHeader h = wav_header(dir / "out.wav");
    EXPECT_GT(h.data_size, 0u);
    EXPECT_EQ(h.riff_size + 8, h.file_size);
    EXPECT_LE(h.data_size + 44, h.file_size);
    // and the timer at its standard rate again in the state LPT1 left: control 0x04
    std::string regs = dir.read(".state/lpt1");
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(regs[1]), 0x04);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Values(EndingCase{SIGINT, "Sigint"}, EndingCase{SIGTERM, "Sigterm"},
                      EndingCase{SIGQUIT, "Sigquit"}, EndingCase{SIGHUP, "Sighup"},
                      EndingCase{SIGPIPE, "Sigpipe"}, EndingCase{SIGALRM, "Sigalrm"},
                      EndingCase{SIGUSR1, "Sigusr1"}, EndingCase{SIGUSR2, "Sigusr2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Job control: the terminal as the program's controlling terminal -------------------------

/// lptsay started in a session of its own with `pty` as its controlling terminal: in the
/// terminal's foreground, or in a background process group of that session (as `&` from a
/// shell). With `shell_takes_back`, a job of the session leader (a shell) that gets the
/// foreground; on SIGUSR1 the shell takes the foreground back and sends the job SIGTERM, as
/// when the job's caller was killed first. Reaped when destroyed.
class Job {
public:
    Job(const test::TempDir& dir, const Pty& pty, const test::RunOptions& o, bool background,
        bool shell_takes_back = false) {
        fs::remove(dir.path() / ".trace");
        std::vector<std::string> argv{test::program_path("lptsay")};
        argv.insert(argv.end(), o.args.begin(), o.args.end());
        std::vector<std::string> envs;
        for (const auto& [k, v] : program_env(dir, o)) envs.push_back(k + "=" + v);
        std::vector<char*> envp, args;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const std::string out = (dir.path() / ".stdout").string();
        const std::string err = (dir.path() / ".stderr").string();
        const std::string cwd = dir.path().string();
        int slave = pty.slave();
        pid_ = fork();
        if (pid_ != 0) return;
        // Only async-signal-safe calls from here.
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
        int o1 = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e1 = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o1 < 0 || e1 < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(slave, 0);
        dup2(o1, 1);
        dup2(e1, 2);
        if (shell_takes_back) {
            sigset_t usr1, old;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            sigprocmask(SIG_BLOCK, &usr1, &old);
            pid_t job = fork();
            if (job == 0) {
                sigprocmask(SIG_SETMASK, &old, nullptr);
                setpgid(0, 0);
                const timespec pause{0, 1000000};
                while (tcgetpgrp(0) != getpid()) nanosleep(&pause, nullptr);
                execve(args[0], args.data(), envp.data());
                _exit(127);
            }
            setpgid(job, job);
            tcsetpgrp(0, job);
            int sig = 0;
            sigwait(&usr1, &sig);
            ::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(0, getpgrp());
            kill(job, SIGTERM);
            int ws = 0;
            while (waitpid(job, &ws, 0) < 0 && errno == EINTR) {
            }
            _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
        }
        if (background) {
            // The session leader stays in the foreground, as a shell; the job is a group of
            // its own, and its status is passed on.
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                execve(args[0], args.data(), envp.data());
                _exit(127);
            }
            int ws = 0;
            while (waitpid(job, &ws, WUNTRACED) == job && WIFSTOPPED(ws)) {
                kill(job, SIGKILL);  // stopped on the terminal: a failure, told by 125
                _exit(125);
            }
            _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ~Job() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig) const { kill(pid_, sig); }
    bool running() {
        if (status_) return false;
        int ws = 0;
        if (waitpid(pid_, &ws, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return false;
    }
    std::optional<int> wait(std::chrono::milliseconds limit) {
        if (!test::poll_until([&] { return !running(); }, limit)) return std::nullopt;
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

using JobControl = WithPty<::testing::Test>;

TEST_F(JobControl, AfterAStopAndContinueTheTerminalIsTakenOverAgain) {
    // Given lptsay in the foreground of its terminal, playing on the real clock
    test::TempDir dir;
    write_fallback_playlist(dir, kLongClip);
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_CLOCK"] = "real";
    Job job(dir, pty_, o, false);
    ASSERT_TRUE(test::poll_until([&] { return pty_.raw() || !job.running(); }, 20s));
    ASSERT_TRUE(job.running());
    // When it is stopped, the shell puts line mode back, and it is continued
    job.signal(SIGSTOP);
    std::this_thread::sleep_for(100ms);
    pty_.line_mode();
    job.signal(SIGCONT);
    // Then it takes the terminal over again
    EXPECT_TRUE(test::poll_until([&] { return pty_.raw(); }, 2s)) << "still in line mode";
    // and a key still stops it, the terminal given back at the end
    pty_.type('x');
    auto status = job.wait(20s);
    ASSERT_TRUE(status.has_value()) << "lptsay did not end after the key";
    EXPECT_EQ(*status, 1) << dir.read(".stderr");
    EXPECT_TRUE(pty_.sane());
}

TEST_F(JobControl, TheTerminalIsPutBackAlsoWhenTheShellHasTakenItFirst) {
    // Given lptsay playing with the terminal as its keyboard, a job of a shell
    test::TempDir dir;
    write_fallback_playlist(dir, kLongClip);
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_CLOCK"] = "real";
    Job shell(dir, pty_, o, false, true);
    ASSERT_TRUE(test::poll_until([&] { return pty_.raw() || !shell.running(); }, 20s));
    ASSERT_TRUE(shell.running());
    // When the shell takes the foreground back before lptsay gets SIGTERM
    shell.signal(SIGUSR1);
    // Then lptsay ends by the signal, and the terminal is as it was
    auto status = shell.wait(20s);
    ASSERT_TRUE(status.has_value()) << "lptsay did not end";
    EXPECT_EQ(*status, 128 + SIGTERM) << dir.read(".stderr");
    EXPECT_TRUE(pty_.sane());
}

TEST_F(JobControl, ABackgroundJobHasNoKeyboardAndFinishes) {
    // Given a key already waiting on the terminal, and lptsay started as a background job
    test::TempDir dir;
    constexpr size_t kClip = 11025;
    write_fallback_playlist(dir, kClip);
    pty_.type('x');
    test::RunOptions o;
    o.args = {"SAY"};
    Job job(dir, pty_, o, true);
    // Then it never stops on the terminal and plays the whole clip: it has no keyboard
    auto status = job.wait(20s);
    ASSERT_TRUE(status.has_value()) << "the background job did not finish";
    EXPECT_NE(*status, 125) << "the background job stopped on the terminal";
    EXPECT_EQ(*status, 1) << dir.read(".stderr");
    LiveRun run = read_run(dir);
    EXPECT_EQ(test::lines_starting(run.trace, "out 0378 ").size(), kClip - 46);
    // and the terminal was not touched: line mode, the key still there
    EXPECT_TRUE(pty_.sane());
    pty_.type('\n');
    EXPECT_EQ(pty_.read_line(2s), "x\n");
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
