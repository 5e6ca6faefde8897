// Job control: the terminal as the program's controlling terminal, a stop and continue, a
// background job.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_fixtures.h"
#include "live_programs.h"
#include "pty.h"
#include "support.h"
#include "terminal_fixtures.h"
#include "yin_fixtures.h"

namespace {

using namespace test::terminal_tests;
using test::children_of;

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

TEST_F(JobControl, WhileTheTerminalIsRawAnotherReaderWaitsForAKeyNotAnEndOfFile) {
    // Given lptsay playing with the terminal as its keyboard
    test::TempDir dir;
    write_fallback_playlist(dir, kLongClip);
    test::RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_CLOCK"] = "real";
    Job job(dir, pty_, o, false);
    ASSERT_TRUE(test::poll_until([&] { return pty_.raw() || !job.running(); }, 20s));
    ASSERT_TRUE(job.running());
    // Then a shell that got the terminal now would block in its read: a read takes at least
    // one byte, none is there, and the terminal is not non-blocking
    termios t{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &t), 0);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    pollfd p{pty_.slave(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0) << "a reader would take an end of file";
    EXPECT_FALSE(pty_.nonblocking());
    // And a key still stops lptsay, the terminal given back at the end
    pty_.type('x');
    auto status = job.wait(20s);
    ASSERT_TRUE(status.has_value()) << "lptsay did not end after the key";
    EXPECT_EQ(*status, 1) << dir.read(".stderr");
    EXPECT_TRUE(pty_.sane());
}

TEST_F(JobControl, AnInteractiveDashOutlivesClipsayKilledWhileItsPlayerHasTheTerminal) {
    if (!fs::exists("/bin/dash")) GTEST_SKIP() << "dash is not installed";
    // Given an interactive dash on the terminal, speaking a long word with clipsay live
    test::TempDir dir;
    dir.write("store/YIN/fa.YIN", test::make_yin_clip(sine(kLongClip, kToneHz)));
    fs::create_directories(dir / "tmp");
    std::vector<std::string> envs{"PATH=/usr/bin:/bin",
                                  "HOME=" + dir.path().string(),
                                  "TMPDIR=" + (dir / "tmp").string(),
                                  "PS1=$ ",
                                  "CLIPVOICE_AUDIO=none",
                                  "CLIPVOICE_CLOCK=real",
                                  "CLIPVOICE_STATE=" + (dir / ".state").string()};
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (dir / "dash.out").string(), cwd = dir.path().string();
    int slave = pty_.slave();
    pid_t dash = fork();
    if (dash == 0) {
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(slave, 0);
        dup2(o, 1);
        dup2(o, 2);
        char* argv[] = {const_cast<char*>("dash"), const_cast<char*>("-i"), nullptr};
        execve("/bin/dash", argv, envp.data());
        _exit(127);
    }
    auto dash_running = [&] { return waitpid(dash, nullptr, WNOHANG) == 0; };
    pty_.type(test::program_path("clipsay") + " --store " + (dir / "store").string() +
              " a a a a\n");
    ASSERT_TRUE(test::poll_until([&] { return pty_.raw() || !dash_running(); }, 20s))
        << dir.read("dash.out");
    ASSERT_TRUE(dash_running()) << dir.read("dash.out");
    std::vector<pid_t> clipsay = children_of(dash);
    ASSERT_EQ(clipsay.size(), 1u);
    // When clipsay is killed with SIGKILL, and dash gets the terminal back before its player
    // gives the terminal's mode back
    ::kill(clipsay[0], SIGKILL);
    EXPECT_TRUE(test::poll_until([&] { return pty_.sane() || !dash_running(); }, 10s));
    std::this_thread::sleep_for(200ms);
    // Then dash is still there, waiting for what is typed, and runs it
    EXPECT_TRUE(dash_running()) << "dash read an end of file: " << dir.read("dash.out");
    pty_.type("echo alive$((40+2))\n");
    EXPECT_TRUE(test::poll_until(
        [&] { return dir.read("dash.out").find("alive42") != std::string::npos; }, 5s))
        << dir.read("dash.out");
    pty_.type("exit\n");
    if (!test::poll_until([&] { return !dash_running(); }, 5s)) {
        ::kill(dash, SIGKILL);
        waitpid(dash, nullptr, 0);
    }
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

}  // namespace
