// Live sound fixtures: child processes with a deadline and their resource use, private headless
// sound servers (PulseAudio, and PipeWire with pipewire-pulse) with a null sink, a timed
// capture of that sink's monitor, and WAV reading.
#pragma once

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace test {

using Env = std::map<std::string, std::string>;

/// Where a child's standard streams go: a descriptor for input (-1: /dev/null), files for
/// output (empty: /dev/null), or a descriptor for standard output.
struct Stdio {
    int in = -1;
    std::string out;
    std::string err;
    int out_fd = -1;
};

using SteadyTime = std::chrono::steady_clock::time_point;

/// A process started with fork and exec; killed and reaped if still running when destroyed.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const Env& env, const Stdio& io,
          const std::string& cwd = {}) {
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> envp, args;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_copy = argv;
        for (auto& a : argv_copy) args.push_back(a.data());
        args.push_back(nullptr);
        const char* out = io.out.empty() ? "/dev/null" : io.out.c_str();
        const char* err = io.err.empty() ? "/dev/null" : io.err.c_str();
        const int out_fd = io.out_fd;
        const pid_t parent = getpid();
        started_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ != 0) return;
        // Only async-signal-safe calls from here: the test binary may have threads.
        // Nothing outlives a test program that died: a server it started goes with it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        int in = io.in >= 0 ? io.in : ::open("/dev/null", O_RDONLY);
        int o = out_fd >= 0 ? out_fd : ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        for (int fd : {in, o, e})
            if (fd > 2) ::close(fd);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(Child&& o) noexcept
        : pid_(o.pid_),
          status_(o.status_),
          started_(o.started_),
          ended_(o.ended_),
          usage_(o.usage_) {
        o.pid_ = -1;
    }
    Child& operator=(Child&& o) noexcept {
        std::swap(pid_, o.pid_);
        std::swap(status_, o.status_);
        std::swap(started_, o.started_);
        std::swap(ended_, o.ended_);
        std::swap(usage_, o.usage_);
        return *this;
    }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    void signal(int sig) const {
        if (pid_ > 0 && !status_) kill(pid_, sig);
    }
    /// True while the process has not ended.
    bool running() {
        if (pid_ <= 0 || status_) return false;
        int ws = 0;
        rusage ru{};
        if (wait4(pid_, &ws, WNOHANG, &ru) != pid_) return true;
        ended_ = std::chrono::steady_clock::now();
        usage_ = ru;
        status_ = decode(ws);
        return false;
    }
    /// The exit status (128 + signal when killed by one), or nullopt when the process was
    /// still running after `limit`; it is then killed.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return std::nullopt;
            }
            // Often enough that the end is known to a millisecond.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return status_;
    }

    /// Just before the fork.
    SteadyTime start_time() const { return started_; }
    /// Seconds from the fork to the reaping (once it ended).
    double wall_seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }
    /// User plus system time the process used (once it ended), from wait4.
    double cpu_seconds() const {
        auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return s(usage_.ru_utime) + s(usage_.ru_stime);
    }
    /// Times the process's threads gave up the processor to wait (once it ended).
    long waits() const { return usage_.ru_nvcsw; }

private:
    static int decode(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws); }
    pid_t pid_ = -1;
    std::optional<int> status_;
    SteadyTime started_{};
    SteadyTime ended_{};
    rusage usage_{};
};

/// Polls `ready` until it holds or `limit` passed.
template <class F>
bool poll_until(F ready, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// The first `name` found on PATH, or empty.
inline std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= p.size();) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string cand = p.substr(start, end - start) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0) return cand;
        start = end + 1;
    }
    return {};
}

/// The sanitizer runtimes this test program was built with, as an LD_PRELOAD value (empty in
/// a plain build). The programs of the build start with them; a tool started to compare with
/// them gets them too, so that both pay the same start-up.
inline std::string sanitizer_preload() {
    std::string libs;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            auto* out = static_cast<std::string*>(data);
            if (name.find("/libasan.so") != std::string::npos ||
                name.find("/libubsan.so") != std::string::npos)
                *out += (out->empty() ? "" : ":") + name;
            return 0;
        },
        &libs);
    return libs;
}

/// A WAV file's first channel as signed 16-bit frames.
struct Wav {
    int rate_hz = 0;
    std::vector<int16_t> frames;
};

inline std::optional<Wav> read_wav(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    Wav w;
    w.rate_hz = info.samplerate;
    std::vector<int16_t> all(static_cast<size_t>(info.frames) * info.channels);
    sf_count_t got = sf_readf_short(f, all.data(), info.frames);
    sf_close(f);
    for (sf_count_t i = 0; i < got; ++i) w.frames.push_back(all[i * info.channels]);
    return w;
}

/// The sound servers the live tests play into; both answer the PulseAudio protocol.
enum class ServerKind { pulseaudio, pipewire };

inline const char* server_name(ServerKind kind) {
    return kind == ServerKind::pulseaudio ? "PulseAudio" : "PipeWire";
}

