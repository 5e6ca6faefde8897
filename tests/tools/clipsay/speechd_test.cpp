// clipvoice as a speech-dispatcher voice: a private speech-dispatcher (its own configuration,
// runtime and temporary directories) loads the build tree's module configuration and
// speaks through clipsay into a private PulseAudio null sink.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_fixtures.h"
#include "support.h"

namespace {

using test::entries;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kShare = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice";
const fs::path kModuleConf = kShare / "speech-dispatcher/clipvoice.conf";

constexpr int kLoud = 2000;

/// From the first to the last loud sample of a recording, in seconds; nullopt when silent.
std::optional<double> sound_span(const test::Wav& w, size_t* last_loud = nullptr) {
    size_t first = w.frames.size(), last = 0;
    for (size_t i = 0; i < w.frames.size(); ++i)
        if (std::abs(w.frames[i]) > kLoud) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return std::nullopt;
    if (last_loud) *last_loud = last;
    return static_cast<double>(last + 1 - first) / w.rate_hz;
}

/// A speech-dispatcher of its own with the clipvoice module, talking to `pulse`.
class SpeechDispatcher {
public:
    explicit SpeechDispatcher(const test::PulseServer& pulse) {
        std::string daemon = test::find_on_path("speech-dispatcher");
        if (daemon.empty() || test::find_on_path("spd-say").empty()) {
            why_ = "speech-dispatcher is not installed";
            return;
        }
        const fs::path modules = "/usr/lib/speech-dispatcher-modules";
        if (!fs::exists(modules / "sd_generic")) {
            why_ = "speech-dispatcher's generic module is not installed";
            return;
        }
        fs::path d = dir_.path();
        for (const char* sub : {"conf", "run", "tmp", "log"}) fs::create_directories(d / sub);
        fs::permissions(d / "run", fs::perms::owner_all);
        dir_.write("conf/speechd.conf", "AddModule \"clipvoice\" \"sd_generic\" \"" +
                                            kModuleConf.string() +
                                            "\"\n"
                                            "DefaultModule clipvoice\n"
                                            "AudioOutputMethod \"pulse\"\n"
                                            "LogLevel 3\n"
                                            "LogDir \"" +
                                            (d / "log").string() + "\"\n");
        test::Env env = pulse.client_env();
        env["HOME"] = d.string();
        env["XDG_RUNTIME_DIR"] = (d / "run").string();
        env["XDG_CONFIG_HOME"] = (d / "conf").string();
        env["TMPDIR"] = tmp().string();
        env["CLIPVOICE_STATE"] = (d / "state").string();
        server_ = test::Child(
            {daemon, "-s", "-t", "0", "-C", (d / "conf").string(), "-c", "unix_socket", "-S",
             socket(), "-m", modules.string(), "-P", (d / "pid").string(), "-L",
             (d / "log").string()},
            env, test::Stdio{-1, (d / "server.out").string(), (d / "server.err").string()});
        bool up = test::poll_until(
            [&] {
                struct stat st {};
                return !server_.running() ||
                       (::stat(socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
            },
            10s);
        if (!up || !server_.running()) {
            why_ = "speech-dispatcher did not start: " + dir_.read("server.err") +
                   dir_.read("log/speech-dispatcher.log");
            return;
        }
        running_ = true;
    }
    ~SpeechDispatcher() {
        server_.signal(SIGTERM);
        server_.wait(10s);
    }
    bool running() const { return running_; }
    const std::string& why() const { return why_; }
    /// The temporary directory speech-dispatcher and its module have.
    fs::path tmp() const { return dir_.path() / "tmp"; }
    std::string log() const {
        return dir_.read("log/speech-dispatcher.log") + dir_.read("log/clipvoice.log");
    }

    /// Sends SSIP `commands` (each without its CR LF) on one connection, as a client
    /// library would, and gives the last reply line of each; empty when it can't connect.
    std::vector<std::string> ssip(const std::vector<std::string>& commands) {
        std::vector<std::string> replies;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket().c_str());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            return replies;
        }
        std::string got;
        for (const auto& c : commands) {
            std::string line = c + "\r\n";
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            // A reply is lines "NNN-..." ending with one "NNN ...".
            for (;;) {
                size_t end = got.find("\r\n");
                if (end != std::string::npos) {
                    std::string reply = got.substr(0, end);
                    got.erase(0, end + 2);
                    if (reply.size() >= 4 && reply[3] == ' ') {
                        replies.push_back(reply);
                        break;
                    }
                    continue;
                }
                char buf[512];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        ::close(fd);
        return replies;
    }

    /// Runs spd-say with `args` and waits for it: -w waits while it is heard, and a text of
    /// paths is spelled for most of a minute.
    std::optional<int> say(const std::vector<std::string>& args) {
        std::vector<std::string> argv{test::find_on_path("spd-say")};
        argv.insert(argv.end(), args.begin(), args.end());
        test::Env env;
        if (const char* p = std::getenv("PATH")) env["PATH"] = p;
        env["HOME"] = dir_.path().string();
        env["SPEECHD_ADDRESS"] = "unix_socket:" + socket();
        test::Child c(argv, env, test::Stdio{});
        return c.wait(120s);
    }

private:
    std::string socket() const { return (dir_.path() / "speechd.sock").string(); }
    test::TempDir dir_;
    test::Child server_;
    bool running_ = false;
    std::string why_;
};

class SpeechdVoice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kShare / "demo/store/YIN")) << "the demo store is not built";
        pulse_ = std::make_unique<test::PulseServer>();
        ASSERT_TRUE(pulse_->running()) << pulse_->why();
        speechd_ = std::make_unique<SpeechDispatcher>(*pulse_);
        ASSERT_TRUE(speechd_->running()) << speechd_->why();
    }
    void TearDown() override {
        speechd_.reset();
        pulse_.reset();
    }
    std::unique_ptr<test::PulseServer> pulse_;
    std::unique_ptr<SpeechDispatcher> speechd_;
    test::TempDir dir_;
};

