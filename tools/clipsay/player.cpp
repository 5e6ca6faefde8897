/*
 * Sets up a run's folder, starts the player in it and follows the process until its end is
 * collected. The folder must be ready before the start, as the player runs with it as working
 * directory. While pid_ is above 0 a child is still to be collected; collecting it resets pid_, so
 * a later stop can't hit a reused process number.
 */
#include "player.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace clipsay {
namespace fs = std::filesystem;

std::vector<std::string> player_env(const std::vector<std::string>& base,
                                    const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (const auto& e : base) {
        // The '=' must follow the name at once: setting PATH drops "PATH=/bin" but keeps
        // "PATHEXT=x".
        bool replaced = false;
        for (const auto& [name, value] : set)
            replaced = replaced || (e.size() > name.size() && e[name.size()] == '=' &&
                                    e.compare(0, name.size(), name) == 0);
        if (!replaced) env.push_back(e);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

bool prepare_run(const fs::path& dir, const std::string& list, const fs::path& fallback,
                 tools::Errors* errors) {
    std::error_code ec;
    // Makes the last level only, so the parent must exist; a failure here shows when the play-list
    // can't be written.
    fs::create_directory(dir, ec);
    if (!fallback.empty() && !fs::exists(dir / "NOYIN.YIN", ec)) {
        // A hard link copies no data but can't cross file systems, hence the copy.
        fs::create_hard_link(fallback, dir / "NOYIN.YIN", ec);
        if (ec) fs::copy_file(fallback, dir / "NOYIN.YIN", ec);
    }
    std::ofstream f(dir / kPlaylistName, std::ios::binary | std::ios::trunc);
    f << list;
    // Flushed before the check, so that a full disk is noticed here and not after the player has
    // started.
    if (!f.flush()) {
        errors->push_back((dir / kPlaylistName).string() + ": can't be written");
        return false;
    }
    return true;
}

std::string describe(const Ended& e, const std::string& name) {
    if (!e.started) return "can't start " + name + ": " + e.error;
    if (e.signal) return name + " was killed by signal " + std::to_string(e.signal);
    return name + " ended with exit status " + std::to_string(e.status);
}

PlayerRun::~PlayerRun() {
    finish(1000);
}

PlayerRun::PlayerRun(PlayerRun&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), pidfd_(std::exchange(o.pidfd_, -1)) {}

PlayerRun& PlayerRun::operator=(PlayerRun&& o) noexcept {
    if (this != &o) {
        // The run held until now is ended first, or its child would be left uncollected.
        finish(1000);
        pid_ = std::exchange(o.pid_, -1);
        pidfd_ = std::exchange(o.pidfd_, -1);
    }
    return *this;
}

// Call it with no run held: the old pid and descriptor are overwritten.
bool PlayerRun::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const fs::path& cwd, tools::Errors* errors, int out_fd) {
    int null = out_fd >= 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Ended how;
    pid_t pid = start_program(argv, env, cwd, -1, out_fd >= 0 ? out_fd : null, 2, &how);
    if (null >= 0) ::close(null);
    if (pid < 0) {
        errors->push_back(how.error);
        return false;
    }
    pid_ = pid;
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return true;
}

void PlayerRun::stop() {
    // kill with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // A held player would keep the signal pending until it went on.
    kill(pid_, SIGCONT);
}

// Doesn't wait. With nothing running it returns true and leaves `how` untouched.
bool PlayerRun::reap(Ended* how) {
    if (pid_ <= 0) return true;
    Ended e;
    if (!poll_program(pid_, &e)) return false;
    if (how) *how = e;
    pid_ = -1;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    return true;
}

void PlayerRun::finish(int grace_ms) {
    if (pid_ <= 0) return;
    if (reap()) return;
    stop();
    if (pidfd_ >= 0) {
        struct pollfd p {
            pidfd_, POLLIN, 0
        };
        // An interrupted wait starts again with the full grace time.
        while (poll(&p, 1, grace_ms) < 0 && errno == EINTR) {
        }
    }
    if (!reap()) {
        // SIGKILL can't be caught and also ends a held process, so the blocking collect that
        // follows returns.
        kill(pid_, SIGKILL);
        Ended ignored;
        collect_program(pid_, &ignored);
        pid_ = -1;
        if (pidfd_ >= 0) ::close(pidfd_);
        pidfd_ = -1;
    }
}

bool start_play(const PlayJob& job, PlayerRun* run, tools::Errors* errors) {
    return prepare_run(job.dir, job.list, job.fallback, errors) &&
           run->start(job.argv, job.env, job.dir, errors);
}

}  // namespace clipsay
