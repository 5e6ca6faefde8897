// A player started without waiting for it: its end is a descriptor to poll, so a caller that
// serves other input at the same time (the speech-dispatcher module) can stop it at any moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace clipsay {

class PlayerRun {
public:
    PlayerRun() = default;
    ~PlayerRun();
    PlayerRun(PlayerRun&& o) noexcept;
    PlayerRun& operator=(PlayerRun&& o) noexcept;
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

    /// Starts `argv[0]` with `env` in `cwd`, standard input and output /dev/null, standard
    /// error this process's. It ends with this process. False with `error` set when it can't.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& cwd, std::string* error);
    /// Readable once the program has ended; -1 when none runs.
    int end_fd() const { return pidfd_; }
    bool running() const { return pid_ > 0; }
    /// Asks it to end (SIGTERM, on which the players put the hardware back).
    void stop();
    /// Collects its end if it came; true once it ended. `status` is the exit status, or
    /// 128 + the signal that killed it.
    bool reap(int* status = nullptr);
    /// Ends it for sure and collects it: SIGTERM, then SIGKILL after `grace_ms`.
    void finish(int grace_ms);

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

}  // namespace clipsay
