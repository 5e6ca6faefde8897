// A speech-dispatcher of the caller's own (its own configuration, runtime and temporary
// directories) with this build's sd_clipvoice and speech-dispatcher's espeak-ng module, for
// the tests and the benchmark.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "support.h"

namespace test {

// Starts a private speech-dispatcher under a temporary directory and runs clients against it. The
// constructor does the whole start: it checks what is installed, writes the configuration,
// launches the server and waits for its socket. A constructor that gives up leaves the reason in
// why() and running() false, so callers check running() before using the clients. Server and
// clients meet through one socket path inside the directory, which also holds the logs and the
// clients' output.
inline const char kPython[] = "/usr/bin/python3";
inline const std::filesystem::path kEspeakConf = "/etc/speech-dispatcher/modules/espeak-ng.conf";

/// A module more for the server: its name, its program and its configuration file.
struct ExtraModule {
    std::string name;
    std::string program;
    std::string conf;
};

/// A speech-dispatcher of its own with the clipvoice module (server audio, or the player
/// live) and the espeak-ng one, and any `extra`, talking to `pulse`.
class SpeechDispatcher {
public:
    SpeechDispatcher(const PulseServer& pulse, bool player_audio,
                     const std::vector<ExtraModule>& extra = {}) {
        std::string daemon = find_on_path("speech-dispatcher");
        if (daemon.empty() || find_on_path("spd-say").empty() ||
            !std::filesystem::exists("/usr/lib/speech-dispatcher-modules/sd_espeak-ng") ||
            !std::filesystem::exists(kPython)) {
            why_ = "speech-dispatcher, its espeak-ng module or python3 is not installed";
            return;
        }
        std::filesystem::path d = dir_.path();
        for (const char* sub : {"conf", "run", "tmp", "log"})
            std::filesystem::create_directories(d / sub);
        // The runtime directory specification wants XDG_RUNTIME_DIR to be accessible to its owner
        // only.
        std::filesystem::permissions(d / "run", std::filesystem::perms::owner_all);
        std::ifstream in(std::filesystem::path(CLIPVOICE_BUILD_DIR) /
                         "share/clipvoice/speech-dispatcher/modules/clipvoice.conf");
        std::ostringstream conf;
        conf << in.rdbuf();
        std::string module_conf = conf.str();
        // Added after the shipped text, so the rest of the module's configuration is used as
        // built.
        if (player_audio) module_conf += "\nClipvoiceAudio \"player\"\n";
        dir_.write("clipvoice.conf", module_conf);
        // One AddModule line for each extra, placed ahead of the two standard ones: {"x", "/p/x",
        // "/p/x.conf"} becomes AddModule "x" "/p/x" "/p/x.conf". The values are not escaped, so
        // they must not contain a double quote.
        std::string more;
        for (const auto& m : extra)
            more += "AddModule \"" + m.name + "\" \"" + m.program + "\" \"" + m.conf + "\"\n";
        // clipvoice is given by its full path, so that this build's program runs and not an
        // installed one; the espeak-ng program is a bare name, which the server looks up in its
        // own module directory.
        dir_.write("conf/speechd.conf",
                   more + "AddModule \"clipvoice\" \"" + program_path("sd_clipvoice") + "\" \"" +
                       (d / "clipvoice.conf").string() + "\"\n" +
                       "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"" + kEspeakConf.string() +
                       "\"\nDefaultModule clipvoice\nAudioOutputMethod \"pulse\"\n"
                       "LogLevel 3\nLogDir \"" +
                       (d / "log").string() + "\"\n");
        // Starts from the sound server's client variables; the assignments below replace any of
        // the same name.
        env_ = pulse.client_env();
        env_["HOME"] = d.string();
        env_["XDG_RUNTIME_DIR"] = (d / "run").string();
        env_["XDG_CONFIG_HOME"] = (d / "conf").string();
        env_["TMPDIR"] = tmp().string();
        env_["CLIPVOICE_STATE"] = (d / "state").string();
        if (const char* p = std::getenv("PATH")) env_["PATH"] = p;
        // -s keeps the server in the foreground, so the child's pid is the server's own and
        // module() can search its children. -t 0 turns off the exit after a time without clients.
        server_ = Child({daemon, "-s", "-t", "0", "-C", (d / "conf").string(), "-c", "unix_socket",
                         "-S", socket(), "-P", (d / "pid").string(), "-L", (d / "log").string()},
                        env_, Stdio{-1, (d / "server.out").string(), (d / "server.err").string()});
        // Polling also ends when the server has died, so a bad start is reported at once instead
        // of after ten seconds. That is why running() is asked again below.
        bool up = poll_until(
            [&] {
                struct stat st {};
                return !server_.running() ||
                       (::stat(socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
            },
            std::chrono::seconds(10));
        if (!up || !server_.running()) {
            why_ = "speech-dispatcher did not start: " + dir_.read("server.err") + log();
            return;
        }
        running_ = true;
    }
    ~SpeechDispatcher() { stop(); }
    void stop() {
        server_.signal(SIGTERM);
        server_.wait(std::chrono::seconds(10));
    }
    // Tells whether the start succeeded; stop() does not reset it.
    bool running() const { return running_; }
    pid_t pid() const { return server_.pid(); }
    /// The server's module process started from the program `name`, or -1.
    pid_t module(const std::string& name) const {
        for (pid_t kid : children_of(server_.pid())) {
            std::error_code ec;
            // With an error code, a child that has just exited gives an empty path, which matches
            // no program name, instead of throwing.
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(kid) + "/exe", ec);
            if (exe.filename() == name) return kid;
        }
        return -1;
    }
    /// The server's module process started from the program at `path`, or -1.
    pid_t module_at(const std::filesystem::path& path) const {
        for (pid_t kid : children_of(server_.pid())) {
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(kid) + "/exe", ec);
            // Compares the files themselves, not the spelling of their paths, so a path through a
            // symbolic link still matches.
            if (!ec && std::filesystem::equivalent(exe, path, ec)) return kid;
        }
        return -1;
    }
    const std::string& why() const { return why_; }
    std::filesystem::path tmp() const { return dir_.path() / "tmp"; }
    std::string log() const {
        return dir_.read("log/speech-dispatcher.log") + dir_.read("log/clipvoice.log");
    }
    // Built from nothing rather than from env_, so clients reach the server only through
    // SPEECHD_ADDRESS and don't get the sound server's variables.
    Env client_env() const {
        Env env;
        if (const char* p = std::getenv("PATH")) env["PATH"] = p;
        env["HOME"] = dir_.path().string();
        env["SPEECHD_ADDRESS"] = "unix_socket:" + socket();
        return env;
    }
    /// Runs spd-say with `args` and waits for it.
    std::optional<int> say(const std::vector<std::string>& args) {
        std::vector<std::string> argv{find_on_path("spd-say")};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c(argv, client_env(), Stdio{});
        return c.wait(std::chrono::seconds(60));
    }
    /// Runs the python client script `script` with `args`; its standard output.
    std::string python(const std::string& script, const std::vector<std::string>& args) {
        // Each call overwrites the same script and output files, so calls on one fixture must not
        // overlap.
        dir_.write("client.py", script);
        std::vector<std::string> argv{kPython, (dir_ / "client.py").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c(argv, client_env(),
                Stdio{-1, (dir_ / "client.out").string(), (dir_ / "client.err").string()});
        // A missing exit status also compares unequal to 0 and is reported as a failure. The error
        // text takes the place of the output, so a caller's comparison shows it.
        if (c.wait(std::chrono::seconds(120)) != 0)
            return "client failed: " + dir_.read("client.err");
        return dir_.read("client.out");
    }

private:
    // Linux limits a Unix socket path to 108 bytes, so the temporary directory's path must stay
    // short.
    std::string socket() const { return (dir_.path() / "speechd.sock").string(); }
    // Declared before server_, so it is destroyed after it: the directory outlives the server that
    // works in it.
    TempDir dir_;
    Env env_;
    Child server_;
    bool running_ = false;
    std::string why_;
};

}  // namespace test
