// Shared test helpers: temporary directories, running a program on the virtual clock and
// reading back its trace, and a fresh machine for in-process tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/settings.h"
#include "platform/wiring/computer.h"

namespace test {

/// The timer divisor lptsay programs for an 11025 Hz clip (1193180 / 11025, rounded down),
/// and the rate its timer, and so the DAC on LPT1, then runs at.
inline constexpr unsigned kLptDivisor = 108;
inline constexpr double kLptTimerHz = 1193180.0 / kLptDivisor;

/// A fresh directory below the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    /// Writes `bytes` to `name` (creating directories on the way).
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

struct RunOptions {
    std::vector<std::string> args;
    /// Added to (or replacing) the defaults: CLIPVOICE_AUDIO=none, CLIPVOICE_CLOCK=virtual,
    /// CLIPVOICE_TRACE and CLIPVOICE_STATE inside the directory, PATH and HOME.
    std::map<std::string, std::string> env;
    /// Variables to leave out of the environment (defaults included).
    std::vector<std::string> unset;
    std::string input;  ///< standard input
    bool trace = true;
};

struct RunResult {
    int status = -1;  ///< exit status, or 128 + signal
    std::string out;
    std::string err;
    std::vector<std::string> trace;  ///< the trace's lines
};

/// Runs the program `name` (lptsay, spksay, ...) of this build in `dir` and waits for it.
RunResult run_program(const std::string& name, const TempDir& dir, const RunOptions& options = {});

/// The path of a program of this build.
std::string program_path(const std::string& name);

/// Processes of this build's players whose environment holds `marker`.
std::vector<pid_t> players_with(const std::string& marker);

/// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);

/// Trace lines that start with `prefix`.
std::vector<std::string> lines_starting(const std::vector<std::string>& trace,
                                        const std::string& prefix);

/// Machine settings for in-process tests: no sound, virtual clock, state in `dir`.
pc::Settings quiet_settings(const TempDir& dir);
/// quiet_settings with the trace in `dir`/trace.
pc::Settings traced_settings(const TempDir& dir);

/// The lines of the file `path` (none when it can't be read).
std::vector<std::string> read_lines(const std::filesystem::path& path);

/// The names in the folder `p`, in the order it lists them (none when it can't be read).
std::vector<std::string> entries(const std::filesystem::path& p);

/// The host of an in-process test's machine: the sink and pace the settings ask for, and no
/// terminal, so that a test never takes over the terminal of whoever runs it.
pc::Host quiet_host(const pc::Settings& settings);

/// A powered-on machine made current, for in-process tests.
class MachineFixture {
public:
    explicit MachineFixture(const TempDir& dir);
    MachineFixture(const TempDir& dir, const pc::Settings& settings);
    ~MachineFixture();
    pc::Computer& machine() { return *machine_; }

private:
    std::unique_ptr<pc::Computer> machine_;
    std::unique_ptr<pc::ScopedMachine> scope_;
};

/// While alive, no file this process or its children write may grow past `bytes`: a write
/// there fails as on a full disk (EFBIG, with SIGXFSZ ignored) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

/// A file's bytes as lower-case hex (for readable comparisons).
std::string hex(const std::string& bytes);

}  // namespace test
