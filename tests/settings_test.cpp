// The machine settings, and what a run does with the outputs they name: the state
// directory and its files, the trace, and the standard descriptors a run finds closed.
#include "platform/machine/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/host/state.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::TempDir;
namespace fs = std::filesystem;

// ---- machine settings ----------------------------------------------------------------------

TEST(Settings, MalformedValuesNameTheirVariable) {
    struct Case {
        const char* var;
        const char* value;
    };
    const Case cases[] = {
        {"CLIPVOICE_AUDIO", "wav:"},
        {"CLIPVOICE_AUDIO", "loud"},
        {"CLIPVOICE_CLOCK", "sundial"},
        {"CLIPVOICE_MEMORY", "lots"},
        {"CLIPVOICE_MEMORY", "609"},
        {"CLIPVOICE_MEMORY", "-1"},
        {"CLIPVOICE_KEYS", "1,,2"},
        {"CLIPVOICE_KEYS", "x"},
        {"CLIPVOICE_KEYS", "3,"},
        {"CLIPVOICE_DIGPLAY", "maybe"},
        {"CLIPVOICE_SB", "A220 I5"},
        {"CLIPVOICE_SB", "A2G0 I5 D1"},
        {"CLIPVOICE_DRIVE_D", "/nonexistent/dir"},
        {"CLIPVOICE_DRIVE_d", "/tmp"},
        {"CLIPVOICE_DRIVE_z", "/nonexistent/dir"},
        {"CLIPVOICE_TRACE", ""},
        {"CLIPVOICE_STATE", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        auto s = pc::parse_settings(
            [&](const char* name) { return std::string(name) == c.var ? c.value : nullptr; },
            &error);
        EXPECT_FALSE(s) << c.var << "=" << c.value;
        EXPECT_EQ(error.rfind(std::string(c.var) + ":", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Settings, WellFormedValuesAreTaken) {
    std::map<std::string, std::string> env = {{"CLIPVOICE_AUDIO", "wav:/tmp/x.wav"},
                                              {"CLIPVOICE_CLOCK", "virtual"},
                                              {"CLIPVOICE_MEMORY", "64"},
                                              {"CLIPVOICE_KEYS", "30,0,7"},
                                              {"CLIPVOICE_DIGPLAY", "none"},
                                              {"CLIPVOICE_SB", "a240 i7 d3 h5 t6"},
                                              {"CLIPVOICE_DRIVE_D", "/tmp"},
                                              {"CLIPVOICE_STATE", "/tmp/st"}};
    std::string error;
    auto s = pc::parse_settings(
        [&](const char* name) {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->audio, pc::AudioKind::kWav);
    EXPECT_EQ(s->wav_path, "/tmp/x.wav");
    EXPECT_EQ(s->memory_kib, 64u);
    EXPECT_EQ(s->keys, (std::vector<uint64_t>{0, 7, 30}));
    EXPECT_FALSE(s->digplay_resident);
    EXPECT_EQ(s->sb, (pc::BlasterConfig{0x240, 7, 3}));
    EXPECT_EQ(s->drives['D' - 'A'], "/tmp");
    EXPECT_EQ(s->state_dir, "/tmp/st");

    auto none = pc::parse_settings(
        [](const char* name) { return std::string(name) == "CLIPVOICE_SB" ? "none" : nullptr; },
        &error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->sb);
    EXPECT_EQ(none->memory_kib, 576u);
}

TEST(Settings, StateDirectoryOfAnotherUserIsRefused) {
    TempDir dir;
    std::string error;
    std::string mine = (dir / "mine").string();
    EXPECT_TRUE(pc::prepare_state_dir(mine, &error)) << error;
    EXPECT_EQ(std::filesystem::status(mine).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    dir.write("file", "x");
    EXPECT_FALSE(pc::prepare_state_dir((dir / "file").string(), &error));
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    std::string theirs = (dir / "theirs").string();
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(pc::prepare_state_dir(theirs, &error));
    EXPECT_NE(error.find("CLIPVOICE_STATE"), std::string::npos);
}

TEST(Settings, ADriveNamedInLowerCaseIsRefusedNamingTheUpperCaseOne) {
    // Given drive D: named in lower case only
    std::string error;
    // When the settings are read
    auto s = pc::parse_settings(
        [](const char* name) {
            return std::string(name) == "CLIPVOICE_DRIVE_d" ? "/tmp" : nullptr;
        },
        &error);
    // Then they are refused, and the message says which name to use
    EXPECT_FALSE(s);
    EXPECT_NE(error.find("CLIPVOICE_DRIVE_D"), std::string::npos) << error;
}

// ---- the state directory and its files ----------------------------------------------------

struct StateDirCase {
    const char* what;
    mode_t mode;
    bool taken;
};

void PrintTo(const StateDirCase& c, std::ostream* os) {
    *os << c.what;
}

class StateDirectory : public testing::TestWithParam<StateDirCase> {};

TEST_P(StateDirectory, IsTakenOnlyWhenNoOtherUserMayWriteIt) {
    // Given a state directory of this user with the mode
    const StateDirCase& c = GetParam();
    TempDir dir;
    std::string state = (dir / "state").string();
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(state.c_str(), c.mode), 0);
    // When it is prepared
    std::string error;
    bool taken = pc::prepare_state_dir(state, &error);
    // Then it is taken, or refused with one line naming the variable and the directory
    EXPECT_EQ(taken, c.taken) << c.what;
    if (!c.taken) {
        EXPECT_EQ(error.rfind("CLIPVOICE_STATE: ", 0), 0u) << error;
        EXPECT_NE(error.find(state), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StateDirectory,
                         testing::Values(StateDirCase{"private", 0700, true},
                                         StateDirCase{"readable by all", 0755, true},
                                         StateDirCase{"group writable", 0770, false},
                                         StateDirCase{"others writable", 0707, false},
                                         StateDirCase{"shared tmp", 01777, false},
                                         StateDirCase{"group writable sticky", 01730, false}),
                         [](const testing::TestParamInfo<StateDirCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

/// A file only this user may read, to plant links to.
fs::path victim(const TempDir& dir) {
    dir.write("victim", "secret");
    fs::permissions(dir / "victim", fs::perms(0600));
    return dir / "victim";
}

TEST(StateDirectory, ASharedOneIsRefusedBeforeAnythingIsWritten) {
    // Given a world-writable state directory where another user planted a link to our file
    TempDir dir;
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(01777));
    fs::create_symlink(victim(dir), dir / "shared" / "lpt1.new");
    fs::create_symlink(victim(dir), dir / "shared" / "lpt1");
    // When lptsay is told to use it
    test::RunOptions o;
    o.args = {"ON"};
    o.env["CLIPVOICE_STATE"] = (dir / "shared").string();
    test::RunResult r = test::run_program("lptsay", dir, o);
    // Then the run is refused with one line naming the variable, and our file is untouched
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("lptsay: CLIPVOICE_STATE: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.trace.empty());
    EXPECT_EQ(dir.read("victim"), "secret");
}

TEST(StateDirectory, TheDefaultOneIsCheckedToo) {
    // Given no CLIPVOICE_STATE, and a default state directory anyone may write
    TempDir dir;
    fs::create_directories(dir / "run" / "clipvoice");
    fs::permissions(dir / "run" / "clipvoice", fs::perms(0777));
    // When a program runs
    test::RunOptions o;
    o.unset = {"CLIPVOICE_STATE"};
    o.env["XDG_RUNTIME_DIR"] = (dir / "run").string();
    dir.write("qdxtemp.tmp", "clips\n");
    test::RunResult r = test::run_program("spksay", dir, o);
    // Then it is refused as a named one would be, and nothing was done
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("CLIPVOICE_STATE"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.exists("qdxtemp.tmp"));
}

TEST(StateFile, IsWrittenWithoutFollowingAnythingPlanted) {
    // Given links to our file planted at the state file, at the old temporary name and at the
    // first temporary name this process would take
    TempDir dir;
    const std::string path = (dir / "lpt1").string();
    fs::create_symlink(victim(dir), path);
    fs::create_symlink(victim(dir), path + ".new");
    const std::string first = path + ".new." + std::to_string(::getpid()) + ".0";
    fs::create_symlink(victim(dir), first);
    // When the state is written
    EXPECT_TRUE(pc::write_state_file(path, "\x42\x04", 2));
    // Then the state file is a plain file of its own, no link was followed or removed, and
    // no temporary file is left
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(dir.read("lpt1"), "\x42\x04");
    EXPECT_EQ(dir.read("victim"), "secret");
    EXPECT_TRUE(fs::is_symlink(path + ".new"));
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
    // And read back
    char regs[2] = {};
    EXPECT_EQ(pc::read_state_file(path, regs, sizeof regs), 2);
    EXPECT_EQ(std::string(regs, 2), "\x42\x04");
}

TEST(StateFile, OnlyAPlainFileIsRead) {
    TempDir dir;
    dir.write("regs", "\x11\x22");
    fs::create_symlink(dir / "regs", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    char regs[2] = {};
    // A plain file is read; a link, a FIFO (which must not hang the start) and nothing are not
    EXPECT_EQ(pc::read_state_file((dir / "regs").string(), regs, sizeof regs), 2);
    EXPECT_EQ(pc::read_state_file((dir / "link").string(), regs, sizeof regs), -1);
    EXPECT_EQ(pc::read_state_file((dir / "fifo").string(), regs, sizeof regs), -1);
    EXPECT_EQ(pc::read_state_file((dir / "none").string(), regs, sizeof regs), -1);
    // A write that can't be done says so and leaves nothing behind
    EXPECT_FALSE(pc::write_state_file((dir / "nodir" / "lpt1").string(), "ab", 2));
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

TEST(StateFile, TheParallelPortSavesItsRegistersThroughIt) {
    // Given a private state directory holding a link to our file at the old temporary name
    TempDir dir;
    fs::create_directory(dir / ".state");
    fs::permissions(dir / ".state", fs::perms::owner_all);
    fs::create_symlink(victim(dir), dir / ".state" / "lpt1.new");
    // When a run leaves the port's control lines set
    test::RunOptions on;
    on.args = {"ON"};
    ASSERT_EQ(test::run_program("lptsay", dir, on).status, 0);
    // Then the registers are in a state file of their own, and the link was not followed
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / ".state"))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"lpt1", "lpt1.new"}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / ".state" / "lpt1")));
    EXPECT_EQ(fs::file_size(dir / ".state" / "lpt1"), 2u);
    EXPECT_EQ(dir.read("victim"), "secret");
}

// ---- outputs: the trace, and standard descriptors found closed ----------------------------

/// A clip store whose one clip line gives a trace of some 6 KB.
void speakable(const TempDir& dir) {
    dir.write("NOYIN.YIN", test::make_yin_clip(test::sample_ramp(200)));
    dir.write(test::clip_file("a1", "clips"), test::make_yin_clip(test::sample_ramp(5000)));
    dir.write("qdxtemp.tmp", test::playlist("clips", {"a1 0 3200"}));
}

struct TraceCase {
    const char* what;
    const char* trace;  ///< CLIPVOICE_TRACE; "" for the test's own file
    rlim_t file_limit;  ///< 0 for none
    int status;
    std::string err;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.what;
}

class TraceOutput : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceOutput, ThatCantBeWrittenIsAFailedRun) {
    // Given a run whose trace goes where the case says
    const TraceCase& c = GetParam();
    TempDir dir;
    speakable(dir);
    test::RunOptions o;
    if (*c.trace) o.env["CLIPVOICE_TRACE"] = c.trace;
    // When spksay speaks, the disk perhaps full past the limit
    test::RunResult r;
    if (c.file_limit) {
        test::FileSizeLimit limit(c.file_limit);
        r = test::run_program("spksay", dir, o);
    } else {
        r = test::run_program("spksay", dir, o);
    }
    // Then a lost line fails the run with one message; the sound was still played
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceOutput,
                         testing::Values(TraceCase{"written", "", 0, 0, ""},
                                         TraceCase{"on a full device", "/dev/full", 0, 1,
                                                   "spksay: the trace could not be written out\n"},
                                         TraceCase{"on a full disk", "", 4096, 1,
                                                   "spksay: the trace could not be written out\n"}),
                         [](const testing::TestParamInfo<TraceCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

struct ClosedCase {
    const char* what;
    const char* program;
    std::vector<int> closed;  ///< standard descriptors closed at the start
    std::string input;
    bool trace;
    int status;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.what;
}

/// Runs `c.program` in `dir` with a WAV line-out and the descriptors of `c.closed` closed;
/// the others go to files. The exit status.
int run_with_closed(const TempDir& dir, const ClosedCase& c) {
    dir.write(".stdin", c.input);
    std::vector<std::string> env = {"CLIPVOICE_AUDIO=wav:r.wav", "CLIPVOICE_CLOCK=virtual",
                                    "CLIPVOICE_STATE=" + (dir / ".state").string()};
    if (c.trace) env.push_back("CLIPVOICE_TRACE=" + (dir / ".trace").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = test::program_path(c.program);
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        int fds[3] = {::open(".stdin", O_RDONLY),
                      ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int fd = 0; fd < 3; ++fd) {
            if (fds[fd] < 0) _exit(127);
            dup2(fds[fd], fd);
        }
        for (int fd : fds) ::close(fd);
        for (int fd : c.closed) ::close(fd);
        execve(prog.c_str(), argv, envp.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

class ClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, NeverTakeTheProgramsMessagesIntoItsFiles) {
    // Given a run started with standard descriptors closed
    const ClosedCase& c = GetParam();
    TempDir dir;
    speakable(dir);
    // When it runs
    int status = run_with_closed(dir, c);
    // Then it ends as it would otherwise, the WAV is a WAV, and no message landed in a file
    EXPECT_EQ(status, c.status) << c.what;
    const std::string wav = dir.read("r.wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF") << c.what;
    EXPECT_EQ(wav.substr(8, 4), "WAVE") << c.what;
    for (const char* file : {"r.wav", ".trace"}) {
        const std::string bytes = dir.read(file);
        for (const char* text : {"FMTA", "cannot open", "spksay:", "rowfix:"})
            EXPECT_EQ(bytes.find(text), std::string::npos)
                << c.what << ": " << file << " holds " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedDescriptors,
    testing::Values(ClosedCase{"rowfix stdout", "rowfix", {1}, "a b\n", false, 1},
                    ClosedCase{"rowfix stdout traced", "rowfix", {1}, "a b\n", true, 1},
                    ClosedCase{"rowfix stdin", "rowfix", {0}, "", true, 1},
                    ClosedCase{"rowfix all three", "rowfix", {0, 1, 2}, "", true, 1},
                    ClosedCase{"spksay all three", "spksay", {0, 1, 2}, "", true, 0}),
    [](const testing::TestParamInfo<ClosedCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
