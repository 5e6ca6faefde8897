// DOS create-new (function 5Bh) and commit (function 68h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/handles.h"
#include "platform/trace.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

class DosNewTest : public testing::Test {
protected:
    void SetUp() override {
        pc::Settings s = test::quiet_settings(dir);
        s.drives['C' - 'A'] = dir.path().string();
        s.drives['X' - 'A'] = "/dev";
        s.trace_path = (dir / ".trace").string();
        machine = std::make_unique<test::MachineFixture>(dir, s);
    }

    std::vector<std::string> create_lines() {
        machine->machine().trace().flush();
        std::vector<std::string> out;
        std::ifstream t(dir / ".trace");
        for (std::string line; std::getline(t, line);)
            if (line.rfind("create ", 0) == 0) out.push_back(line);
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<test::MachineFixture> machine;
};

TEST_F(DosNewTest, CreatNewMakesAFileWhereNothingIs) {
    // Given nothing under the name
    // When a new file is created there and written
    int h = dos::creatnew("C:\\NEW.TMP");
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos::write(h, "abc", 3), 3);
    EXPECT_EQ(dos::commit(h), 0);
    EXPECT_EQ(dos::close(h), 0);

    // Then the file holds what was written, and the create is traced as any create
    EXPECT_EQ(dir.read("NEW.TMP"), "abc");
    EXPECT_EQ(create_lines(),
              (std::vector<std::string>{"create " + std::to_string(h) + " C:\\NEW.TMP"}));
}

struct TakenCase {
    const char* name;
    void (*make)(const test::TempDir& dir);
};

void PrintTo(const TakenCase& c, std::ostream* os) {
    *os << c.name;
}

class CreatNewTaken : public DosNewTest, public testing::WithParamInterface<TakenCase> {};

TEST_P(CreatNewTaken, FailsAsFileExistsAndTouchesNothing) {
    // Given the case's entry under the name, and a victim file beside it
    dir.write("victim", "precious");
    GetParam().make(dir);

    // When a new file is to be created there
    int h = dos::creatnew("C:\\new.tmp");

    // Then it fails with "file exists", no link is followed and nothing is emptied
    EXPECT_EQ(h, -1);
    EXPECT_EQ(dos::doserrno(), 80);
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_FALSE(fs::exists(dir / "planted"));
    if (fs::is_regular_file(fs::symlink_status(dir / "new.tmp"))) {
        EXPECT_EQ(dir.read("new.tmp"), "someone's");
    }
    EXPECT_EQ(create_lines(), (std::vector<std::string>{"create - C:\\new.tmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Dos, CreatNewTaken,
    testing::Values(
        TakenCase{"file", [](const test::TempDir& d) { d.write("new.tmp", "someone's"); }},
        TakenCase{"link_to_a_file",
                  [](const test::TempDir& d) { fs::create_symlink("victim", d / "new.tmp"); }},
        TakenCase{"dangling_link",
                  [](const test::TempDir& d) { fs::create_symlink("planted", d / "new.tmp"); }},
        TakenCase{"directory",
                  [](const test::TempDir& d) { fs::create_directory(d / "new.tmp"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosNewTest, CreatNewInAMissingDirectoryIsPathNotFound) {
    EXPECT_EQ(dos::creatnew("C:\\NODIR\\NEW.TMP"), -1);
    EXPECT_EQ(dos::doserrno(), 3);
}

TEST_F(DosNewTest, CommitNeedsAnOpenHandleAndTakesADevice) {
    // Given a handle that was closed, and one on a device
    int dev = dos::creat("X:\\null");
    ASSERT_GE(dev, 5);
    int h = dos::creatnew("C:\\NEW.TMP");
    ASSERT_GE(h, 5);
    dos::close(h);

    // Then committing the closed one is an invalid handle; a device has nothing to commit
    EXPECT_EQ(dos::commit(h), -1);
    EXPECT_EQ(dos::doserrno(), 6);
    EXPECT_EQ(dos::commit(dev), 0);
    dos::close(dev);
}

}  // namespace
