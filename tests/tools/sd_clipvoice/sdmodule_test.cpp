// sd_clipvoice spoken to on its protocol as speech-dispatcher speaks to it: the replies and
// events, the audio it hands over (compared with clipsay's recording of the same words),
// the marks between, stopping, pausing, a storm of messages, and what is left when it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "live_fixtures.h"
#include "protocol.h"
#include "session.h"
#include "support.h"

namespace {

using test::entries;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// What the module said: lines, and audio packets as samples, in order, each stamped.
struct Said {
    enum Kind { kLine, kAudio } kind;
    std::string line;
    std::vector<int16_t> samples;
    Clock::time_point at;
};

/// sd_clipvoice run with pipes to and from it, its output read by a thread.
class Module {
public:
    explicit Module(const fs::path& tmp, const std::string& conf = {}, const test::Env& extra = {})
        : tmp_(tmp) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        test::Env env;
        if (const char* p = std::getenv("PATH")) env["PATH"] = p;
        env["TMPDIR"] = tmp.string();
        env["CLIPVOICE_STATE"] = (tmp.parent_path() / "state").string();
        env["CLIPVOICE_MARKER"] = tmp.string();
        for (const char* k : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "HOME"})
            if (const char* v = std::getenv(k)) env[k] = v;
        for (const auto& [k, v] : extra) env[k] = v;
        std::vector<std::string> argv{test::program_path("sd_clipvoice")};
        if (!conf.empty()) argv.push_back(conf);
        child_ = test::Child(
            argv, env, test::Stdio{in[0], {}, (tmp.parent_path() / "module.err").string(), out[1]});
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        reader_ = std::thread([this] { read_all(); });
    }
    ~Module() {
        if (to_ >= 0) ::close(to_);
        child_.wait(10s);
        if (reader_.joinable()) reader_.join();
        ::close(from_);
    }
    void send(const std::string& s) {
        ASSERT_EQ(::write(to_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void close_input() {
        ::close(to_);
        to_ = -1;
    }
    test::Child& child() { return child_; }

    /// Waits until a line equal to `line` has come (the `nth` one of them); its index.
    std::optional<size_t> wait_line(const std::string& line, int nth = 1,
                                    std::chrono::milliseconds limit = 20s) {
        std::optional<size_t> found;
        test::poll_until(
            [&] {
                std::lock_guard lock(mutex_);
                int seen = 0;
                for (size_t i = 0; i < said_.size(); ++i)
                    if (said_[i].kind == Said::kLine && said_[i].line == line && ++seen == nth) {
                        found = i;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }
    std::vector<Said> said() {
        std::lock_guard lock(mutex_);
        return said_;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return said_.size();
    }

    /// INIT and AUDIO (the server taking the audio, or not), as the server starts a module.
    void start(bool server_audio = true) {
        send("INIT\n");
        ASSERT_TRUE(wait_line("299 OK LOADED SUCCESSFULLY"));
        send("AUDIO\n");
        ASSERT_TRUE(wait_line("207 OK RECEIVING AUDIO SETTINGS"));
        send(std::string("audio_output_method=") + (server_audio ? "server" : "pulse") + "\n.\n");
        ASSERT_TRUE(wait_line("203 OK AUDIO INITIALIZED"));
    }
    void set(const std::string& lines, int nth) {
        send("SET\n");
        ASSERT_TRUE(wait_line("203 OK RECEIVING SETTINGS", nth));
        send(lines + ".\n");
        ASSERT_TRUE(wait_line("203 OK SETTINGS RECEIVED", nth));
    }
    void speak(const std::string& ssml, int nth = 1) {
        send("SPEAK\n");
        ASSERT_TRUE(wait_line("202 OK RECEIVING MESSAGE", nth));
        send(ssml + "\n.\n");
    }

private:
    void read_all() {
        std::string buf;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            buf.append(chunk, static_cast<size_t>(n));
            auto now = Clock::now();
            for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                std::lock_guard lock(mutex_);
                if (line.rfind("705-AUDIO", 0) == 0) {
                    std::string bytes = sdmod::unescape(std::string_view(line).substr(10));
                    Said s{Said::kAudio, {}, std::vector<int16_t>(bytes.size() / 2), now};
                    std::memcpy(s.samples.data(), bytes.data(), bytes.size() / 2 * 2);
                    said_.push_back(std::move(s));
                } else if (line.rfind("705", 0) != 0) {
                    said_.push_back({Said::kLine, line, {}, now});
                }
            }
        }
    }

    fs::path tmp_;
    test::Child child_;
    int to_ = -1, from_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Said> said_;
};

std::vector<int16_t> audio_of(const std::vector<Said>& said, size_t from = 0,
                              size_t to = SIZE_MAX) {
    std::vector<int16_t> all;
    for (size_t i = from; i < std::min(to, said.size()); ++i)
        if (said[i].kind == Said::kAudio)
            all.insert(all.end(), said[i].samples.begin(), said[i].samples.end());
    return all;
}

std::vector<std::string> lines_of(const std::vector<Said>& said) {
    std::vector<std::string> l;
    for (const auto& s : said)
        if (s.kind == Said::kLine) l.push_back(s.line);
    return l;
}

constexpr int kLoud = 2000;

/// From the first to the last loud sample, in seconds (0 when silent).
double loud_seconds(const std::vector<int16_t>& s) {
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > kLoud) {
            first = std::min(first, i);
            last = i;
        }
    return first >= last ? 0.0 : static_cast<double>(last + 1 - first) / 44100;
}

class SdModule : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "tmp");
        ASSERT_TRUE(fs::exists(test::program_path("sd_clipvoice")));
    }
    fs::path tmp() const { return dir_ / "tmp"; }

    /// clipsay's recording of `words` on the virtual clock, as samples.
    std::vector<int16_t> clipsay_says(const std::vector<std::string>& words,
                                      const std::vector<std::string>& options = {}) {
        test::Env env;
        env["CLIPVOICE_STATE"] = (dir_ / "state").string();
        env["TMPDIR"] = dir_.path().string();
        // The module's English store: the word store when it was built
        fs::path en = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/stores/en";
        if (fs::exists(en / "lexicon.lex")) env["CLIPVOICE_STORE"] = en.string();
        std::vector<std::string> argv{test::program_path("clipsay")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("-w");
        argv.push_back((dir_ / "ref.wav").string());
        argv.push_back("--");
        argv.insert(argv.end(), words.begin(), words.end());
        test::Child c(argv, env, test::Stdio{});
        EXPECT_EQ(c.wait(30s), 0);
        auto w = test::read_wav(dir_ / "ref.wav");
        return w ? w->frames : std::vector<int16_t>{};
    }
    test::TempDir dir_;
};

