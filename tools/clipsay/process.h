// The host side of a run: stop signals, the private working directory, and the players
// started as processes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/errors.h"

namespace clipsay {

/// From now on SIGINT, SIGTERM and SIGHUP are held back except while this process waits
/// (for a player or for input); then they are remembered and passed to the running player
/// (SIGHUP as SIGTERM, the signal the players put the hardware back on).
void catch_stop_signals();
/// The first stop signal that came, or 0.
int stop_signal();
/// Ends this process by the signal that stopped it, as its caller expects.
[[noreturn]] void die_of(int sig);

/// A private directory (0700) below $TMPDIR or /tmp. A guard process outside this process's
/// group removes it when this process ends in any way, SIGKILL of the whole group included.
class WorkDir {
public:
    WorkDir() = default;
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    /// False with an error added when no directory could be made.
    bool create(tools::Errors* errors);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t guard_ = -1;
    int life_fd_ = -1;
};

/// How a player run ended.
struct Ended {
    bool started = false;
    std::string error;  ///< why it could not be started
    int status = 0;     ///< its exit status
    int signal = 0;     ///< the signal that killed it, or 0
};

/// Runs the program `argv[0]` with `env` in `cwd` and waits for it, passing on stop signals.
/// Its standard input is `in_fd` (-1: /dev/null), its standard output `out_fd`.
Ended run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::filesystem::path& cwd, int in_fd, int out_fd);

/// Starts the program `argv[0]` with `env` in `cwd` without waiting for it: its standard
/// input is `in_fd` (-1: /dev/null), its standard output `out_fd`, its standard error `err_fd`.
/// Stop signals are passed on to it until it is collected. It is sent SIGTERM when this
/// process ends. Its pid, or -1 with `how` saying why it could not be started.
pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& cwd, int in_fd, int out_fd, int err_fd,
                    Ended* how);
/// Waits until one of `pids` (started by start_program) has ended, passing on stop signals
/// meanwhile: which one, and how it ended in `how`.
pid_t wait_program(const std::vector<pid_t>& pids, Ended* how);

/// Collects `pid` (started by start_program) if it has ended: true with how in `how`.
bool poll_program(pid_t pid, Ended* how);
/// Waits for `pid` (started by start_program, and bound to end) and collects it.
void collect_program(pid_t pid, Ended* how);

/// Waits until `fd` can be read; false when a stop signal came first.
bool wait_readable(int fd);

}  // namespace clipsay
