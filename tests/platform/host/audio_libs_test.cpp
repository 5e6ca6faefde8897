// The audio libraries opened at run time: a run that needs a missing one is a bad setting, a
// run that doesn't is untouched; and the look for a sound server before libpulse is opened.
#include "platform/host/audio_libs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "platform/host/pulse_sink.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPlaylist = "qdxtemp.tmp";

#define REQUIRE_BUILT(name) \
    ASSERT_TRUE(fs::exists(test::program_path(name))) << name << " is not built"

std::vector<uint8_t> tone(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] =
            static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * std::numbers::pi * k / 25)));
    return v;
}

// 3 x 4955 samples of a tone at 11025, played by lptsay at its timer rate.
constexpr double kToneSeconds = 3 * 4955 / test::kLptTimerHz;

void write_tone_playlist(const test::TempDir& dir) {
    dir.write(test::clip_file("t", "TONES"), test::make_yin_clip(tone(5000)));
    dir.write(kPlaylist, test::playlist("TONES", {"t 0 5000", "t 0 5000", "t 0 5000"}));
}

// LD_LIBRARY_PATH with the stand-ins of `libs` (libsndfile, libsoxr) first: a library that
// is there but has none of the functions. Binding at once makes a program that linked one
// of them fail at its start.
std::map<std::string, std::string> without(const std::vector<std::string>& libs) {
    std::string path;
    for (const auto& lib : libs) {
        if (!path.empty()) path += ":";
        path += std::string(CLIPVOICE_EMPTY_LIBS_DIR) + "/" + lib;
    }
    return {{"LD_LIBRARY_PATH", path}, {"LD_BIND_NOW", "1"}};
}

// ---- A run that needs a missing library ---------------------------------------------------

struct NeedCase {
    const char* name;
    std::vector<std::string> missing;
    const char* says;  // the library the message names
};

