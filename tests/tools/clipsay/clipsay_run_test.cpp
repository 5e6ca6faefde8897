// clipsay run as a user runs it: on stores made by code, against the demo store, at once with
// another run, interrupted, fed a line at a time, and what it leaves on the disk when a write
// fails or it is killed.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clipsay_support.h"
#include "live_fixtures.h"
#include "pty.h"
#include "support.h"
#include "yinclip/clip.h"

namespace {

using test::base_env;
using test::clipsay_run;
using test::entries;
using test::Pty;
using test::Said;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kDemoDir = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/demo";
const fs::path kDemoStore = kDemoDir / "store";

#define REQUIRE_DEMO()                                                            \
    do {                                                                          \
        if (!fs::exists(kDemoDir / "qdxtemp.tmp")) {                              \
            FAIL() << kDemoDir << " lacks the demo: build the target demo_store"; \
        }                                                                         \
    } while (0)

// ---- Running clipsay --------------------------------------------------------------------------

/// A clip store made by code: clips of given lengths, an optional lexicon and fallback.
void make_clip(const test::TempDir& dir, const std::string& file, uint32_t samples) {
    std::vector<uint8_t> sound(samples);
    for (uint32_t i = 0; i < samples; ++i) sound[i] = static_cast<uint8_t>(0x80 + (i % 64) - 32);
    dir.write(file, yinclip::clip_bytes(11025, sound));
}

class ClipsayStore : public testing::Test {
protected:
    void SetUp() override {
        make_clip(dir_, "store/YIN/fa.YIN", 3000);
        make_clip(dir_, "store/YIN/fB.yin", 12000);
        make_clip(dir_, "store/YIN/fbye.YIN", 100);
        make_clip(dir_, "store/YIN/ftiny.YIN", 40);               // too short to speak
        dir_.write("store/YIN/fnot.YIN", std::string(100, 'x'));  // not a YIN clip
        dir_.write("store/lexicon.txt",
                   "# the word hello is the clips a and B\nhello a b\n"
                   "gone a missing\n");
        env_ = base_env(dir_);
    }
    Said say(const std::vector<std::string>& args, const std::string& input = {}) {
        std::vector<std::string> a{"--store", (dir_ / "store").string()};
        a.insert(a.end(), args.begin(), args.end());
        return clipsay_run(dir_, a, env_, {}, input);
    }
    test::TempDir dir_;
    test::Env env_;
};

TEST_F(ClipsayStore, PlayListOfALexiconWordIsItsClipsEachCutFromItsLength) {
    // When a lexicon word in capitals, with punctuation around, is listed for a DOS caller
    Said s = say({"--playlist", "--dir", "X:\\voices\\mine", "--", "\"HELLO!\""});
    // Then the list is the directory line and the clips a and B in full, in DOS form,
    // B spelt as its file is
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out,
              "X:\\voices\\mine\r\na 0 2999\r\nB 0 5045\r\nB 5045 10045\r\n"
              "B 10045 11999\r\n");
    EXPECT_EQ(s.err, "");
}

TEST_F(ClipsayStore, AWordWithoutAClipIsNamedAndSkippedTheRestIsSaid) {
    // When the words hold unknown ones, a clip too short, one that is not a clip, and a
    // lexicon entry naming a missing clip
    Said s = say({"--playlist", "b", "xyz", "tiny", "not", "gone", "Bye"});
    // Then each is named on standard error, the rest is listed, and the status is 1
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "D:\r\nB 0 5045\r\nB 5045 10045\r\nB 10045 11999\r\nbye 0 99\r\n");
    EXPECT_EQ(s.err,
              "clipsay: no clip for \"xyz\"\n"
              "clipsay: clip \"tiny\" is too short to speak\n"
              "clipsay: no clip for \"not\"\n"
              "clipsay: no clip \"missing\" for \"gone\"\n");
}

TEST_F(ClipsayStore, StandardInputIsAPlayListALine) {
    Said s = say({"--playlist"}, "a\n\nbye, a\nb");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out,
              "D:\r\na 0 2999\r\nD:\r\nD:\r\nbye 0 99\r\na 0 2999\r\n"
              "D:\r\nB 0 5045\r\nB 5045 10045\r\nB 10045 11999\r\n");
}

TEST_F(ClipsayStore, RecordingOfAStoreOfItsOwnLastsItsSamplesAtTheTimerRate) {
    // When "hello bye" (a 3000 and a 12000 sample clip, then 100) is recorded
    Said s = say({"-w", (dir_ / "said.wav").string(), "hello", "bye"});
    ASSERT_EQ(s.status, 0) << s.err;
    // Then the recording is the spoken samples at lptsay's timer rate, resampled
    // to 44100 (the length rounded, as sox makes it)
    auto w = test::read_wav(dir_ / "said.wav");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->rate_hz, 44100);
    double samples = (2999 - 45) + (11999 - 45) + (99 - 45);
    EXPECT_EQ(w->frames.size(),
              static_cast<size_t>(std::llround(samples * 44100.0 / test::kLptTimerHz)));
    // And nothing is left in the temporary directory
    EXPECT_EQ(entries(dir_ / "tmp"), std::vector<std::string>{});
}