TEST_F(SdModule, RepliesAsTheProtocolSaysAndListsItsVoices) {
    Module m(tmp());
    m.start();
    m.send("LOGLEVEL\n");
    ASSERT_TRUE(m.wait_line("207 OK RECEIVING LOGLEVEL SETTINGS"));
    m.send("log_level=5\n.\n");
    ASSERT_TRUE(m.wait_line("203 OK LOGLEVEL SET"));
    m.send("LIST VOICES\n");
    ASSERT_TRUE(m.wait_line("200 OK VOICE LIST SENT"));
    m.send("BOGUS\n");
    ASSERT_TRUE(m.wait_line("300 ERR UNKNOWN COMMAND"));
    m.send("QUIT\n");
    ASSERT_TRUE(m.wait_line("210 OK QUIT"));
    EXPECT_EQ(m.child().wait(10s), 0);
    auto lines = lines_of(m.said());
    auto voice = std::find(lines.begin(), lines.end(), "200-clipvoice\ten\tnone");
    EXPECT_NE(voice, lines.end());
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{});
}

TEST_F(SdModule, SpeaksTheWordsAsClipsayRecordsThemWithEachMarkAfterTheAudioBeforeIt) {
    // Given what clipsay records for the words
    auto the_quick = clipsay_says({"the", "quick"});
    auto all = clipsay_says({"the", "quick", "brown", "&", "fox"});
    Module m(tmp());
    m.start();
    // When a message with marks is spoken
    m.speak("<speak>the quick<mark name=\"one\"/> brown &amp; fox<mark name=\"two\"/></speak>");
    auto end = m.wait_line("702 END");
    ASSERT_TRUE(end);
    auto said = m.said();
    // Then the events came in order, the marks between the audio
    auto lines = lines_of(said);
    std::vector<std::string> want{"299-clipvoice: voices clipvoice",
                                  "299 OK LOADED SUCCESSFULLY",
                                  "207 OK RECEIVING AUDIO SETTINGS",
                                  "203 OK AUDIO INITIALIZED",
                                  "202 OK RECEIVING MESSAGE",
                                  "200 OK SPEAKING",
                                  "701 BEGIN",
                                  "700-one",
                                  "700 INDEX MARK",
                                  "700-two",
                                  "700 INDEX MARK",
                                  "702 END"};
    ASSERT_GE(lines.size(), 1u);
    lines[0] = lines[0].substr(0, std::string("299-clipvoice: voices clipvoice").size());
    EXPECT_EQ(lines, want);
    auto one = m.wait_line("700-one");
    ASSERT_TRUE(one);
    // and the audio before the first mark is the first words' recording, the whole as long
    // as all the words (each stretch is a run of its own)
    auto before = audio_of(said, 0, *one);
    EXPECT_NEAR(loud_seconds(before), loud_seconds(the_quick), 0.01);
    EXPECT_NEAR(static_cast<double>(before.size()), static_cast<double>(the_quick.size()),
                4410 * 0.5);
    EXPECT_NEAR(loud_seconds(audio_of(said)), loud_seconds(all), 0.25);
    // and handed over no faster than it is heard, less the lead of a packet and the packet
    // (and the short first one)
    double seconds = static_cast<double>(audio_of(said).size()) / 44100;
    double ahead = sdmod::kLeadSeconds + static_cast<double>(sdmod::kPacketFrames) / 44100 + 0.1;
    EXPECT_GE(std::chrono::duration<double>(said[*end].at - said[0].at).count(), seconds - ahead);
    m.send("QUIT\n");
    EXPECT_EQ(m.child().wait(10s), 0);
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{});
}