void PrintTo(const NeedCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingLibrary : public ::testing::TestWithParam<NeedCase> {};

TEST_P(MissingLibrary, ARecordingIsABadSettingBeforeAnythingHappens) {
    const NeedCase& c = GetParam();
    REQUIRE_BUILT("lptsay");
    // Given the tone play-list and a library the WAV sink needs unusable
    test::TempDir dir;
    write_tone_playlist(dir);
    test::RunOptions o;
    o.args = {"SAY"};
    o.env = without(c.missing);
    o.env["CLIPVOICE_AUDIO"] = "wav:" + (dir / "out.wav").string();
    // When lptsay is told to record
    test::RunResult r = test::run_program("lptsay", dir, o);
    // Then it names the setting and the library, ends with the bad-setting status, and did
    // nothing: no trace line, no WAV file, the play-list still there
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("lptsay: CLIPVOICE_AUDIO: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.trace.empty());
    EXPECT_FALSE(dir.exists("out.wav"));
    EXPECT_TRUE(dir.exists(kPlaylist));
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibrary,
                         ::testing::Values(NeedCase{"Sndfile", {"sndfile"}, "libsndfile.so.1"},
                                           NeedCase{"Soxr", {"soxr"}, "libsoxr.so.0"},
                                           NeedCase{
                                               "Both", {"sndfile", "soxr"}, "libsndfile.so.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A run that doesn't need them -----------------------------------------------------------

struct CleanCase {
    const char* program;
    std::vector<std::string> args;
    std::function<void(const test::TempDir&)> prepare;
    std::string input;
    std::vector<std::string> files;  // what the run leaves, compared byte for byte
};

void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << c.program;
}

class WithoutLibraries : public ::testing::TestWithParam<CleanCase> {};

TEST_P(WithoutLibraries, RunsWithoutASinkAreUntouched) {
    const CleanCase& c = GetParam();
    REQUIRE_BUILT(c.program);
    // Given the same input twice
    test::TempDir with, without_libs;
    c.prepare(with);
    c.prepare(without_libs);
    test::RunOptions o;
    o.args = c.args;
    o.input = c.input;
    // When one run has libsndfile and libsoxr, the other neither (no sink: the default here)
    test::RunResult reference = test::run_program(c.program, with, o);
    o.env = without({"sndfile", "soxr"});
    test::RunResult r = test::run_program(c.program, without_libs, o);
    // Then both did the same: status, output, trace and the files they left
    EXPECT_EQ(r.status, reference.status) << r.err;
    EXPECT_EQ(r.err, reference.err);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(r.trace, reference.trace);
    EXPECT_FALSE(r.trace.empty());
    for (const auto& f : c.files) {
        EXPECT_EQ(without_libs.exists(f), with.exists(f)) << f;
        EXPECT_EQ(test::hex(without_libs.read(f)), test::hex(with.read(f))) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WithoutLibraries,
    ::testing::Values(CleanCase{"lptsay", {"SAY"}, write_tone_playlist, "", {kPlaylist}},
                      CleanCase{"clipjoin", {}, write_tone_playlist, "", {kPlaylist, "QDXTMP.VOC"}},
                      CleanCase{"rowfix",
                                {},
                                [](const test::TempDir& d) {
                                    d.write("IN.QDX", "ab\xA7\xF3\xA7\xFEz\r\n");
                                },
                                "IN\nOUT\n",
                                {"OUT.QDX"}}),
    [](const auto& info) { return std::string(info.param.program); });

// ---- Whether a sound server could answer ---------------------------------------------------

/// Sets and clears environment variables, putting them back when it goes.
class ScopedEnv {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

/// A unix socket at `path` that listens (and never accepts); closed, it leaves its file
/// behind, as a server that died does.
class Listener {
public:
    explicit Listener(const fs::path& path) {
        fs::create_directories(path.parent_path());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(fd_, 4) == 0;
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool ok() const { return ok_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

/// Where the test's sockets and files are: `live` listens, `stale` is a dead server's.
struct Places {
    fs::path dir, live, stale;
};

struct ServerCase {
    const char* name;
    // Sets the variables and writes the files of the case (all others are cleared).
    std::function<void(ScopedEnv&, const Places&)> setup;
    bool may_answer;
};

void PrintTo(const ServerCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerLook : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerLook, FollowsTheClientSettingsAndTheDefaultSockets) {
    const ServerCase& c = GetParam();
    // Given a listening socket, a dead server's socket, and only the case's settings
    test::TempDir dir;
    Places p{dir.path(), dir / "live/native", dir / "dead/native"};
    Listener live(p.live), dead(p.stale);
    ASSERT_TRUE(live.ok() && dead.ok());
    dead.close();
    ScopedEnv env;
    for (const char* v : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"})
        env.set(v, std::nullopt);
    env.set("HOME", (dir / "home").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("PULSE_CLIENTCONFIG", (dir / "no-client.conf").string());
    c.setup(env, p);
    // When the line-out looks for a server (the system-wide one's socket in the case's
    // directory, where nothing listens)
    bool may = pc::pulse_server_may_answer((p.dir / "system-native").c_str());
    // Then it finds one exactly where libpulse would connect
    EXPECT_EQ(may, c.may_answer);
}

void link_to(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServerLook,
    ::testing::Values(
        ServerCase{"NothingAnywhere", [](ScopedEnv&, const Places&) {}, false},
        ServerCase{"RuntimeDirectorySocket",
                   [](ScopedEnv& e, const Places& p) {
                       link_to(p.dir / "run/pulse/native", p.live);
                       e.set("XDG_RUNTIME_DIR", (p.dir / "run").string());
                   },
                   true},
        ServerCase{"RuntimeDirectoryDeadServer",
                   [](ScopedEnv& e, const Places& p) {
                       link_to(p.dir / "run/pulse/native", p.stale);
                       e.set("XDG_RUNTIME_DIR", (p.dir / "run").string());
                   },
                   false},
        ServerCase{"RuntimeDirectoryWithoutSocket",
                   [](ScopedEnv& e, const Places& p) {
                       fs::create_directories(p.dir / "run/pulse");
                       e.set("XDG_RUNTIME_DIR", (p.dir / "run").string());
                   },
                   false},
        ServerCase{"PulseRuntimePath",
                   [](ScopedEnv& e, const Places& p) {
                       e.set("PULSE_RUNTIME_PATH", p.live.parent_path().string());
                   },
                   true},
        ServerCase{"ConfigRuntimeWithoutRuntimeDirectory",
                   [](ScopedEnv& e, const Places& p) {
                       link_to(p.dir / "config/pulse/0123abcd-runtime", p.live.parent_path());
                       e.set("XDG_CONFIG_HOME", (p.dir / "config").string());
                   },
                   true},
        ServerCase{
            "PulseServerSocket",
            [](ScopedEnv& e, const Places& p) { e.set("PULSE_SERVER", "unix:" + p.live.string()); },
            true},
        ServerCase{"PulseServerBarePath",
                   [](ScopedEnv& e, const Places& p) { e.set("PULSE_SERVER", p.live.string()); },
                   true},
        ServerCase{"PulseServerDead",
                   [](ScopedEnv& e, const Places& p) {
                       e.set("PULSE_SERVER", "unix:" + p.stale.string());
                       // a default socket does not count once a server is named
                       link_to(p.dir / "run/pulse/native", p.live);
                       e.set("XDG_RUNTIME_DIR", (p.dir / "run").string());
                   },
                   false},
        ServerCase{"PulseServerListTriesEach",
                   [](ScopedEnv& e, const Places& p) {
                       e.set("PULSE_SERVER",
                             "unix:" + p.stale.string() + "  {0123abcd}unix:" + p.live.string());
                   },
                   true},
        ServerCase{"PulseServerOverTheNetworkIsLibpulsesToTry",
                   [](ScopedEnv& e, const Places&) { e.set("PULSE_SERVER", "tcp:127.0.0.1:4713"); },
                   true},
        ServerCase{"ClientConfigDefaultServer",
                   [](ScopedEnv&, const Places& p) {
                       write_file(p.dir / "no-client.conf",
                                  "[x]\n  default-server =  unix:" + p.live.string() + "  \n");
                   },
                   true},
        ServerCase{"ClientConfigCommentedOut",
                   [](ScopedEnv&, const Places& p) {
                       write_file(p.dir / "no-client.conf",
                                  "; default-server = unix:" + p.live.string() +
                                      "\n# default-server = unix:" + p.live.string() + "\n");
                   },
                   false},
        ServerCase{"ClientConfigDeadServer",
                   [](ScopedEnv& e, const Places& p) {
                       write_file(p.dir / "no-client.conf",
                                  "default-server = unix:" + p.stale.string() + " ; old\n");
                       link_to(p.dir / "run/pulse/native", p.live);
                       e.set("XDG_RUNTIME_DIR", (p.dir / "run").string());
                   },
                   false},
        ServerCase{"UserClientConfig",
                   [](ScopedEnv& e, const Places& p) {
                       write_file(p.dir / "config/pulse/client.conf",
                                  "default-server = unix:" + p.live.string() + "\n");
                       e.set("PULSE_CLIENTCONFIG", std::nullopt);
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PulseSink, WithoutAServerLibpulseIsNeverOpened) {
    // Given no server anywhere, and a fresh process, so that nothing an earlier test loaded
    // counts
    test::TempDir dir;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (const char* v : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"}) unsetenv(v);
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (dir / "no-client.conf").c_str(), 1);
        if (dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD)) _exit(3);
        // When a sink on the server is asked for
        std::string error;
        auto sink = pc::make_pulse_sink(&error);
        // Then there is none, it says so, and libpulse was not even loaded
        if (sink || error.rfind("no PulseAudio server", 0) != 0) _exit(1);
        _exit(dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: a sink or no message; 2: libpulse loaded; 3: loaded before the look";
}

// ---- With a real server ----------------------------------------------------------------------

/// The server's client settings without PULSE_SERVER: the server is to be found by its
/// socket in the runtime directory, as a desktop session's is.
test::RunOptions found_by_runtime_directory(const test::PulseServer& server,
                                            const test::TempDir& dir) {
    test::RunOptions o;
    o.args = {"SAY"};
    o.env = server.client_env();
    o.env.erase("PULSE_SERVER");
    o.unset = {"PULSE_SERVER"};
    link_to(dir / "run/pulse/native", server.address().substr(5));
    o.env["XDG_RUNTIME_DIR"] = (dir / "run").string();
    o.env["XDG_CONFIG_HOME"] = (dir / "config").string();
    o.env["PULSE_CLIENTCONFIG"] = (dir / "no-client.conf").string();
    o.env["CLIPVOICE_AUDIO"] = "auto";
    o.env["CLIPVOICE_CLOCK"] = "auto";
    return o;
}

TEST(LiveDefaultSocket, TheDefaultSettingsFindTheSessionsServer) {
    REQUIRE_BUILT("lptsay");
    test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.why();
    // Given the tone play-list and a server reachable only through the runtime directory
    test::TempDir dir;
    write_tone_playlist(dir);
    test::RunOptions o = found_by_runtime_directory(server, dir);
    // When lptsay speaks it with the default audio and clock settings
    auto start = std::chrono::steady_clock::now();
    test::RunResult r = test::run_program("lptsay", dir, o);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Then it played live, on the real clock: the run lasted as long as its sound (a run
    // without a sink takes a few milliseconds)
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(seconds, kToneSeconds) << r.err;
    EXPECT_FALSE(dir.exists(kPlaylist));
}

TEST(LiveDefaultSocket, AServerWithoutTheResamplerIsABadSetting) {
    REQUIRE_BUILT("lptsay");
    test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.why();
    // Given a server in sight and libsoxr unusable
    test::TempDir dir;
    write_tone_playlist(dir);
    test::RunOptions o = found_by_runtime_directory(server, dir);
    for (const auto& [k, v] : without({"soxr"})) o.env[k] = v;
    // When lptsay would speak into it
    test::RunResult r = test::run_program("lptsay", dir, o);
    // Then it says what is missing and plays nothing
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("CLIPVOICE_AUDIO: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("libsoxr.so.0"), std::string::npos) << r.err;
    EXPECT_TRUE(r.trace.empty());
    EXPECT_TRUE(dir.exists(kPlaylist));
}

}  // namespace