TEST_F(ClipsayStore, AClipWhoseHeaderThePlayersRefuseIsNamedAndTheRestIsRecorded) {
    // Given a clip with the YIN marks but a negative rate
    std::string bad = yinclip::clip_bytes(11025, std::vector<uint8_t>(3000, 0x90));
    for (int i = 24; i < 28; ++i) bad[i] = '\xFF';
    dir_.write("store/YIN/fbad.YIN", bad);
    // When it is recorded between two good words
    Said got = say({"-w", (dir_ / "got.wav").string(), "a", "bad", "bye"});
    Said want = say({"-w", (dir_ / "want.wav").string(), "a", "bye"});
    // Then it is named and skipped, and the rest is recorded as if it was not there
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("clip \"bad\" is refused by the players"), std::string::npos) << got.err;
    ASSERT_EQ(want.status, 0) << want.err;
    auto g = test::read_wav(dir_ / "got.wav");
    auto w = test::read_wav(dir_ / "want.wav");
    ASSERT_TRUE(g && w);
    EXPECT_GT(w->frames.size(), 10000u);
    EXPECT_TRUE(g->frames == w->frames) << g->frames.size() << " frames, want " << w->frames.size();
}

TEST_F(ClipsayStore, AFifoClipAndADeviceLexiconAreRefusedWithoutWaiting) {
    // Given a FIFO as a clip and a lexicon that is a link to /dev/zero
    ASSERT_EQ(::mkfifo((dir_ / "store/YIN/ffox.YIN").c_str(), 0600), 0);
    fs::remove(dir_ / "store/lexicon.txt");
    fs::create_symlink("/dev/zero", dir_ / "store/lexicon.txt");
    // When the play-list of a word and the FIFO's word is asked for
    Said s = say({"--playlist", "a", "fox"});
    // Then it comes at once: the FIFO's word has no clip, the lexicon is named
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "D:\r\na 0 2999\r\n");
    EXPECT_NE(s.err.find("lexicon.txt: not a regular file"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("no clip for \"fox\""), std::string::npos) << s.err;
}

TEST_F(ClipsayStore, RelativePathSettingsAreTheCallersDirectorys) {
    // When the recording and the trace are set as paths relative to the caller's directory
    fs::create_directories(dir_ / "here");
    env_["CLIPVOICE_AUDIO"] = "wav:said.wav";
    env_["CLIPVOICE_TRACE"] = "trace.txt";
    Said s = clipsay_run(dir_, {"--store", (dir_ / "store").string(), "a"}, env_, dir_ / "here");
    // Then both are there
    ASSERT_EQ(s.status, 0) << s.err;
    auto w = test::read_wav(dir_ / "here/said.wav");
    ASSERT_TRUE(w);
    EXPECT_GT(w->frames.size(), 10000u);
    EXPECT_NE(dir_.read("here/trace.txt").find("qdxtemp.tmp"), std::string::npos);
}

TEST_F(ClipsayStore, AClosedStandardDescriptorLeavesTheRecordingAsWithItOpen) {
    // Given the recording of lines, one of them without a clip, with every descriptor open
    const std::string lines = "a\nxyzzy\nbye\n";
    Said open = say({"-w", (dir_ / "open.wav").string()}, lines);
    ASSERT_EQ(open.status, 1);
    const std::string want = dir_.read("open.wav");
    ASSERT_GT(want.size(), 10000u);
    for (const char* closed : {"2>&-", ">&-"}) {
        // When the same is recorded with standard error, or output, closed
        std::vector<std::string> args{"--store", (dir_ / "store").string(), "-w",
                                      (dir_ / "closed.wav").string()};
        Said s = clipsay_run(dir_, args, env_, {}, lines, closed);
        // Then the recording is the same
        EXPECT_EQ(s.status, 1) << closed;
        EXPECT_TRUE(dir_.read("closed.wav") == want) << closed;
    }
}

TEST_F(ClipsayStore, OutputThatCantBeWrittenFailsWithAMessage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--playlist", "a"}}) {
        std::vector<std::string> a{"--store", (dir_ / "store").string()};
        a.insert(a.end(), args.begin(), args.end());
        Said s = clipsay_run(dir_, a, env_, {}, {}, ">/dev/full");
        EXPECT_EQ(s.status, 1) << args[0];
        EXPECT_NE(s.err.find("clipsay: standard output: No space left on device"),
                  std::string::npos)
            << args[0] << ": " << s.err;
    }
}

TEST_F(ClipsayStore, WithoutASoundServerItSaysOnceThatNothingIsHeard) {
    // Given the default audio and no sound server: the one named is a socket nobody serves,
    // whatever server this machine may have
    env_.erase("CLIPVOICE_AUDIO");
    env_["PULSE_SERVER"] = "unix:" + (dir_ / "no-server").string();
    // When two lines are spoken
    Said s = say({}, "a\nbye\n");
    // Then it is said once, and the run succeeds
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "clipsay: no sound server: nothing is heard (use -w FILE to record)\n");
}