TEST_F(SdModule, RateVolumeAndPitchChangeWhatIsHanded) {
    Module m(tmp());
    m.start();
    struct Case {
        const char* set;
        double length;  // against the plain one
    } cases[] = {{"rate=0\npitch=0\nvolume=0\n", 1.0},
                 {"rate=100\n", 1.0 / 3},
                 {"rate=-100\n", 2.0},
                 {"rate=0\nvolume=-100\n", 0.0},
                 {"volume=0\npitch=100\n", 1.0}};
    double plain = 0;
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        m.set(c.set, n);
        size_t from = m.count();
        m.speak("the quick brown fox jumps", n);
        ASSERT_TRUE(m.wait_line("702 END", n, 30s)) << c.set;
        auto said = m.said();
        double len = loud_seconds(audio_of(said, from));
        if (n == 1) plain = len;
        ASSERT_GT(plain, 1.0);
        if (c.length == 0)
            EXPECT_EQ(len, 0.0) << c.set;
        else
            EXPECT_NEAR(len / plain, c.length, c.length * 0.15) << c.set;
    }
    m.send("QUIT\n");
    EXPECT_EQ(m.child().wait(10s), 0);
}

// Whether a render of the module's has recorded more than `seconds` (44100 Hz, 16-bit):
// it runs on ahead of what is heard, its recording read only as it is needed.
bool rendered_ahead(const fs::path& tmp, double seconds) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->path().filename() == "said.wav" && it->file_size(ec) > seconds * 2 * 44100)
            return true;
    return false;
}

