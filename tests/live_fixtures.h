// Live sound fixtures: child processes with a deadline, a private headless PulseAudio server
// with a null sink, a recorder of that sink, and WAV reading.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace test {

using Env = std::map<std::string, std::string>;

/// Where a child's standard streams go: a descriptor for input (-1: /dev/null), files for
/// output (empty: /dev/null).
struct Stdio {
    int in = -1;
    std::string out;
    std::string err;
};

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
        pid_ = fork();
        if (pid_ != 0) return;
        // Only async-signal-safe calls from here: the test binary may have threads.
        int in = io.in >= 0 ? io.in : ::open("/dev/null", O_RDONLY);
        int o = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    Child(Child&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
    Child& operator=(Child&& o) noexcept {
        std::swap(pid_, o.pid_);
        std::swap(status_, o.status_);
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
        if (waitpid(pid_, &ws, WNOHANG) != pid_) return true;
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
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

private:
    static int decode(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws); }
    pid_t pid_ = -1;
    std::optional<int> status_;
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

/// A headless PulseAudio server of its own: a null sink as the default, in a private 0700
/// runtime directory, with a low-latency reader on the sink's monitor all along (an idle
/// null sink renders seconds ahead and stalls a new stream otherwise). Stopped by its pid.
class PulseServer {
public:
    PulseServer() {
        std::string daemon = find_on_path("pulseaudio");
        if (daemon.empty()) {
            why_ = "pulseaudio is not installed";
            return;
        }
        dir_ = std::make_unique<TempDir>();
        std::string d = dir_->path().string();
        Env env = client_env();
        env["HOME"] = d;
        env["XDG_RUNTIME_DIR"] = d;
        env["XDG_CONFIG_HOME"] = d;
        server_ =
            Child({daemon, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--load=module-native-protocol-unix socket=" + socket() + " auth-anonymous=1",
                   "--load=module-null-sink sink_name=nullsink rate=44100 channels=2"},
                  env, Stdio{-1, d + "/server.out", d + "/server.log"});
        bool up = poll_until(
            [&] {
                struct stat st {};
                return !server_.running() ||
                       (::stat(socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
            },
            std::chrono::seconds(5));
        if (!up || !server_.running()) {
            why_ = "the PulseAudio server did not start: " + dir_->read("server.log");
            server_ = Child();
            return;
        }
        std::string parec = find_on_path("parec");
        if (!parec.empty())
            reader_ = Child({parec, "-d", "nullsink.monitor", "--latency-msec=10"}, client_env(),
                            Stdio{});
        running_ = true;
    }
    ~PulseServer() {
        stop(reader_);
        stop(server_);
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return running_; }
    /// Why the server is not running.
    const std::string& why() const { return why_; }
    /// The PULSE_SERVER value that reaches it.
    std::string address() const { return "unix:" + socket(); }
    /// What a client needs: PATH and PULSE_SERVER.
    Env client_env() const {
        Env env;
        if (const char* p = std::getenv("PATH")) env["PATH"] = p;
        if (dir_) {
            env["PULSE_SERVER"] = address();
            env["HOME"] = dir_->path().string();
        }
        return env;
    }

private:
    std::string socket() const { return dir_ ? (dir_->path() / "native").string() : ""; }
    static void stop(Child& c) {
        c.signal(SIGTERM);
        c.wait(std::chrono::seconds(5));
    }

    std::unique_ptr<TempDir> dir_;
    Child server_;
    Child reader_;
    bool running_ = false;
    std::string why_;
};

/// Records the null sink's monitor (44100 Hz, 16-bit, mono) into a WAV while it lives.
class SinkRecorder {
public:
    SinkRecorder(const PulseServer& server, std::filesystem::path wav) : wav_(std::move(wav)) {
        std::string parecord = find_on_path("parecord");
        if (parecord.empty()) {
            why_ = "parecord is not installed";
            return;
        }
        child_ = Child({parecord, "-d", "nullsink.monitor", "--latency-msec=10", "--format=s16le",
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

}  // namespace test