/// A file system of `kib` KiB at `at` in a mount namespace of this process's own, for as long
/// as it lives; ok() false where none can be made (no privilege for it).
class SmallDisk {
public:
    SmallDisk(const fs::path& at, int kib) : at_(at) {
        fs::create_directories(at);
        std::string size = "size=" + std::to_string(kib) + "k";
        ok_ = ::unshare(CLONE_NEWNS) == 0 &&
              ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mount("tmpfs", at.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    ~SmallDisk() {
        if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }

private:
    fs::path at_;
    bool ok_ = false;
};

TEST_F(ClipsayStore, ARecordingThatDoesNotFitLeavesTheOldFileAsItWas) {
    // Given an old recording on a 512 KiB file system
    SmallDisk disk(dir_ / "disk", 512);
    ASSERT_TRUE(disk.ok()) << "no small file system could be made: " << std::strerror(errno);
    dir_.write("disk/said.wav", "the old recording");
    // When 30 words (3 MB of sound) are recorded onto it
    std::vector<std::string> args{"-w", (dir_ / "disk/said.wav").string()};
    for (int i = 0; i < 30; ++i) args.push_back("b");
    Said s = say(args);
    // Then the run fails saying why, and the old file is there as it was, alone
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("said.wav: No space left on device"), std::string::npos) << s.err;
    EXPECT_EQ(dir_.read("disk/said.wav"), "the old recording");
    EXPECT_EQ(entries(dir_ / "disk"), std::vector<std::string>{"said.wav"});
}

/// `env` with the test shim preloaded (tests/io_shim.c), the sanitizer's check that its
/// runtime comes first turned off, and `shim`'s settings.
test::Env shimmed(test::Env env, const std::map<std::string, std::string>& shim) {
    env["LD_PRELOAD"] = CLIPVOICE_IO_SHIM;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    for (const auto& [k, v] : shim) env[k] = v;
    return env;
}

struct FullTempCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const FullTempCase& c, std::ostream* os) {
    *os << c.name;
}

class ClipsayFullTemp : public ClipsayStore, public testing::WithParamInterface<FullTempCase> {};