TEST_F(SdModule, StopSendsNothingMoreAndLeavesNoPlayer) {
    Module m(tmp());
    m.start();
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "clipvoice says the quick brown fox jumps over the lazy dog ";
    m.speak(text);
    ASSERT_TRUE(m.wait_line("701 BEGIN"));
    // Its player renders on ahead of what is heard: a stop ends it also then
    ASSERT_TRUE(test::poll_until([&] { return rendered_ahead(tmp(), 10); }, 5s));
    m.send("STOP\n");
    // (that nothing comes after it is the session's test, on a clock of its own)
    ASSERT_TRUE(m.wait_line("703 STOP"));
    EXPECT_TRUE(test::poll_until([&] { return test::players_with(tmp().string()).empty(); }, 2s));
    m.send("QUIT\n");
    EXPECT_EQ(m.child().wait(10s), 0);
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{});
}

// A size of a folder's files, and a process's peak memory, in bytes.
uintmax_t folder_bytes(const fs::path& p) {
    uintmax_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_symlink(ec) && it->is_regular_file(ec)) n += it->file_size(ec);
    return n;
}
uintmax_t peak_memory(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST_F(SdModule, AMegabyteMessageIsSpokenInBoundedMemoryAndTemporarySpace) {
    // Memory freed is memory again (the sanitizers would keep it aside for a while)
    Module m(tmp(), {}, {{"ASAN_OPTIONS", "quarantine_size_mb=0"}});
    m.start();
    m.speak("the lazy dog", 1);
    ASSERT_TRUE(m.wait_line("702 END"));
    uintmax_t before = peak_memory(m.child().pid());
    std::string text;
    while (text.size() < (1u << 20)) text += "the quick brown fox jumps over the lazy dog. ";
    m.speak(text, 2);
    ASSERT_TRUE(m.wait_line("701 BEGIN", 2));
    // Its memory and temporary space after three seconds of it and after nine: the render
    // keeps a few seconds ahead, no more, so they stay as they were
    size_t from = m.count();
    uintmax_t most_tmp = 0;
    auto heard = [&](double seconds) {
        return test::poll_until(
            [&] {
                most_tmp = std::max(most_tmp, folder_bytes(tmp()));
                return audio_of(m.said(), from).size() > seconds * 44100;
            },
            30s);
    };
    ASSERT_TRUE(heard(3));
    uintmax_t at_three = peak_memory(m.child().pid());
    ASSERT_TRUE(heard(9));
    uintmax_t at_nine = peak_memory(m.child().pid());
    // The text held a few times over (as read, as cut, as left to say; with the sanitizers'
    // quarantine), not the whole message's sound (hundreds of megabytes)
    EXPECT_LT(at_three - before, 32u << 20) << at_three - before;
    EXPECT_LT(at_nine - at_three, 2u << 20) << at_nine - at_three;
    EXPECT_LT(most_tmp, 4u << 20) << most_tmp;
    m.send("STOP\n");
    ASSERT_TRUE(m.wait_line("703 STOP"));
    m.send("QUIT\n");
    EXPECT_EQ(m.child().wait(10s), 0);
}

TEST_F(SdModule, PauseStopsAtTheNextMark) {
    Module m(tmp());
    m.start();
    m.speak("the quick <mark name=\"a\"/> brown fox <mark name=\"b\"/> jumps over");
    ASSERT_TRUE(m.wait_line("701 BEGIN"));
    m.send("PAUSE\n");
    ASSERT_TRUE(m.wait_line("704 PAUSE"));
    auto lines = lines_of(m.said());
    std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"700-a", "700 INDEX MARK", "704 PAUSE"}));
}