TEST_F(SpeechdVoice, SpdSaySpeaksTheDemoWordsAtTheSinkWithTheirLength) {
    // Given the words recorded by clipsay itself on the virtual clock
    test::Env env;
    env["CLIPVOICE_STATE"] = (dir_ / "state").string();
    env["TMPDIR"] = dir_.path().string();
    test::Child ref({test::program_path("clipsay"), "-w", (dir_ / "ref.wav").string(), "the",
                     "quick", "brown", "fox"},
                    env, test::Stdio{});
    ASSERT_EQ(ref.wait(30s), 0);
    auto want = test::read_wav(dir_ / "ref.wav");
    ASSERT_TRUE(want);
    auto want_span = sound_span(*want);
    ASSERT_TRUE(want_span);

    // When spd-say speaks them through the clipvoice module and waits
    test::SinkRecorder rec(*pulse_, dir_ / "heard.wav");
    ASSERT_EQ(rec.why(), "");
    EXPECT_EQ(speechd_->say({"-o", "clipvoice", "-w", "the quick brown fox"}), 0);
    auto heard = rec.stop();

    // Then the sink heard the words for as long as they last
    ASSERT_TRUE(heard);
    auto span = sound_span(*heard);
    ASSERT_TRUE(span) << "nothing was heard\n" << speechd_->log();
    EXPECT_NEAR(*span, *want_span, 0.02)
        << "heard " << *span << " s, the words last " << *want_span;
    EXPECT_EQ(entries(speechd_->tmp()), std::vector<std::string>{});
}

TEST_F(SpeechdVoice, CancelStopsTheSoundAtOnceAndLeavesNothingBehind) {
    std::string marker = "TMPDIR=" + speechd_->tmp().string();
    // Given a long sentence being spoken
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += "clipvoice says the quick brown fox jumps over the lazy dog ";
    test::SinkRecorder rec(*pulse_, dir_ / "heard.wav");
    ASSERT_EQ(rec.why(), "");
    ASSERT_EQ(speechd_->say({"-o", "clipvoice", text}), 0);
    ASSERT_TRUE(test::poll_until([&] { return !test::players_with(marker).empty(); }, 10s))
        << speechd_->log();
    std::this_thread::sleep_for(1500ms);

    // When spd-say cancels it
    auto cancelled = Clock::now();
    EXPECT_EQ(speechd_->say({"-C"}), 0);

    // Then no player and no temporary directory is left
    EXPECT_TRUE(test::poll_until([&] { return test::players_with(marker).empty(); }, 2s));
    EXPECT_TRUE(test::poll_until([&] { return entries(speechd_->tmp()).empty(); }, 2s))
        << entries(speechd_->tmp()).size();
    std::this_thread::sleep_until(cancelled + 1500ms);

    // And the sound ended within 200 ms of the cancel: the recording ends when the
    // recorder is stopped, 200 ms after stop() is called
    auto stopped = Clock::now() + 200ms;
    auto heard = rec.stop();
    ASSERT_TRUE(heard);
    size_t last = 0;
    auto span = sound_span(*heard, &last);
    ASSERT_TRUE(span) << "nothing was heard";
    double quiet_at_end = static_cast<double>(heard->frames.size() - last) / heard->rate_hz;
    double sound_after_cancel =
        std::chrono::duration<double>(stopped - cancelled).count() - quiet_at_end;
    EXPECT_LT(sound_after_cancel, 0.2) << "the sound went on " << sound_after_cancel << " s";
    EXPECT_GT(*span, 1.0);
    EXPECT_LT(*span, 5.0);
}

