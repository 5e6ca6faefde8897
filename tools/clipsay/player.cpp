#include "player.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace clipsay {

PlayerRun::~PlayerRun() { finish(1000); }

PlayerRun::PlayerRun(PlayerRun&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), pidfd_(std::exchange(o.pidfd_, -1)) {}

PlayerRun& PlayerRun::operator=(PlayerRun&& o) noexcept {
    if (this != &o) {
        finish(1000);
        pid_ = std::exchange(o.pid_, -1);
        pidfd_ = std::exchange(o.pidfd_, -1);
    }
    return *this;
}

bool PlayerRun::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::filesystem::path& cwd, std::string* error) {
    std::vector<std::string> a = argv, v = env;
    std::vector<char*> args, envp;
    for (auto& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    for (auto& s : v) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string dir = cwd.string();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int failed[2];
    if (null < 0 || pipe2(failed, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        if (null >= 0) ::close(null);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only what is safe between fork and exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int err = 0;
        if (getppid() != parent) _exit(127);
        if (chdir(dir.c_str()) != 0) {
            err = errno;
        } else {
            dup2(null, 0);
            dup2(null, 1);
            execve(args[0], args.data(), envp.data());
            err = errno;
        }
        ssize_t w = ::write(failed[1], &err, sizeof err);
        (void)w;
        _exit(127);
    }
    ::close(null);
    ::close(failed[1]);
    if (pid < 0) {
        *error = std::strerror(errno);
        ::close(failed[0]);
        return false;
    }
    int err = 0;
    ssize_t n;
    do {
        n = ::read(failed[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(failed[0]);
    pid_ = pid;
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (n == static_cast<ssize_t>(sizeof err)) {
        *error = std::strerror(err);
        reap();
        finish(0);
        return false;
    }
    return true;
}

void PlayerRun::stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
}

bool PlayerRun::reap(int* status) {
    if (pid_ <= 0) return true;
    int ws = 0;
    pid_t r = waitpid(pid_, &ws, WNOHANG);
    if (r == 0) return false;
    if (r == pid_ && status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    pid_ = -1;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    return true;
}

void PlayerRun::finish(int grace_ms) {
    if (pid_ <= 0) return;
    if (reap()) return;
    kill(pid_, SIGTERM);
    if (pidfd_ >= 0) {
        struct pollfd p {
            pidfd_, POLLIN, 0
        };
        while (poll(&p, 1, grace_ms) < 0 && errno == EINTR) {
        }
    }
    if (!reap()) {
        kill(pid_, SIGKILL);
        int ws;
        while (waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (pidfd_ >= 0) ::close(pidfd_);
        pidfd_ = -1;
    }
}

}  // namespace clipsay
