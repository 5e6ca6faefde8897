// A play-list run through a player, the one way clipsay's speaker and the speech-dispatcher
// module do it: the run's folder made (the play-list, the fallback clip linked in), the
// player's environment, and the player started without waiting for it, its end a
// descriptor to poll so a caller serving other input can stop it at any moment.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace clipsay {

/// The play-list's name in the run's folder, where the players look for it.
inline constexpr char kPlaylistName[] = "qdxtemp.tmp";

/// `base` with the variables of `set` set to theirs (any they had before dropped).
std::vector<std::string> player_env(const std::vector<std::string>& base,
                                    const std::vector<std::pair<std::string, std::string>>& set);

/// A run's folder made ready: `dir` made, `list` written as its play-list and `fallback`
/// (if not empty) linked in as NOYIN.YIN, the clip the players say for a missing one. False
/// with an error added when it can't be.
bool prepare_run(const std::filesystem::path& dir, const std::string& list,
                 const std::filesystem::path& fallback, tools::Errors* errors);

/// "lptsay ended with exit status 3", "... was killed by signal 9", "can't start ...".
std::string describe(const Ended& e, const std::string& name);

class PlayerRun {
public:
    PlayerRun() = default;
    ~PlayerRun();
    PlayerRun(PlayerRun&& o) noexcept;
    PlayerRun& operator=(PlayerRun&& o) noexcept;
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

    /// Starts `argv[0]` with `env` in `cwd`, standard input /dev/null, standard output
    /// `out_fd` (-1: /dev/null), standard error this process's. It ends with this process
    /// (sent SIGTERM). False with an error added when it can't.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& cwd, tools::Errors* errors, int out_fd = -1);
    /// Readable once the program has ended; -1 when none runs.
    int end_fd() const { return pidfd_; }
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    /// Asks it to end (SIGTERM, on which the players put the hardware back), held or not.
    void stop();
    /// Collects its end if it came; true once it ended, with how in `how`.
    bool reap(Ended* how = nullptr);
    /// Ends it for sure and collects it: SIGTERM, then SIGKILL after `grace_ms`.
    void finish(int grace_ms);

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

/// What a run of a play-list is: its folder's contents and its player.
struct PlayJob {
    std::filesystem::path dir;
    std::string list;
    std::filesystem::path fallback;
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

/// prepare_run, then the player started in the folder.
bool start_play(const PlayJob& job, PlayerRun* run, tools::Errors* errors);

}  // namespace clipsay
