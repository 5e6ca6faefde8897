#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

namespace clipsay {
namespace fs = std::filesystem;
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_signal = 0;
// The players running: stop signals are passed on to each.
constexpr size_t kMaxChildren = 256;
volatile pid_t g_children[kMaxChildren] = {};
sigset_t g_waiting_mask;  // the mask while waiting: stop signals and SIGCHLD let through
// What the signals did when this process started, for the players.
struct sigaction g_started_with[4];
constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_stop(int sig) {
    if (g_signal == 0) g_signal = sig;
    for (size_t i = 0; i < kMaxChildren; ++i) {
        pid_t child = g_children[i];
        if (child > 0) kill(child, sig == SIGHUP ? SIGTERM : sig);
    }
}

void on_child(int) {}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The guard: made a group of its own before the directory exists, so a kill of the caller's
// group that comes before the directory was made leaves nothing, and one after leaves the
// guard to remove it.
[[noreturn]] void guard(int report_fd, int life_fd) {
    setpgid(0, 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) signal(sig, SIG_IGN);
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    std::string templ = base + "/clipsay-XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::string msg = "!" + base + ": " + std::strerror(errno);
        write_all(report_fd, msg.data(), msg.size());
        _exit(1);
    }
    write_all(report_fd, templ.data(), templ.size());
    ::close(report_fd);
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    if (null > 2) ::close(null);
    close_range(3, static_cast<unsigned>(life_fd) - 1, 0);
    close_range(static_cast<unsigned>(life_fd) + 1, ~0U, 0);
    for (char b;;) {
        ssize_t r = ::read(life_fd, &b, 1);
        if (r == 0 || (r < 0 && errno != EINTR)) break;
    }
    // A player killed with its caller may still be closing its files for a moment.
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        fs::remove_all(templ, ec);
        if (!fs::exists(templ, ec)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    _exit(0);
}

}  // namespace

void catch_stop_signals() {
    for (size_t i = 0; i < std::size(kPassedOn); ++i)
        sigaction(kPassedOn[i], nullptr, &g_started_with[i]);
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : kStopSignals) sigaddset(&stop, sig);
    sigaddset(&stop, SIGCHLD);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &stop, &old);
    g_waiting_mask = old;
    for (int sig : kStopSignals) sigdelset(&g_waiting_mask, sig);
    sigdelset(&g_waiting_mask, SIGCHLD);

    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigfillset(&sa.sa_mask);
    for (int sig : kStopSignals) {
        // A job started with a signal ignored (nohup, a background job) keeps it so.
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
    }
    sa.sa_handler = on_child;
    sa.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
    // A reader of standard output that went away is a write error, not a death.
    signal(SIGPIPE, SIG_IGN);
}

int stop_signal() {
    // One that came while held back, outside a wait, counts as well.
    if (g_signal == 0) {
        sigset_t pending;
        sigpending(&pending);
        for (int sig : kStopSignals) {
            struct sigaction now {};
            sigaction(sig, nullptr, &now);
            if (now.sa_handler != SIG_IGN && sigismember(&pending, sig) == 1) {
                g_signal = sig;
                break;
            }
        }
    }
    return g_signal;
}

