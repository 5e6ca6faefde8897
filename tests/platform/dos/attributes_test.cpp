// DOS attributes, end to end: each program meets a read-only file it would delete or write,
// made read-only by its DOS attribute or by its mode, and run by whoever runs the tests
// (root too, whom the host would let write anything).
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support.h"
#include "voc_fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string kSoundDir = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";

/// A voice file of one sound block of 10 samples at 11111 Hz, as clipjoin writes it.
std::string voice_file() {
    return voc::voc_header() + voc::sound(std::string(10, '\x90')) + voc::kTerm;
}

const std::string kRowfixAsks =
    "FMTA FILENAME to be converted:[without .QDX]"
    "FMTB filename                :[without .QDX]";

struct ProgramCase {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::string> env;
    /// The files of the run; the first is the one made read-only.
    std::vector<std::pair<std::string, std::string>> files;
    // What the run does with it read-only:
    int status;
    std::string out;
    std::string trace_line;  ///< a line the trace holds ("" for none)
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.what;
}

enum class ReadOnlyBy { kAttribute, kMode };

void PrintTo(ReadOnlyBy by, std::ostream* os) {
    *os << (by == ReadOnlyBy::kAttribute ? "by attribute" : "by mode");
}

class ReadOnlyFile : public testing::TestWithParam<std::tuple<ProgramCase, ReadOnlyBy>> {};

TEST_P(ReadOnlyFile, IsLeftAsItWas) {
    // Given the program's files, the first of them read-only
    const auto& [c, by] = GetParam();
    test::TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const fs::path target = dir / c.files.front().first;
    if (by == ReadOnlyBy::kAttribute) {
        if (::setxattr(target.c_str(), "user.dos.attrib", "1", 1, 0) != 0)
            GTEST_SKIP() << "the file system refuses user extended attributes";
    } else {
        fs::permissions(target, fs::perms(0444));
    }

    // When the program runs
    test::RunOptions o;
    o.args = c.args;
    o.input = c.input;
    o.env = c.env;
    test::RunResult r = test::run_program(c.program, dir, o);

    // Then DOS refused to delete or write it: every file is as it was, and the program said
    // what its DOS original says when that happens
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    for (const auto& [name, bytes] : c.files) {
        EXPECT_TRUE(dir.exists(name)) << name;
        EXPECT_EQ(dir.read(name), bytes) << name;
    }
    if (!c.trace_line.empty()) {
        bool found = false;
        for (const auto& l : r.trace) found = found || l == c.trace_line;
        EXPECT_TRUE(found) << c.trace_line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReadOnlyFile,
    testing::Combine(
        testing::Values(
            ProgramCase{"spksay keeps its play list",
                        "spksay",
                        {},
                        "",
                        {},
                        {{"qdxtemp.tmp", "clips\r\n"}},
                        0,
                        "",
                        "delete -1 qdxtemp.tmp"},
            ProgramCase{"lptsay keeps its play list",
                        "lptsay",
                        {"SAY"},
                        "",
                        {},
                        {{"qdxtemp.tmp", "clips\r\n"}},
                        0,
                        "",
                        "delete -1 qdxtemp.tmp"},
            ProgramCase{
                "cardsay keeps its voice file",
                "cardsay",
                {"QDXTMP.VOC"},
                "",
                {{"CLIPVOICE_SB", "A220 I5 D1"}, {"BLASTER", "A220 I5 D1"}, {"SOUND", kSoundDir}},
                {{"QDXTMP.VOC", voice_file()}},
                0,
                "",
                "delete -1 QDXTMP.VOC"},
            ProgramCase{"clipjoin can't create its voice file",
                        "clipjoin",
                        {},
                        "",
                        {},
                        {{"QDXTMP.VOC", "old voice"}, {"qdxtemp.tmp", "clips\r\n"}},
                        1,
                        "Can't creat VOC\nErr in CreatVOCHD\n",
                        "create - QDXTMP.VOC"},
            ProgramCase{"rowfix can't open its output",
                        "rowfix",
                        {},
                        "in out\ny\n",
                        {},
                        {{"out.QDX", "old text"}, {"in.QDX", "abc"}},
                        1,
                        kRowfixAsks + "The file: out.QDX is already existing! OverWrite?\n" +
                            "cannot open out.QDX\n",
                        ""}),
        testing::Values(ReadOnlyBy::kAttribute, ReadOnlyBy::kMode)),
    [](const testing::TestParamInfo<std::tuple<ProgramCase, ReadOnlyBy>>& info) {
        std::string name = std::get<0>(info.param).program;
        return name + (std::get<1>(info.param) == ReadOnlyBy::kAttribute ? "_attribute" : "_mode");
    });

}  // namespace
