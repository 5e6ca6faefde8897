// The state directory and its files: taken only when no other user may write it, written
// without following anything planted there.
#include "platform/host/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "platform/machine/settings.h"
#include "support.h"

namespace {

using test::TempDir;
namespace fs = std::filesystem;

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

}  // namespace