void die_of(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

WorkDir::~WorkDir() {
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    if (life_fd_ >= 0) ::close(life_fd_);
    if (guard_ > 0) {
        while (waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool WorkDir::create(tools::Errors* errors) {
    int report[2], life[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        errors->push_back(std::string("pipe: ") + std::strerror(errno));
        return false;
    }
    if (pipe2(life, O_CLOEXEC) != 0) {
        errors->push_back(std::string("pipe: ") + std::strerror(errno));
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        errors->push_back(std::string("fork: ") + std::strerror(errno));
        for (int fd : {report[0], report[1], life[0], life[1]}) ::close(fd);
        return false;
    }
    if (pid == 0) {
        ::close(report[0]);
        ::close(life[1]);
        guard(report[1], life[0]);
    }
    guard_ = pid;
    ::close(report[1]);
    ::close(life[0]);
    life_fd_ = life[1];
    std::string got;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(report[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(report[0]);
    if (got.empty() || got[0] == '!') {
        errors->push_back(got.empty() ? "no temporary directory" : got.substr(1));
        return false;
    }
    path_ = got;
    return true;
}

pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const fs::path& cwd, int in_fd, int out_fd, int err_fd, Ended* how) {
    *how = Ended{};
    size_t slot = 0;
    while (slot < kMaxChildren && g_children[slot] != 0) ++slot;
    if (slot == kMaxChildren) {
        how->error = std::strerror(EAGAIN);
        return -1;
    }
    std::vector<char*> args, envp;
    std::vector<std::string> a = argv, v = env;
    for (auto& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    for (auto& s : v) envp.push_back(s.data());
    envp.push_back(nullptr);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int failed[2];
    if (null < 0 || pipe2(failed, O_CLOEXEC) != 0) {
        how->error = std::strerror(errno);
        if (null >= 0) ::close(null);
        return -1;
    }
    pid_t parent = getpid();
    // vfork: a copy of the caller's page tables (the module holds its lexicons) is not made
    // for each player only to be thrown away by the exec, nor are the caller's next writes
    // faulted in again. The child shares the caller's memory until it execs, so no handler
    // of the caller's may run in it: every signal is held until its handlers are reset.
    sigset_t all, held;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &held);
    pid_t pid = vfork();
    if (pid == 0) {
        // Only what is safe between vfork and exec: no allocation, no return.
        for (size_t i = 0; i < std::size(kPassedOn); ++i)
            sigaction(kPassedOn[i], &g_started_with[i], nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &dfl, nullptr);
        sigprocmask(SIG_SETMASK, &g_waiting_mask, nullptr);
        // The player goes when this process does, also when it is killed outright.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int err = 0;
        if (getppid() != parent) _exit(127);
        if (chdir(cwd.c_str()) != 0) {
            err = errno;
        } else {
            dup2(in_fd >= 0 ? in_fd : null, 0);
            if (out_fd != 1) dup2(out_fd, 1);
            if (err_fd != 2) dup2(err_fd, 2);
            execve(args[0], args.data(), envp.data());
            err = errno;
        }
        write_all(failed[1], reinterpret_cast<const char*>(&err), sizeof err);
        _exit(127);
    }
    int vfork_errno = errno;
    sigprocmask(SIG_SETMASK, &held, nullptr);
    errno = vfork_errno;
    ::close(null);
    ::close(failed[1]);
    if (pid < 0) {
        how->error = std::strerror(errno);
        ::close(failed[0]);
        return -1;
    }
    g_children[slot] = pid;
    // A stop signal that came before the player existed is passed on now.
    if (g_signal) kill(pid, g_signal == SIGHUP ? SIGTERM : g_signal);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(failed[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(failed[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        // It never ran: collected here, and known to the caller by its error.
        Ended ignored;
        collect_program(pid, &ignored);
        how->error = std::strerror(err);
        return -1;
    }
    how->started = true;
    return pid;
}

namespace {

// How a child that ended as `ws` (or, `r` < 0, is gone already) ended; its slot freed.
void collected(pid_t pid, pid_t r, int ws, Ended* how) {
    for (size_t i = 0; i < kMaxChildren; ++i)
        if (g_children[i] == pid) g_children[i] = 0;
    *how = Ended{};
    how->started = true;
    if (r == pid && WIFEXITED(ws)) how->status = WEXITSTATUS(ws);
    if (r == pid && WIFSIGNALED(ws)) how->signal = WTERMSIG(ws);
    if (r < 0) how->status = 127;
}

}  // namespace

bool poll_program(pid_t pid, Ended* how) {
    int ws = 0;
    pid_t r = waitpid(pid, &ws, WNOHANG);
    if (r != pid && !(r < 0 && errno == ECHILD)) return false;
    collected(pid, r, ws, how);
    return true;
}

void collect_program(pid_t pid, Ended* how) {
    int ws = 0;
    pid_t r;
    while ((r = waitpid(pid, &ws, 0)) < 0 && errno == EINTR) {
    }
    collected(pid, r, ws, how);
}

pid_t wait_program(const std::vector<pid_t>& pids, Ended* how) {
    for (;;) {
        for (pid_t pid : pids)
            if (poll_program(pid, how)) return pid;
        sigsuspend(&g_waiting_mask);
    }
}

Ended run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const fs::path& cwd, int in_fd, int out_fd) {
    Ended e;
    pid_t pid = start_program(argv, env, cwd, in_fd, out_fd, 2, &e);
    if (pid > 0) wait_program({pid}, &e);
    return e;
}

bool wait_readable(int fd) {
    for (;;) {
        if (g_signal) return false;
        struct pollfd p {
            fd, POLLIN, 0
        };
        int r = ppoll(&p, 1, nullptr, &g_waiting_mask);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the read will tell
    }
}

}  // namespace clipsay