TEST_F(SdModule, AStormOfStoppedMessagesQueuesNothingAndTheLastIsSpokenWhole) {
    Module m(tmp());
    m.start();
    // A message and a stop at once, as fast as the module answers, 500 times
    for (int i = 1; i <= 500; ++i) {
        m.speak("the quick brown fox jumps over the lazy dog", i);
        ASSERT_TRUE(m.wait_line("200 OK SPEAKING", i));
        m.send("STOP\n");
    }
    // The last stopped message may have sent its first audio before its stop was read:
    // what follows its end is the next message's
    auto ends = [&] {
        int n = 0;
        for (const auto& l : lines_of(m.said())) n += l == "703 STOP" || l == "702 END";
        return n;
    };
    ASSERT_TRUE(test::poll_until([&] { return ends() >= 500; }, 20s)) << ends();
    auto last = m.count();
    m.speak("the lazy dog", 501);
    ASSERT_TRUE(m.wait_line("702 END", 1, 30s));
    auto said = m.said();
    auto want = clipsay_says({"the", "lazy", "dog"});
    EXPECT_NEAR(loud_seconds(audio_of(said, last)), loud_seconds(want), 0.01);
    int stops = 0;
    for (const auto& l : lines_of(said)) stops += l == "703 STOP" || l == "702 END";
    EXPECT_EQ(stops, 501);
    EXPECT_TRUE(test::poll_until([&] { return test::players_with(tmp().string()).empty(); }, 2s));
    // Nothing is left of the stopped messages: only the module's folder, and in it no run
    std::vector<std::string> left = entries(tmp());
    ASSERT_EQ(left.size(), 1u);
    for (const auto& e : entries(tmp() / left[0])) EXPECT_TRUE(e.rfind("links-", 0) == 0) << e;
    m.send("QUIT\n");
    EXPECT_EQ(m.child().wait(10s), 0);
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{});
}

TEST_F(SdModule, KilledOrCutOffItLeavesNothingBehind) {
    for (bool kill : {true, false}) {
        Module m(tmp());
        m.start();
        std::string text;
        for (int i = 0; i < 10; ++i) text += "clipvoice says the quick brown fox ";
        for (int i = 0; i < 4; ++i) text += text;
        m.speak(text);
        ASSERT_TRUE(m.wait_line("701 BEGIN"));
        // Its render ahead of what is heard: it is gone with the module all the same
        ASSERT_TRUE(test::poll_until([&] { return rendered_ahead(tmp(), 10); }, 5s));
        if (kill)
            m.child().signal(SIGKILL);
        else
            m.close_input();  // the server went away
        EXPECT_TRUE(m.child().wait(10s)) << kill;
        EXPECT_TRUE(test::poll_until([&] { return entries(tmp()).empty(); }, 5s)) << kill;
        EXPECT_TRUE(
            test::poll_until([&] { return test::players_with(tmp().string()).empty(); }, 2s));
    }
}

TEST_F(SdModule, AVoiceIsAStoreChosenByNameOrLanguage) {
    ASSERT_TRUE(fs::exists(fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/stores/cmn/YIN"));
    Module m(tmp());
    m.start();
    m.send("LIST VOICES\n");
    ASSERT_TRUE(m.wait_line("200 OK VOICE LIST SENT"));
    auto lines = lines_of(m.said());
    for (const char* v : {"200-clipvoice\ten\tnone", "200-cmn\tzh\tnone", "200-yue\tyue\tnone"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), v), lines.end()) << v;
    // Han text is heard whatever the language asked for: in the Chinese voice chosen by
    // language or by name, else in Mandarin
    struct Case {
        const char* set;
        bool heard;
    } cases[] = {{"language=en\n", true},
                 {"language=zh-CN\n", true},
                 {"language=en\nsynthesis_voice=yue\n", true},
                 {"synthesis_voice=NULL\nlanguage=c\n", true}};
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        m.set(c.set, n);
        size_t from = m.count();
        m.speak("\xE4\xBD\xA0\xE5\xA5\xBD", n);  // 你好
        ASSERT_TRUE(m.wait_line("702 END", n, 30s)) << c.set;
        EXPECT_EQ(loud_seconds(audio_of(m.said(), from)) > 0.1, c.heard) << c.set;
    }
}