TEST_P(ClipsayFullTemp, AWriteThatFailsAnywhereLeavesTheOldRecordingAndNamesTheFileSystem) {
    // Given an old recording, and a temporary directory on a full file system
    dir_.write("out/said.wav", "the old recording");
    test::Env env = shimmed(env_, {{"SHIM_FULL", (dir_ / "tmp").string()}});
    // When lines are recorded
    std::vector<std::string> args{"--store", (dir_ / "store").string(), "-w",
                                  (dir_ / "out/said.wav").string()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Said s = clipsay_run(dir_, args, env, {}, "a\nb\nhello\na b\n");
    // Then the run fails naming the full file system, and the old file is there as it was,
    // alone, and nothing is left in the temporary directory
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("clipsay: the file system at /"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find(" is full\n"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("said.wav: left as it was: the recording is not whole\n"),
              std::string::npos)
        << s.err;
    EXPECT_EQ(dir_.read("out/said.wav"), "the old recording");
    EXPECT_EQ(entries(dir_ / "out"), std::vector<std::string>{"said.wav"});
    EXPECT_EQ(entries(dir_ / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClipsayFullTemp,
    testing::Values(FullTempCase{"one_at_a_time", {"-j", "1"}}, FullTempCase{"pooled", {"-j", "3"}},
                    FullTempCase{"changed_clips", {"-j", "1", "--rate", "1.5"}},
                    FullTempCase{"cardsay", {"-j", "2", "-p", "cardsay"}}),
    [](const testing::TestParamInfo<FullTempCase>& i) { return std::string(i.param.name); });

TEST_F(ClipsayStore, ATemporaryDirectoryOnASmallFileSystemThatFillsLeavesTheOldRecording) {
    // Given an old recording, and the temporary directory on a file system of 256 KiB
    SmallDisk disk(dir_ / "tmp", 256);
    if (!disk.ok()) GTEST_SKIP() << "no file system may be mounted here: " << std::strerror(errno);
    dir_.write("out/said.wav", "the old recording");
    // When 30 words (3 MB of sound) are recorded
    std::vector<std::string> args{"-w", (dir_ / "out/said.wav").string()};
    for (int i = 0; i < 30; ++i) args.push_back("b");
    Said s = say(args);
    // Then the file system is named, and the old file is as it was, alone
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("the file system at " + (dir_ / "tmp").string() + " is full\n"),
              std::string::npos)
        << s.err;
    EXPECT_EQ(dir_.read("out/said.wav"), "the old recording");
    EXPECT_EQ(entries(dir_ / "out"), std::vector<std::string>{"said.wav"});
}

struct KillCase {
    const char* name;
    std::map<std::string, std::string> shim;
    bool clean_at_once;  // nothing beside the target right after the kill
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class ClipsayKilledWriting : public ClipsayStore, public testing::WithParamInterface<KillCase> {};

TEST_P(ClipsayKilledWriting, LeavesNothingBesideTheTargetOnceTheNextRunIsDone) {
    const KillCase& c = GetParam();
    dir_.write("out/out.wav", "the old recording");
    std::vector<std::string> args{
        "--store", (dir_ / "store").string(), "-w", (dir_ / "out/out.wav").string(), "a", "b",
        "hello"};
    // When the run is killed with SIGKILL while it puts the recording in place
    Said killed = clipsay_run(dir_, args, shimmed(env_, c.shim));
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    // Then the old file is as it was, and (with O_TMPFILE) alone
    EXPECT_EQ(dir_.read("out/out.wav"), "the old recording");
    if (c.clean_at_once) {
        EXPECT_EQ(entries(dir_ / "out"), std::vector<std::string>{"out.wav"});
    }
    // (its working directory goes with its guard)
    EXPECT_TRUE(test::poll_until([&] { return entries(dir_ / "tmp").empty(); }, 5s));
    // And once the next run at the file is done, only the new recording is there
    Said next = clipsay_run(dir_, args, env_);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(dir_.read("out/out.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(entries(dir_ / "out"), std::vector<std::string>{"out.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Kills, ClipsayKilledWriting,
    testing::Values(
        KillCase{"while_copying",
                 {{"SHIM_FILE", "said.wav"}, {"SHIM_FROM", "100000"}, {"SHIM_SIGNAL", "9"}},
                 true},
        KillCase{"while_copying_without_o_tmpfile",
                 {{"SHIM_FILE", "said.wav"},
                  {"SHIM_FROM", "100000"},
                  {"SHIM_SIGNAL", "9"},
                  {"SHIM_NO_TMPFILE", "1"}},
                 false},
        KillCase{"at_the_rename", {{"SHIM_RENAME_SIGNAL", "9"}}, false}),
    [](const testing::TestParamInfo<KillCase>& i) { return std::string(i.param.name); });

TEST_F(ClipsayStore, AWordOfAMegabyteIsNamedByItsStartAndLength) {
    // When a line is one word of a million letters that has no clip
    Said s = say({"--playlist"}, std::string(1000000, 'x') + "\n");
    // Then the message quotes its start, not all of it
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, "clipsay: no clip for \"" + std::string(64, 'x') + "...\" (1000000 bytes)\n");
}

TEST_F(ClipsayStore, OnlyHiddenFilesOfOursThatNoRunWritesAreRemovedBesideTheTarget) {
    // Given beside the target: a recording of a run that is still writing it (locked), one
    // of a run that was killed, a file of the same form that is no recording, and others
    const std::string riff = "RIFF\x24\x00\x00\x00WAVE";
    dir_.write("out/.out.wav.Live01", riff);
    dir_.write("out/.out.wav.Dead01", riff);
    dir_.write("out/.out.wav.Mine01", "notes of mine");
    dir_.write("out/.out.wav.short", riff);
    dir_.write("out/.other.wav.Dead02", riff);
    int live = ::open((dir_ / "out/.out.wav.Live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // When a run records into the target
    Said s = say({"-w", (dir_ / "out/out.wav").string(), "a"});
    ::close(live);
    // Then only the killed run's file is gone
    ASSERT_EQ(s.status, 0) << s.err;
    auto left = entries(dir_ / "out");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.wav.Dead02", ".out.wav.Live01",
                                              ".out.wav.Mine01", ".out.wav.short", "out.wav"}));
}

struct UsageCase {
    std::vector<std::string> args;
    int status;
    const char* err_has;
};

class ClipsayUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ClipsayUsage, BadUsageAndStoresAreExit2WithAMessage) {
    test::TempDir dir;
    make_clip(dir, "store/YIN/fa.YIN", 3000);
    dir.write("nostore/readme", "x");
    test::Env env = base_env(dir);
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args) {
        if (a == "STORE") a = (dir / "store").string();
        if (a == "NOSTORE") a = (dir / "nostore").string();
    }
    Said s = clipsay_run(dir, args, env);
    EXPECT_EQ(s.status, GetParam().status);
    EXPECT_NE(s.err.find(GetParam().err_has), std::string::npos) << s.err;
    EXPECT_EQ(entries(dir / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipsayUsage,
    testing::Values(
        UsageCase{{"--store", "NOSTORE", "a"}, 2, "not a clip store (no YIN"},
        UsageCase{{"--store", "STORE", "-p", "beeper", "a"}, 2, "unknown player"},
        UsageCase{{"--store", "STORE", "-x", "a"}, 2, "unknown option -x"},
        UsageCase{{"--store", "STORE", "-w"}, 2, "needs a value"},
        UsageCase{{"--store", "STORE", "-j", "0", "-w", "a.wav", "a"}, 2, "from 1 to 32"},
        UsageCase{{"--store", "STORE", "--jobs=2x", "-w", "a.wav", "a"}, 2, "from 1 to 32"},
        UsageCase{{"--store", "STORE", "-w", "a.wav", "--stdout", "a"}, 2, "exclude"},
        UsageCase{{"--store", "STORE", "--playlist", "--stdout", "a"}, 2, "runs nothing"},
        UsageCase{{"--store", "STORE", "--dir", "D:\\x", "a"}, 2, "--playlist"},
        UsageCase{{"--store", "STORE", "--playlist", "--dir", "D:\\a.b", "a"}, 2, "dot"},
        // options are matched whole, never as the start of a longer word
        UsageCase{{"--stored", "STORE", "a"}, 2, "unknown option --stored"},
        UsageCase{{"--store", "STORE", "--players", "spksay", "a"}, 2, "unknown option --players"},
        UsageCase{{"--store", "STORE", "--wavy=a.wav", "a"}, 2, "unknown option --wavy"}));

TEST(Clipsay, HelpAndVersionSayWhatAndExit0) {
    test::TempDir dir;
    test::Env env = base_env(dir);
    Said h = clipsay_run(dir, {"--help"}, env);
    EXPECT_EQ(h.status, 0);
    for (const char* opt : {"--player", "--wav", "--stdout", "--playlist", "--store", "--dir"})
        EXPECT_NE(h.out.find(opt), std::string::npos) << opt;
    Said v = clipsay_run(dir, {"--version"}, env);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("clipsay ", 0), 0u) << v.out;
}

TEST(Clipsay, TheStoreCanBeChosenBySetting) {
    test::TempDir dir;
    make_clip(dir, "mine/YIN/fzz.YIN", 3000);
    test::Env env = base_env(dir);
    env["CLIPVOICE_STORE"] = (dir / "mine").string();
    Said s = clipsay_run(dir, {"--playlist", "ZZ"}, env);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, "D:\r\nzz 0 2999\r\n");
}

// ---- On the demo store --------------------------------------------------------------------------

uint32_t wavlen(const fs::path& clip) {
    std::ifstream f(clip, std::ios::binary);
    unsigned char h[44] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    return h[40] | h[41] << 8 | h[42] << 16 | static_cast<uint32_t>(h[43]) << 24;
}

/// A play-list for `words` of the demo store written by hand: each clip in windows of 5000
/// from its header's length.
std::string hand_made_list(const std::vector<std::string>& words) {
    std::string list = "D:\\store\r\n";
    for (const auto& w : words) {
        uint32_t last = wavlen(kDemoStore / "YIN" / ("f" + w + ".YIN")) - 1;
        uint32_t from = 0, to = std::min<uint32_t>(5045, last);
        for (;;) {
            list += w + " " + std::to_string(from) + " " + std::to_string(to) + "\r\n";
            if (to == last) break;
            from = to;
            to = std::min(to + 5000, last);
        }
    }
    return list;
}

struct PlayerCase {
    const char* player;
};

class ClipsayDemo : public testing::TestWithParam<PlayerCase> {};

TEST_P(ClipsayDemo, RecordingEqualsTheHandMadePlayListThroughThePlayer) {
    REQUIRE_DEMO();
    const std::string player = GetParam().player;
    const std::vector<std::string> words{"the", "quick", "brown", "fox"};
    test::TempDir dir;
    test::Env env = base_env(dir);

    // Given the hand-made play-list run through the player in a directory of its own, drive
    // D: mapped to the demo
    test::TempDir by_hand;
    by_hand.write("qdxtemp.tmp", hand_made_list(words));
    fs::copy_file(kDemoDir / "NOYIN.YIN", by_hand / "NOYIN.YIN");
    test::RunOptions o;
    o.trace = false;
    o.env["CLIPVOICE_DRIVE_D"] = kDemoDir.string();
    o.env["CLIPVOICE_AUDIO"] = "wav:" + (dir / "by_hand.wav").string();
    if (player == "cardsay") {
        test::RunOptions join = o;
        join.env["CLIPVOICE_AUDIO"] = "none";
        ASSERT_EQ(test::run_program("clipjoin", by_hand, join).status, 0);
        o.env["SOUND"] = (fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice").string();
        o.env["BLASTER"] = "A220 I5 D1";
        o.args = {"QDXTMP.VOC"};
    } else if (player == "lptsay") {
        o.args = {"0"};
    }
    ASSERT_EQ(test::run_program(player, by_hand, o).status, 0);

    // When clipsay says the words with the demo store, SOUND and BLASTER unset
    Said s = clipsay_run(dir,
                         {"--store", (kDemoDir / "store").string(), "-p", player, "-w", "said.wav",
                          "the", "quick", "brown", "fox"},
                         env);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "");

    // Then both recordings hold the same samples
    auto want = test::read_wav(dir / "by_hand.wav");
    auto got = test::read_wav(dir / "said.wav");
    ASSERT_TRUE(want && got);
    EXPECT_GT(want->frames.size(), 44100u);
    EXPECT_EQ(got->rate_hz, want->rate_hz);
    EXPECT_TRUE(got->frames == want->frames)
        << got->frames.size() << " frames, by hand " << want->frames.size();
}

INSTANTIATE_TEST_SUITE_P(Players, ClipsayDemo,
                         testing::Values(PlayerCase{"lptsay"}, PlayerCase{"spksay"},
                                         PlayerCase{"cardsay"}),
                         [](const testing::TestParamInfo<PlayerCase>& i) {
                             return std::string(i.param.player);
                         });

TEST(ClipsayDemoStdout, StandardOutputGetsTheSameWavAsTheFile) {
    REQUIRE_DEMO();
    test::TempDir dir;
    test::Env env = base_env(dir);
    Said file = clipsay_run(dir, {"-w", "said.wav", "the", "lazy", "dog"}, env);
    ASSERT_EQ(file.status, 0) << file.err;
    Said out = clipsay_run(dir, {"--stdout", "the", "lazy", "dog"}, env);
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_GT(out.out.size(), 44u);
    EXPECT_TRUE(out.out == dir.read("said.wav"));
}

TEST(ClipsayDemoStdin, EveryLineIsSpokenIntoOneRecording) {
    REQUIRE_DEMO();
    // Given the sentence in three lines on standard input (and an empty one)
    test::TempDir dir;
    test::Env env = base_env(dir);
    Said lines = clipsay_run(dir, {"-w", "lines.wav"}, env, {}, "the quick\n\nbrown\nfox");
    ASSERT_EQ(lines.status, 0) << lines.err;
    // Then the recording is each line's, as said alone, one after the other
    std::vector<int16_t> alone;
    for (const char* line : {"the quick", "brown", "fox"}) {
        Said one = clipsay_run(dir, {"-w", "one.wav", line}, env);
        ASSERT_EQ(one.status, 0) << one.err;
        auto w = test::read_wav(dir / "one.wav");
        ASSERT_TRUE(w.has_value());
        alone.insert(alone.end(), w->frames.begin(), w->frames.end());
    }
    auto a = test::read_wav(dir / "lines.wav");
    ASSERT_TRUE(a.has_value());
    EXPECT_GT(alone.size(), 44100u);
    EXPECT_TRUE(a->frames == alone);
}

// ---- Processes ----------------------------------------------------------------------------------

/// A clipsay started in a process group of its own (as a shell starts a job), standard
/// input from `in_fd`.
class Job {
public:
    Job(const std::vector<std::string>& args, const test::Env& env, const fs::path& cwd, int in_fd,
        const fs::path& out, const fs::path& err) {
        std::vector<std::string> argv{test::program_path("clipsay")};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envs) e.push_back(s.data());
        e.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int r = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int i = in_fd >= 0 ? in_fd : ::open("/dev/null", O_RDONLY);
            if (o < 0 || r < 0 || i < 0 || chdir(cwd.c_str()) != 0) _exit(127);
            dup2(i, 0);
            dup2(o, 1);
            dup2(r, 2);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        if (pid_ > 0 && !status_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int ws = 0;
            if (waitpid(pid_, &ws, WNOHANG) == pid_) {
                status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
                break;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// The demo sentence, three times: about 14 s on the real clock.
std::vector<std::string> long_sentence() {
    std::vector<std::string> words;
    for (int i = 0; i < 3; ++i)
        for (const char* w : {"clipvoice", "says", "the", "quick", "brown", "fox", "jumps", "over",
                              "the", "lazy", "dog"})
            words.push_back(w);
    return words;
}

TEST(ClipsayDemoTogether, TwoRunsAtOnceInOneDirectoryBothSpeakFullyAndLeaveItAsItWas) {
    REQUIRE_DEMO();
    // Given a directory with a play-list and a fallback clip of its own, and the sentence
    // said alone
    test::TempDir dir, out;
    test::Env env = base_env(out);
    dir.write("qdxtemp.tmp", "D:\\elsewhere\r\nmine 0 100\r\n");
    dir.write("NOYIN.YIN", "not a clip");
    std::vector<std::string> words = long_sentence();
    std::vector<std::string> alone_args{"-w", (out / "alone.wav").string()};
    alone_args.insert(alone_args.end(), words.begin(), words.end());
    ASSERT_EQ(clipsay_run(out, alone_args, env).status, 0);

    // When two runs start there at once, recording elsewhere
    std::vector<std::unique_ptr<Job>> jobs;
    for (const char* name : {"a.wav", "b.wav"}) {
        std::vector<std::string> args{"-w", (out / name).string()};
        args.insert(args.end(), words.begin(), words.end());
        jobs.push_back(std::make_unique<Job>(args, env, dir.path(), -1,
                                             out / (std::string(name) + ".out"),
                                             out / (std::string(name) + ".err")));
    }
    // Then both succeed, each recording all of the sentence
    auto alone = test::read_wav(out / "alone.wav");
    ASSERT_TRUE(alone);
    for (auto& j : jobs) EXPECT_EQ(j->wait(60s), 0);
    for (const char* name : {"a.wav", "b.wav"}) {
        auto w = test::read_wav(out / name);
        ASSERT_TRUE(w) << name;
        EXPECT_TRUE(w->frames == alone->frames) << name;
    }
    // And the directory is as it was, and no temporary directory is left
    auto listing = entries(dir.path());
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{"NOYIN.YIN", "qdxtemp.tmp"}));
    EXPECT_EQ(dir.read("qdxtemp.tmp"), "D:\\elsewhere\r\nmine 0 100\r\n");
    EXPECT_EQ(dir.read("NOYIN.YIN"), "not a clip");
    EXPECT_EQ(entries(out / "tmp"), std::vector<std::string>{});
}

class ClipsaySignal : public testing::TestWithParam<int> {};

TEST_P(ClipsaySignal, MidSentenceEndsAt128PlusSignalLeavingNothingAndTheTerminalSane) {
    REQUIRE_DEMO();
    const int sig = GetParam();
    Pty pty;
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
    // Given clipsay speaking a long sentence on the real clock, the terminal as its input
    test::TempDir dir;
    test::Env env = base_env(dir);
    env["CLIPVOICE_CLOCK"] = "real";
    tcflag_t before = pty.lflag();
    Job job(long_sentence(), env, dir.path(), pty.slave(), dir / "out", dir / "err");
    std::string marker = "TMPDIR=" + (dir / "tmp").string();
    ASSERT_TRUE(test::poll_until([&] { return !test::players_with(marker).empty(); }, 20s));
    // (the player has the terminal once it is out of canonical mode)
    test::poll_until([&] { return (pty.lflag() & ICANON) == 0; }, 5s);
    std::this_thread::sleep_for(500ms);

    // When the signal comes to the job (SIGINT as the terminal sends it: to the group)
    if (sig == SIGINT)
        kill(-job.pid(), sig);
    else
        kill(job.pid(), sig);

    // Then it ends soon, by that signal, with no player left, no temporary directory, and
    // the terminal as it was
    EXPECT_EQ(job.wait(3s), 128 + sig) << dir.read("err");
    EXPECT_EQ(entries(dir / "tmp"), std::vector<std::string>{});
    EXPECT_EQ(test::players_with(marker), std::vector<pid_t>{});
    EXPECT_EQ(pty.lflag() & (ICANON | ECHO), before & (ICANON | ECHO));
    EXPECT_EQ(dir.read("out"), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ClipsaySignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) {
                             return std::string(sigabbrev_np(i.param));
                         });

TEST(ClipsayKilled, KillingTheWholeGroupLeavesNoDirectoryAndNoPlayer) {
    REQUIRE_DEMO();
    // Given clipsay speaking a long sentence on the real clock
    test::TempDir dir;
    test::Env env = base_env(dir);
    env["CLIPVOICE_CLOCK"] = "real";
    Job job(long_sentence(), env, dir.path(), -1, dir / "out", dir / "err");
    std::string marker = "TMPDIR=" + (dir / "tmp").string();
    ASSERT_TRUE(test::poll_until([&] { return !test::players_with(marker).empty(); }, 20s));
    // (its working directory is private)
    auto made = entries(dir / "tmp");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("clipsay-", 0), 0u) << made[0];
    EXPECT_EQ(fs::status(dir / "tmp" / made[0]).permissions() & fs::perms::all,
              fs::perms::owner_all);

    // When its whole process group is killed outright, as speech-dispatcher stops a voice
    kill(-job.pid(), SIGKILL);
    EXPECT_EQ(job.wait(3s), 128 + SIGKILL);

    // Then the temporary directory goes soon after, and no player is left
    EXPECT_TRUE(test::poll_until([&] { return entries(dir / "tmp").empty(); }, 2s));
    EXPECT_EQ(test::players_with(marker), std::vector<pid_t>{});
}

TEST(ClipsayStdinLive, EachLineIsSpokenBeforeTheNextArrives) {
    REQUIRE_DEMO();
    // Given clipsay reading a pipe, on the real clock, its players tracing to a file
    test::TempDir dir;
    test::Env env = base_env(dir);
    env["CLIPVOICE_CLOCK"] = "real";
    env["CLIPVOICE_TRACE"] = (dir / "trace").string();
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    Job job({}, env, dir.path(), p[0], dir / "out", dir / "err");
    ::close(p[0]);
    auto lists_done = [&] {
        std::string t = dir.read("trace");
        size_t n = 0;
        for (size_t at = 0; (at = t.find("delete 0 qdxtemp.tmp", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    // When a line comes, and the next only once it was heard
    const std::vector<std::string> lines{"the\n", "The!\n", "(the)\n", "the.\n"};
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(::write(p[1], lines[i].data(), lines[i].size()),
                  static_cast<ssize_t>(lines[i].size()));
        // Then its player speaks all of it (the real clock paces it as it is heard) and
        // deletes its play-list while the pipe is still open: nothing waits for more input.
        // How soon is the host's load, measured in bench/, not here.
        ASSERT_TRUE(test::poll_until([&] { return lists_done() == i + 1; }, 20s))
            << "line " << i << " was not spoken before the next one came";
    }
    ::close(p[1]);
    EXPECT_EQ(job.wait(10s), 0) << dir.read("err");
}

}  // namespace

namespace {

TEST(ClipsayDemoLexicon, AWordOfTheLexiconIsSpokenAsItsClips) {
    REQUIRE_DEMO();
    // Given the demo's play-list, whose sentence starts "clipvoice says"
    test::TempDir dir;
    Said s = clipsay_run(
        dir,
        {"--store", (kDemoDir / "store").string(), "--playlist", "--dir", "D:\\store", "Clipsay"},
        base_env(dir));
    ASSERT_EQ(s.status, 0) << s.err;
    std::ifstream f(kDemoDir / "qdxtemp.tmp", std::ios::binary);
    std::ostringstream list;
    list << f.rdbuf();
    // Then the lexicon's word "clipsay" is those two words' lines
    std::string text = list.str();
    size_t says = text.find("says 0 ");
    ASSERT_NE(says, std::string::npos);
    size_t end = text.find("\r\n", says) + 2;
    EXPECT_EQ(s.out, text.substr(0, end));
}

TEST(ClipsayInstalled, FindsItsPlayersDriverStoreAndNamesItselfInTheVoiceConfiguration) {
    REQUIRE_DEMO();
    // Given the build installed under a prefix of its own
    test::TempDir dir;
    fs::path prefix = dir / "prefix";
    std::string cmd = "cmake --install '" + std::string(CLIPVOICE_BUILD_DIR) + "' --prefix '" +
                      prefix.string() + "' >'" + (dir / "install.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("install.log");

    // Then the speech-dispatcher configuration names the installed clipsay, quoted for bash
    // (and its quotes escaped for the configuration's parser)
    std::ifstream conf(prefix / "share/clipvoice/speech-dispatcher/clipvoice.conf");
    std::ostringstream c;
    c << conf.rdbuf();
    EXPECT_NE(c.str().find("GenericExecuteSynth \"\\'" + (prefix / "bin/clipsay").string() +
                           "\\' --speechd "),
              std::string::npos)
        << c.str();
    // And the installed clipsay speaks with the installed demo store through cardsay, the
    // driver found without SOUND or BLASTER
    test::Env env = base_env(dir);
    std::vector<std::string> argv{(prefix / "bin/clipsay").string(), "-p",  "cardsay", "-w",
                                  (dir / "said.wav").string(),       "the", "fox"};
    test::Child run(argv, env, test::Stdio{-1, (dir / "out").string(), (dir / "err").string()},
                    dir.path().string());
    EXPECT_EQ(run.wait(60s), 0) << dir.read("err");
    auto w = test::read_wav(dir / "said.wav");
    ASSERT_TRUE(w);
    EXPECT_GT(w->frames.size(), 44100u / 2);
}

}  // namespace

namespace {

class ClipsayPlayerFails : public testing::TestWithParam<PlayerCase> {};

TEST_P(ClipsayPlayerFails, ItsExitStatusIsReportedAndTheRunFails) {
    // Given a store whose clip the players can't play on a machine without free memory
    test::TempDir dir;
    make_clip(dir, "store/YIN/fa.YIN", 3000);
    make_clip(dir, "store/NOYIN.YIN", 1000);
    test::Env env = base_env(dir);
    env["CLIPVOICE_MEMORY"] = "0";
    // When it is spoken
    Said s = clipsay_run(
        dir, {"--store", (dir / "store").string(), "-p", GetParam().player, "-w", "said.wav", "a"},
        env);
    // Then the player's fall-back status is told, and the run's status is 1
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, "clipsay: " + std::string(GetParam().player) + " ended with exit status 1\n");
    EXPECT_EQ(entries(dir / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Players, ClipsayPlayerFails,
                         testing::Values(PlayerCase{"lptsay"}, PlayerCase{"spksay"}),
                         [](const testing::TestParamInfo<PlayerCase>& i) {
                             return std::string(i.param.player);
                         });

struct PoolCase {
    const char* name;
    std::vector<std::string> args;  // besides -j and where the recording goes
    std::string input;
    bool demo;           // the demo store, else one made here whose players run out of memory
    bool to_stdout;      // the recording on standard output
    bool trace = false;  // the players traced
};

void PrintTo(const PoolCase& c, std::ostream* os) {
    *os << c.name;
}

class ClipsayPool : public testing::TestWithParam<PoolCase> {};

TEST_P(ClipsayPool, ManyPlayerRunsAtOnceRecordAndSayWhatOneAtATimeDoes) {
    const PoolCase& c = GetParam();
    if (c.demo) {
        REQUIRE_DEMO();
    }
    test::TempDir dir;
    test::Env env = base_env(dir);
    std::vector<std::string> args = c.args;
    if (!c.demo) {
        make_clip(dir, "store/YIN/fa.YIN", 3000);
        make_clip(dir, "store/NOYIN.YIN", 1000);
        env["CLIPVOICE_MEMORY"] = "0";
        args.insert(args.begin(), {"--store", (dir / "store").string()});
    }
    // Given the text recorded one player run at a time
    auto record = [&](const std::string& jobs, const std::string& wav) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-j", jobs});
        if (c.to_stdout)
            a.push_back("--stdout");
        else
            a.insert(a.end(), {"-w", wav});
        test::Env e = env;
        if (c.trace) e["CLIPVOICE_TRACE"] = (dir / ("trace-" + jobs)).string();
        return clipsay_run(dir, a, e, {}, c.input);
    };
    Said one = record("1", "one.wav");
    // When it is recorded with several at once, and with as many as the text has lines
    for (const char* jobs : {"3", "32"}) {
        Said many = record(jobs, "many.wav");
        // Then the status, the messages in their order and the recording are the same
        EXPECT_EQ(many.status, one.status) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
        EXPECT_TRUE(many.out == one.out) << jobs;
        if (!c.to_stdout) {
            EXPECT_TRUE(dir.read("many.wav") == dir.read("one.wav")) << jobs;
        }
        if (c.trace) {
            EXPECT_GT(dir.read("trace-1").size(), 1000u);
            EXPECT_TRUE(dir.read("trace-" + std::string(jobs)) == dir.read("trace-1")) << jobs;
        }
    }
    if (c.demo && !c.to_stdout) {
        EXPECT_GT(dir.read("one.wav").size(), 44u * 100);
    }
    if (!c.demo) {
        EXPECT_NE(one.err.find("ended with exit status 1\nclipsay: no clip for \"zz\"\n"),
                  std::string::npos)
            << one.err;
    }
    EXPECT_EQ(entries(dir / "tmp"), std::vector<std::string>{});
}

// Lines of words with and without clips, empty ones and an undecodable byte among them.
std::string many_lines() {
    std::string text;
    const char* lines[] = {"the quick", "zzz brown",      "",    "fox \xff jumps", "over the", "qq",
                           "lazy dog",  "clipvoice says", "the", "brown fox"};
    for (int round = 0; round < 3; ++round)
        for (const char* l : lines) text += std::string(l) + "\n";
    return text + "the end";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClipsayPool,
    testing::Values(PoolCase{"lptsay", {}, many_lines(), true, false},
                    PoolCase{"spksay", {"-p", "spksay"}, many_lines(), true, false},
                    PoolCase{"cardsay", {"-p", "cardsay"}, many_lines(), true, false},
                    PoolCase{"stdout", {"--rate", "1.5"}, many_lines(), true, true},
                    PoolCase{
                        "traced", {}, "the quick\nbrown fox\nzzz\nthe end\n", true, false, true},
                    PoolCase{"failing", {}, "a\nzz a\n\na b\na\n", false, false},
                    PoolCase{"failing_stdout", {"-p", "spksay"}, "a\nzz a\na\n", false, true}),
    [](const testing::TestParamInfo<PoolCase>& i) { return std::string(i.param.name); });

TEST(ClipsayDemoPipe, AReaderOfAPipeGetsAWholeWavFile) {
    REQUIRE_DEMO();
    // Given clipsay --stdout writing into a pipe
    test::TempDir dir;
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    std::string got;
    {
        Job job({"--stdout", "the", "lazy", "dog"}, base_env(dir), dir.path(), -1,
                "/proc/self/fd/" + std::to_string(p[1]), dir / "err");
        ::close(p[1]);
        char buf[65536];
        for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, n);
        ::close(p[0]);
        EXPECT_EQ(job.wait(30s), 0) << dir.read("err");
    }
    // Then it is a RIFF WAVE file whose lengths are those of the bytes that came
    ASSERT_GT(got.size(), 44u);
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(got[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(got[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(got[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(got[at + 3])) << 24;
    };
    EXPECT_EQ(got.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4), got.size() - 8);
    size_t data = got.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(le32(data + 4), got.size() - data - 8);
    EXPECT_GT(le32(data + 4), 44100u);
}

}  // namespace