/// A headless sound server of its own, in a private 0700 runtime directory, with a null sink
/// "nullsink" as the default and a low-latency reader on the sink's monitor all along (an
/// idle null sink renders seconds ahead and stalls a new stream otherwise).
///   PulseAudio: one daemon with the native protocol on a socket of ours.
///   PipeWire: a session bus, pipewire, wireplumber and pipewire-pulse, the null sink loaded
///   through pactl as a desktop would.
/// The PulseAudio null sink does not rewind: a rewound sink's monitor has already given what
/// the new stream's start is rendered over, and loses it.
/// Every process is started here and stopped by its pid, the last started first.
class SoundServer {
public:
    explicit SoundServer(ServerKind kind) : kind_(kind) {
        dir_ = std::make_unique<TempDir>();
        bool up = kind == ServerKind::pulseaudio ? start_pulseaudio() : start_pipewire();
        if (!up) {
            stop_all();
            return;
        }
        reader_ =
            Child({tool("parec"), "-d", monitor(), "--latency-msec=10"}, client_env(), Stdio{});
        running_ = true;
    }
    ~SoundServer() {
        stop(reader_);
        stop_all();
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    ServerKind kind() const { return kind_; }
    bool running() const { return running_; }
    /// Why the server is not running.
    const std::string& why() const { return why_; }
    /// The PULSE_SERVER value that reaches it.
    std::string address() const { return "unix:" + socket(); }
    std::string sink() const { return "nullsink"; }
    std::string monitor() const { return sink() + ".monitor"; }
    /// What a client needs: PATH, HOME and PULSE_SERVER.
    Env client_env() const {
        Env env;
        if (const char* p = std::getenv("PATH")) env["PATH"] = p;
        env["PULSE_SERVER"] = address();
        env["HOME"] = dir_->path().string();
        return env;
    }

private:
    /// The tool's path; empty, with the reason kept, when it is not installed.
    std::string tool(const std::string& name) {
        std::string path = find_on_path(name);
        if (path.empty() && why_.empty())
            why_ = name + " is not installed (scripts/deps.sh installs what the tests need)";
        return path;
    }
    std::string path(const std::string& name) const { return (dir_->path() / name).string(); }
    std::string socket() const {
        return path(kind_ == ServerKind::pulseaudio ? "native" : "pulse/native");
    }
    Env server_env() const {
        Env env;
        if (const char* p = std::getenv("PATH")) env["PATH"] = p;
        const std::string d = dir_->path().string();
        env["HOME"] = d;
        env["XDG_RUNTIME_DIR"] = d;
        env["XDG_CONFIG_HOME"] = d + "/config";
        env["XDG_STATE_HOME"] = d + "/state";
        env["XDG_DATA_HOME"] = d + "/data";
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path("bus");
        return env;
    }

    /// Starts a daemon and waits for its socket; false (with the reason) when it ends first
    /// or the socket never comes.
    bool start_daemon(const std::vector<std::string>& argv, const std::string& sock) {
        const std::string name = std::filesystem::path(argv[0]).filename();
        const std::string log = path(name + ".log");
        daemons_.emplace_back(argv, server_env(), Stdio{-1, log, log});
        Child& c = daemons_.back();
        bool up = poll_until(
            [&] {
                struct stat st {};
                return !c.running() || (::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
            },
            std::chrono::seconds(10));
        if (up && c.running()) return true;
        why_ = name + " did not start: " + dir_->read(name + ".log");
        return false;
    }

    /// Runs a client tool to its end, again while it fails for up to 10 s (the session
    /// manager may not be ready yet); false, with the reason, unless it succeeded.
    bool run_client(const std::vector<std::string>& argv) {
        const std::string log = path("client.log");
        const bool done = poll_until(
            [&] {
                Child c(argv, client_env(), Stdio{-1, log, log});
                return c.wait(std::chrono::seconds(10)) == std::optional<int>(0);
            },
            std::chrono::seconds(10));
        if (!done) why_ = argv[0] + " " + argv[1] + " failed: " + dir_->read("client.log");
        return done;
    }

    bool start_pulseaudio() {
        std::string daemon = tool("pulseaudio");
        if (tool("parec").empty() || daemon.empty()) return false;
        return start_daemon(
            {daemon, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-native-protocol-unix socket=" + socket() + " auth-anonymous=1",
             "--load=module-null-sink sink_name=" + sink() + " rate=44100 channels=2 norewinds=1"},
            socket());
    }

    bool start_pipewire() {
        std::string bus = tool("dbus-daemon"), pipewire = tool("pipewire"),
                    session = tool("wireplumber"), pulse = tool("pipewire-pulse"),
                    pactl = tool("pactl");
        if (tool("parec").empty() || !why_.empty()) return false;
        return start_daemon({bus, "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + path("bus")},
                            path("bus")) &&
               start_daemon({pipewire}, path("pipewire-0")) &&
               start_daemon({session}, path("pipewire-0")) && start_daemon({pulse}, socket()) &&
               run_client({pactl, "load-module", "module-null-sink", "sink_name=" + sink()}) &&
               run_client({pactl, "set-default-sink", sink()});
    }

    static void stop(Child& c) {
        c.signal(SIGTERM);
        c.wait(std::chrono::seconds(5));
    }
    void stop_all() {
        for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) stop(*it);
        daemons_.clear();
    }

    ServerKind kind_;
    std::unique_ptr<TempDir> dir_;
    std::vector<Child> daemons_;
    Child reader_;
    bool running_ = false;
    std::string why_;
};

/// The PulseAudio one.
class PulseServer : public SoundServer {
public:
    PulseServer() : SoundServer(ServerKind::pulseaudio) {}
};

/// Records the null sink's monitor (44100 Hz, 16-bit, mono) into a WAV while it lives.
class SinkRecorder {
public:
    SinkRecorder(const SoundServer& server, std::filesystem::path wav) : wav_(std::move(wav)) {
        std::string parecord = find_on_path("parecord");
        if (parecord.empty()) {
            why_ = "parecord is not installed";
            return;
        }
        child_ = Child({parecord, "-d", server.monitor(), "--latency-msec=10", "--format=s16le",
                        "--rate=44100", "--channels=1", "--file-format=wav", wav_.string()},
                       server.client_env(), Stdio{});
        // Recording has begun once sound (silence, at first) arrives behind the header.
        if (!poll_until(
                [&] {
                    std::error_code ec;
                    auto size = std::filesystem::file_size(wav_, ec);
                    return !child_.running() || (!ec && size > 4096);
                },
                std::chrono::seconds(5)) ||
            !child_.running())
            why_ = "parecord did not record";
    }
    /// Empty when the recorder runs.
    const std::string& why() const { return why_; }
    /// Lets the monitor catch up with what was played, stops the recorder (SIGTERM completes
    /// the WAV) and reads the recording.
    std::optional<Wav> stop() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        child_.signal(SIGTERM);
        if (!child_.wait(std::chrono::seconds(5))) return std::nullopt;
        return read_wav(wav_);
    }

private:
    std::filesystem::path wav_;
    Child child_;
    std::string why_;
};

/// What the sink's monitor gave (44100 Hz, 16-bit, mono), and when: frame k sounded at
/// `start` + k / rate_hz, `start` being the earliest the frames' arrivals allow.
struct Capture {
    int rate_hz = 44100;
    std::vector<int16_t> frames;
    SteadyTime start{};