TEST_F(SdModule, CharKeyAndIconAreHeardAndWhatCantBeSaidEndsAtOnce) {
    Module m(tmp());
    m.start();
    m.set("language=zh\n", 1);
    struct Case {
        const char* command;
        const char* arg;
        bool heard;
    } cases[] = {{"KEY", "fox", true},
                 {"KEY", "shift_a", true},
                 {"KEY", "shift_kp_xyzzy", true},  // spelled: never silent
                 {"CHAR", "\xE2\x82\xAC", true},   // €: 欧元
                 {"CHAR", "\xE4\xB8\xAD", true},   // 中
                 {"CHAR", "a", true},
                 {"KEY", "f1", true},
                 {"SOUND_ICON", "message", fs::exists("/usr/share/sounds/sound-icons/message")}};
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        size_t from = m.count();
        m.send(std::string(c.command) + "\n");
        ASSERT_TRUE(m.wait_line("202 OK RECEIVING MESSAGE", n));
        m.send(std::string(c.arg) + "\n.\n");
        ASSERT_TRUE(m.wait_line("702 END", n)) << c.arg;
        EXPECT_EQ(loud_seconds(audio_of(m.said(), from)) > 0, c.heard) << c.arg;
    }
}

}  // namespace

namespace {

TEST(SdModuleInstalled, GoesWhereSpeechDispatcherLooksAndFindsItsPlayersAndStores) {
    // A prefix in the home directory is a user's; any other, a system's.
    test::TempDir dir;
    fs::path home = dir / "home";
    struct Case {
        fs::path prefix;
        fs::path modules;
    } cases[] = {{home / ".local", home / ".local/libexec/speech-dispatcher-modules"},
                 {dir / "usr", dir / "usr/lib/speech-dispatcher-modules"}};
    for (const auto& c : cases) {
        std::string cmd = "HOME='" + home.string() + "' cmake --install '" +
                          std::string(CLIPVOICE_BUILD_DIR) + "' --prefix '" + c.prefix.string() +
                          "' >'" + (dir / "install.log").string() + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("install.log");
        fs::path module = c.modules / "sd_clipvoice";
        ASSERT_TRUE(fs::exists(module)) << module;
        fs::path conf = c.prefix / "share/clipvoice/speech-dispatcher/modules/clipvoice.conf";
        ASSERT_TRUE(fs::exists(conf));
        // Run from there with its configuration, it finds the installed stores and players
        fs::create_directories(dir / "tmp");
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        test::Env env;
        env["TMPDIR"] = (dir / "tmp").string();
        env["CLIPVOICE_STATE"] = (dir / "state").string();
        test::Child m({module.string(), conf.string()}, env, test::Stdio{in[0], {}, {}, out[1]});
        ::close(in[0]);
        ::close(out[1]);
        std::string commands = "INIT\nAUDIO\naudio_output_method=server\n.\nSPEAK\nthe fox\n.\n";
        ASSERT_EQ(::write(in[1], commands.data(), commands.size()),
                  static_cast<ssize_t>(commands.size()));
        std::string got;
        char buf[65536];
        while (got.find("702 END") == std::string::npos) {
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ::write(in[1], "QUIT\n", 5);
        ::close(in[1]);
        EXPECT_EQ(m.wait(10s), 0);
        ::close(out[0]);
        EXPECT_NE(got.find("299 OK LOADED SUCCESSFULLY"), std::string::npos) << got.substr(0, 200);
        EXPECT_NE(got.find("705-AUDIO"), std::string::npos) << c.prefix;
        EXPECT_NE(got.find("702 END"), std::string::npos) << c.prefix;
    }
}

}  // namespace

namespace {

// The README's way to add clipvoice: a user configuration of the system's (every module kept),
// clipvoice's configuration beside the others', and clipvoice the voice of zh and yue only.
TEST(SdModuleInstalled, BesideTheOtherModulesItIsTheVoiceOfChineseOnly) {
    std::string daemon = test::find_on_path("speech-dispatcher");
    std::string say = test::find_on_path("spd-say");
    if (daemon.empty() || say.empty() || test::find_on_path("spd-conf").empty() ||
        !fs::exists("/usr/lib/speech-dispatcher-modules/sd_espeak-ng"))
        GTEST_SKIP() << "speech-dispatcher, spd-conf or its espeak-ng module is not installed";
    test::TempDir dir;
    fs::path home = dir / "home", run = dir / "run";
    fs::create_directories(home);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    std::string env = "env -i PATH=\"$PATH\" HOME='" + home.string() + "' XDG_RUNTIME_DIR='" +
                      run.string() + "' ";
    std::string steps = "cmake --install '" + std::string(CLIPVOICE_BUILD_DIR) +
                        "' --prefix ~/.local &&"
                        " spd-conf -u -n </dev/null &&"
                        " ln -sf ~/.local/share/clipvoice/speech-dispatcher/modules/clipvoice.conf"
                        "  ~/.config/speech-dispatcher/modules/clipvoice.conf &&"
                        " printf 'LanguageDefaultModule \"zh\" \"clipvoice\"\\n"
                        "LanguageDefaultModule \"yue\" \"clipvoice\"\\n'"
                        "  >> ~/.config/speech-dispatcher/speechd.conf";
    std::string cmd = env + "sh -c \"" + std::regex_replace(steps, std::regex("\""), "\\\"") +
                      "\" >'" + (dir / "steps.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("steps.log");
    // The server of that user, as a session starts it: its configuration is the user's
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.why();
    test::Env e = pulse.client_env();
    if (const char* p = std::getenv("PATH")) e["PATH"] = p;
    e["HOME"] = home.string();
    e["XDG_RUNTIME_DIR"] = run.string();
    e["TMPDIR"] = dir.path().string();
    std::string socket = (dir / "speechd.sock").string();
    fs::create_directories(dir / "log");
    test::Child server({daemon, "-s", "-t", "0", "-l", "5", "-c", "unix_socket", "-S", socket, "-P",
                        (dir / "pid").string(), "-L", (dir / "log").string()},
                       e, test::Stdio{-1, {}, (dir / "server.err").string()});
    ASSERT_TRUE(test::poll_until([&] { return fs::exists(socket) || !server.running(); }, 10s));
    test::Env client{
        {"PATH", e["PATH"]}, {"HOME", home.string()}, {"SPEECHD_ADDRESS", "unix_socket:" + socket}};
    test::Child list({say, "-O"}, client, test::Stdio{-1, (dir / "modules.txt").string(), {}, -1});
    ASSERT_EQ(list.wait(20s), 0);
    std::string modules = dir.read("modules.txt");
    EXPECT_NE(modules.find("espeak-ng"), std::string::npos) << modules;
    EXPECT_NE(modules.find("clipvoice"), std::string::npos) << modules;
    // Chinese goes to clipvoice, the rest where it went before
    struct Case {
        std::vector<std::string> args;
        const char* module;
    } cases[] = {{{"-l", "zh", "\xE4\xB8\xAD"}, "clipvoice"},
                 {{"-l", "yue", "\xE4\xB8\xAD"}, "clipvoice"},
                 {{"-l", "en", "hello"}, "espeak-ng"},
                 {{"hello"}, "espeak-ng"}};
    auto choices = [&] {
        std::vector<std::string> modules;
        std::string log = dir.read("log/speech-dispatcher.log");
        const std::string key = "Desired output module is ";
        for (size_t at = 0; (at = log.find(key, at)) != std::string::npos; at += key.size())
            modules.push_back(log.substr(at + key.size(), log.find('\n', at) - at - key.size()));
        return modules;
    };
    for (const auto& c : cases) {
        size_t before = choices().size();
        std::vector<std::string> argv{say};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::Child s(argv, client, test::Stdio{-1, {}, (dir / "say.err").string(), -1});
        ASSERT_EQ(s.wait(20s), 0) << dir.read("say.err") << dir.read("server.err");
        EXPECT_TRUE(test::poll_until([&] { return choices().size() > before; }, 10s));
        auto now = choices();
        EXPECT_TRUE(now.size() > before && now.back() == c.module)
            << c.args.back() << " " << c.module;
    }
    server.signal(SIGTERM);
    server.wait(10s);
}

}  // namespace