TEST_F(SpeechdVoice, TextWithQuotesAndCommandsIsOnlyText) {
    // When the text holds every kind of shell quoting and substitution
    fs::path mark = dir_ / "ran";
    std::string m = mark.string();
    std::string text = "the fox ' ; touch " + m + "1 ; ' \" ; touch " + m + "2 \" $(touch " + m +
                       "3) `touch " + m + "4` ${IFS}; touch " + m + "5 \\' ; touch " + m +
                       "6 # dog";
    test::SinkRecorder rec(*pulse_, dir_ / "heard.wav");
    EXPECT_EQ(speechd_->say({"-o", "clipvoice", "-w", text}), 0);
    auto heard = rec.stop();
    // Then nothing ran, and the words were still spoken
    for (int i = 1; i <= 6; ++i) EXPECT_FALSE(fs::exists(m + std::to_string(i))) << i;
    ASSERT_TRUE(heard);
    EXPECT_TRUE(sound_span(*heard)) << speechd_->log();
}

TEST_F(SpeechdVoice, ASoundIconsNameNeverRunsAsCode) {
    // When a client asks for sound icons whose names hold shell code
    std::string m = (dir_ / "ran").string();
    std::vector<std::string> commands{"SET SELF CLIENT_NAME test:icons:main",
                                      "SET SELF OUTPUT_MODULE clipvoice"};
    for (const std::string& name :
         {"x';touch${IFS}" + m + "1;'", "x' ; touch " + m + "2 ; '", "$(touch " + m + "3)",
          "`touch " + m + "4`", "x'\"; touch " + m + "5 #"})
        commands.push_back("SOUND_ICON " + name);
    commands.push_back("QUIT");
    auto replies = speechd_->ssip(commands);
    ASSERT_EQ(replies.size(), commands.size()) << speechd_->log();
    for (size_t i = 2; i + 1 < replies.size(); ++i)
        EXPECT_EQ(replies[i].substr(0, 3), "225") << commands[i] << ": " << replies[i];
    // Then, once the module has come to speak a sentence after them, nothing ran
    EXPECT_EQ(speechd_->say({"-o", "clipvoice", "-w", "the fox"}), 0);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(fs::exists(m + std::to_string(i))) << i;
}

TEST(SpeechdGenericInstalled, APrefixWithABlankAndAQuoteStillSpeaks) {
    const fs::path generic = "/usr/lib/speech-dispatcher-modules/sd_generic";
    if (!fs::exists(generic)) GTEST_SKIP() << "speech-dispatcher's generic module is not installed";
    // Given clipvoice installed under a prefix with a blank and a quote in it
    test::TempDir dir;
    fs::path prefix = dir / "o'clip voice";
    std::string cmd = "cmake --install '" + std::string(CLIPVOICE_BUILD_DIR) + "' --prefix \"" +
                      prefix.string() + "\" >'" + (dir / "install.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("install.log");
    fs::path conf = prefix / "share/clipvoice/speech-dispatcher/clipvoice.conf";
    ASSERT_TRUE(fs::exists(conf));
    // When the generic module runs with its configuration and speaks a message
    fs::create_directories(dir / "tmp");
    test::Env env;
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    env["HOME"] = dir.path().string();
    env["TMPDIR"] = (dir / "tmp").string();
    env["CLIPVOICE_STATE"] = (dir / "state").string();
    env["CLIPVOICE_AUDIO"] = "wav:" + (dir / "heard.wav").string();
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    test::Child m({generic.string(), conf.string()}, env,
                  test::Stdio{in[0], {}, (dir / "generic.err").string(), out[1]});
    ::close(in[0]);
    ::close(out[1]);
    std::string commands = "INIT\nAUDIO\naudio_output_method=libao\n.\nSPEAK\nthe quick fox\n.\n";
    ASSERT_EQ(::write(in[1], commands.data(), commands.size()),
              static_cast<ssize_t>(commands.size()));
    std::string got;
    auto until = Clock::now() + 30s;
    while (got.find("702 END") == std::string::npos && Clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::write(in[1], "QUIT\n", 5);
    ::close(in[1]);
    m.wait(10s);
    ::close(out[0]);
    // Then clipsay spoke it (the line ran the installed clipsay, whole path and all)
    EXPECT_NE(got.find("702 END"), std::string::npos) << got;
    auto heard = test::read_wav(dir / "heard.wav");
    ASSERT_TRUE(heard) << "nothing was spoken: " << dir.read("generic.err");
    EXPECT_TRUE(sound_span(*heard));
}

}  // namespace