    SteadyTime time_of(size_t frame) const {
        return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(frame) / rate_hz));
    }
};

/// Records the null sink's monitor through a pipe from parec while it lives, stamping each
/// arrival with the host's monotonic clock.
class MonitorCapture {
public:
    explicit MonitorCapture(const SoundServer& server) {
        std::string parec = find_on_path("parec");
        int fds[2];
        if (parec.empty() || pipe2(fds, O_CLOEXEC) != 0) {
            why_ = "parec is not installed";
            return;
        }
        fd_ = fds[0];
        child_ = Child({parec, "-d", server.monitor(), "--raw", "--latency-msec=10",
                        "--format=s16le", "--rate=44100", "--channels=1"},
                       server.client_env(), Stdio{-1, {}, {}, fds[1]});
        ::close(fds[1]);
        reader_ = std::thread([this] { read_all(); });
        // Recording has begun once sound (silence, at first) arrives.
        if (!poll_until(
                [&] {
                    std::lock_guard lock(mutex_);
                    return done_ || capture_.frames.size() >= 441;
                },
                std::chrono::seconds(5)) ||
            !child_.running())
            why_ = "parec did not record";
    }
    ~MonitorCapture() { finish(); }
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    /// Empty when the capture runs.
    const std::string& why() const { return why_; }
    /// Lets the monitor catch up with what was played, then ends the capture.
    Capture stop(std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
        std::this_thread::sleep_for(settle);
        finish();
        return capture_;
    }

private:
    void read_all() {
        char buf[4096];
        std::string pending;
        for (;;) {
            ssize_t got = ::read(fd_, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            const auto now = std::chrono::steady_clock::now();
            pending.append(buf, static_cast<size_t>(got));
            std::lock_guard lock(mutex_);
            size_t whole = pending.size() / 2;
            for (size_t k = 0; k < whole; ++k)
                capture_.frames.push_back(
                    static_cast<int16_t>(static_cast<uint8_t>(pending[2 * k]) |
                                         static_cast<uint8_t>(pending[2 * k + 1]) << 8));
            pending.erase(0, 2 * whole);
            // A frame can't have arrived before it sounded: the earliest bound over all
            // arrivals is the one least delayed by the host.
            const auto start =
                now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(
                              static_cast<double>(capture_.frames.size()) / capture_.rate_hz));
            if (!have_start_ || start < capture_.start) capture_.start = start;
            have_start_ = true;
        }
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    void finish() {
        if (child_.started()) {
            child_.signal(SIGTERM);
            child_.wait(std::chrono::seconds(5));
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    Child child_;
    std::thread reader_;
    std::mutex mutex_;
    Capture capture_;
    bool have_start_ = false;
    bool done_ = false;
    std::string why_;
};

}  // namespace test
