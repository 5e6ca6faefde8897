// rowfix: the conversion, the dialogue and its failures, run as the real program.
#include "rowfix/rowfix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support.h"

namespace {
namespace fs = std::filesystem;

const std::string kAskIn = "FMTA FILENAME to be converted:[without .QDX]";
const std::string kAskOut = "FMTB filename                :[without .QDX]";
const std::string kPrompts = kAskIn + kAskOut;

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

std::string repeat(int byte, size_t n) {
    return std::string(n, static_cast<char>(byte));
}

/// The conversion as the original does it, one byte at a time; the oracle for big fixtures.
std::string reference(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        auto c = static_cast<uint8_t>(in[i++]);
        if (c < 0xA0) {
            out += static_cast<char>(c);
            continue;
        }
        if (i == in.size()) {
            out += static_cast<char>(c);
            break;
        }
        auto d = static_cast<uint8_t>(in[i++]);
        if (c == 0xA7 && d >= 0xF3 && d <= 0xFE) {
            c = 0xA6;
            d = static_cast<uint8_t>(d - 3);
        }
        out += static_cast<char>(c);
        out += static_cast<char>(d);
    }
    return out;
}

/// Random text heavy in first bytes and in A7 F3..FE, so pairs fall every way.
std::string random_text(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<int> any(0, 255);
    std::string s;
    while (s.size() < n) {
        switch (pick(gen)) {
            case 0:
                s += static_cast<char>(0xA7);
                break;
            case 1:
                s += static_cast<char>(0xF3 + any(gen) % 12);
                break;
            case 2:
                s += static_cast<char>(0xA0 + any(gen) % 0x60);
                break;
            default:
                s += static_cast<char>(any(gen));
                break;
        }
    }
    s.resize(n);
    return s;
}

test::RunResult rowfix(const test::TempDir& dir, const std::string& input,
                       std::map<std::string, std::string> env = {}) {
    test::RunOptions options;
    options.input = input;
    options.env = std::move(env);
    return test::run_program("rowfix", dir, options);
}

/// The names in `dir` that a run left, without the test support's own dot files.
std::set<std::string> listing(const test::TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        if (name[0] != '.') names.insert(name);
    }
    return names;
}

/// Empty when equal; else where the bytes first differ (big fixtures would flood the log).
std::string difference(const std::string& got, const std::string& want) {
    if (got == want) return {};
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    auto around = [i](const std::string& s) { return test::hex(s.substr(i, 8)); };
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(i) + ": " + around(got) + " instead of " +
           around(want);
}

std::string exists_line(const std::string& path) {
    return "The file: " + path + " is already existing! OverWrite?\n";
}

// ---- The conversion ---------------------------------------------------------------------

/// Bytes made when the test that needs them runs: some are megabytes, and every test process
/// (ctest starts one a test) registers the whole table.
using Text = std::function<std::string()>;

Text given(std::string s) {
    return [s = std::move(s)] { return s; };
}

struct ConversionCase {
    std::string name;
    Text in;
    Text out;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

// The program's block (256 KiB), and a smaller one it might have had.
constexpr size_t kBlock = 256 * 1024;
constexpr size_t kBlocks[] = {64 * 1024, kBlock};

/// `n` pairs A7 F3 and what they become.
std::string pairs(size_t n, bool converted) {
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) s += converted ? bytes({0xA6, 0xF0}) : bytes({0xA7, 0xF3});
    return s;
}

std::vector<ConversionCase> conversion_cases() {
    std::string twelve_in, twelve_out;
    for (int d = 0xF3; d <= 0xFE; ++d) {
        twelve_in += bytes({0xA7, d});
        twelve_out += bytes({0xA6, d - 3});
    }
    std::vector<ConversionCase> cases{
        {"line", given(bytes({0x41, 0xA7, 0xF5, 0x0D, 0x0A})),
         given(bytes({0x41, 0xA6, 0xF2, 0x0D, 0x0A}))},
        {"first_moved", given(bytes({0xA7, 0xF3})), given(bytes({0xA6, 0xF0}))},
        {"last_moved", given(bytes({0xA7, 0xFE})), given(bytes({0xA6, 0xFB}))},
        {"all_twelve", given(twelve_in), given(twelve_out)},
        {"below_range", given(bytes({0xA7, 0xF2})), given(bytes({0xA7, 0xF2}))},
        {"above_range", given(bytes({0xA7, 0xFF})), given(bytes({0xA7, 0xFF}))},
        {"row_6_kept", given(bytes({0xA6, 0xF0})), given(bytes({0xA6, 0xF0}))},
        {"other_row", given(bytes({0xA8, 0xF3})), given(bytes({0xA8, 0xF3}))},
        {"second_byte_a7", given(bytes({0xB0, 0xA7, 0xF3, 0x41})),
         given(bytes({0xB0, 0xA7, 0xF3, 0x41}))},
        {"low_partner", given(bytes({0xA7, 0x41, 0xA7, 0xF3})),
         given(bytes({0xA7, 0x41, 0xA6, 0xF0}))},
        {"9f_alone", given(bytes({0x9F, 0xA7, 0xF3})), given(bytes({0x9F, 0xA6, 0xF0}))},
        {"a0_pairs", given(bytes({0xA0, 0xA7, 0xF3})), given(bytes({0xA0, 0xA7, 0xF3}))},
        {"run_even", given(bytes({0xA7, 0xA7, 0xA7, 0xF3})),
         given(bytes({0xA7, 0xA7, 0xA6, 0xF0}))},
        {"control_bytes", given(bytes({0x00, 0x1A, 0x0D, 0x0A, 0xFF, 0x00})),
         given(bytes({0x00, 0x1A, 0x0D, 0x0A, 0xFF, 0x00}))},
        {"empty", given(""), given("")},
        {"trailing_first", given(bytes({0x41, 0xA7})), given(bytes({0x41, 0xA7}))},
        {"trailing_after_pair", given(bytes({0xA7, 0xF3, 0xA7})), given(bytes({0xA6, 0xF0, 0xA7}))},
        {"only_first", given(bytes({0xB0})), given(bytes({0xB0}))},
        {"random", [] { return random_text(5 * kBlock + 321, 1); },
         [] { return reference(random_text(5 * kBlock + 321, 1)); }},
        {"random_odd", [] { return random_text(3 * kBlock - 1, 2); },
         [] { return reference(random_text(3 * kBlock - 1, 2)); }},
    };
    // Pairs across block boundaries: the byte pairing runs from the start of the file.
    for (size_t b : kBlocks) {
        const std::string k = "_" + std::to_string(b / 1024) + "k";
        cases.insert(
            cases.end(),
            {
                {"pair_across" + k,
                 [b] {
                     return repeat(0x41, b - 1) + bytes({0xA7, 0xF3});
                 },
                 [b] {
                     return repeat(0x41, b - 1) + bytes({0xA6, 0xF0});
                 }},
                {"second_at_end" + k,
                 [b] {
                     return repeat(0x41, b - 2) + bytes({0xB0, 0xA7, 0xF3, 0x41});
                 },
                 [b] {
                     return repeat(0x41, b - 2) + bytes({0xB0, 0xA7, 0xF3, 0x41});
                 }},
                {"odd_run_over" + k,
                 [b] {
                     return repeat(0xB0, b - 1) + bytes({0xA7, 0xF3, 0x41});
                 },
                 [b] {
                     return repeat(0xB0, b - 1) + bytes({0xA7, 0xF3, 0x41});
                 }},
                {"even_run_to" + k,
                 [b] {
                     return repeat(0xB0, b) + bytes({0xA7, 0xF3});
                 },
                 [b] {
                     return repeat(0xB0, b) + bytes({0xA6, 0xF0});
                 }},
                {"run_over_two" + k,
                 [b] {
                     return repeat(0xB0, 2 * b + 1) + bytes({0xA7, 0xA7, 0xF3});
                 },
                 [b] {
                     return repeat(0xB0, 2 * b + 1) + bytes({0xA7, 0xA6, 0xF0});
                 }},
                {"trailing_at_end" + k, [b] { return repeat(0x41, b - 1) + bytes({0xA7}); },
                 [b] { return repeat(0x41, b - 1) + bytes({0xA7}); }},
                {"all_pairs" + k, [b] { return pairs(3 * b / 4 + 7, false); },
                 [b] { return pairs(3 * b / 4 + 7, true); }},
            });
    }
    return cases;
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, WritesTheFmtbTextAndPrintsTheSize) {
    // Given an input file with the case's bytes
    const ConversionCase& c = GetParam();
    const std::string in = c.in(), out = c.out();
    ASSERT_EQ(difference(reference(in), out), "") << "the case contradicts the byte rule";
    test::TempDir dir;
    dir.write("text.QDX", in);

    // When rowfix converts it to a new file
    test::RunResult r = rowfix(dir, "text\nconv\n");

    // Then the new file holds the converted bytes and the size is the last thing printed
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + std::to_string(in.size()));
    EXPECT_EQ(difference(dir.read("conv.QDX"), out), "");
    EXPECT_EQ(difference(dir.read("text.QDX"), in), "");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"text.QDX", "conv.QDX"}));
}

INSTANTIATE_TEST_SUITE_P(Rowfix, Conversion, ::testing::ValuesIn(conversion_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(RowfixBlocks, ConvblockAgreesWithTheByteRuleAtEveryCut) {
    // Given random text cut into blocks of every size up to 40, carried as the program does
    for (unsigned seed = 10; seed < 14; ++seed) {
        const std::string text = random_text(2000, seed);
        for (size_t block = 1; block <= 40; ++block) {
            // When each block goes through convblock with the held byte in front
            std::vector<uint8_t> buf(block + 1);
            std::string out;
            size_t held = 0;
            for (size_t pos = 0; pos < text.size();) {
                size_t got = std::min(block, text.size() - pos);
                std::memcpy(buf.data() + held, text.data() + pos, got);
                pos += got;
                size_t n = held + got;
                size_t done = convblock(buf.data(), n);
                out.append(reinterpret_cast<const char*>(buf.data()), done);
                held = n - done;
                ASSERT_LE(held, 1u);
                if (held) buf[0] = buf[done];
            }
            if (held) out += static_cast<char>(buf[0]);

            // Then the result is the byte-by-byte conversion
            ASSERT_EQ(difference(out, reference(text)), "")
                << "seed " << seed << ", block " << block;
        }
    }
}

// ---- The dialogue -------------------------------------------------------------------------

struct DialogueCase {
    const char* name;
    std::string input;
};

void PrintTo(const DialogueCase& c, std::ostream* os) {
    *os << c.name;
}

class Dialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, TakesOneWordForEachName) {
    // Given a 1234-byte input and the names typed the case's way
    test::TempDir dir;
    std::string text = random_text(1234, 3);
    dir.write("doc.QDX", text);

    // When rowfix runs
    test::RunResult r = rowfix(dir, GetParam().input);

    // Then both prompts stand without line ends and the four digits end the output
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + "1234");
    EXPECT_EQ(difference(dir.read("new.QDX"), reference(text)), "");
}

INSTANTIATE_TEST_SUITE_P(Rowfix, Dialogue,
                         ::testing::Values(DialogueCase{"one_line", "doc new\n"},
                                           DialogueCase{"two_lines", "doc\nnew\n"},
                                           DialogueCase{"white_space", " \t doc\n\n\t new  \n"},
                                           DialogueCase{"no_line_end", "doc new"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rowfix, AcceptsNamesLongerThanFifteenCharacters) {
    // Given an input whose name has 40 characters
    test::TempDir dir;
    const std::string in(40, 'i'), out = "o" + std::string(38, 'x') + "o";
    dir.write(in + ".QDX", bytes({0xA7, 0xF3}));

    // When rowfix converts it to another 40-character name
    test::RunResult r = rowfix(dir, in + " " + out + "\n");

    // Then the whole names with ".QDX" are used
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + "2");
    EXPECT_EQ(dir.read(out + ".QDX"), bytes({0xA6, 0xF0}));
    EXPECT_EQ(listing(dir), (std::set<std::string>{in + ".QDX", out + ".QDX"}));
}

TEST(Rowfix, AnOverlongNameCannotBeOpened) {
    // Given a first name longer than any host path
    test::TempDir dir;
    const std::string name(5000, 'a');

    // When rowfix reads it
    test::RunResult r = rowfix(dir, name + " out\n");

    // Then nothing overruns: the input is reported unopenable and nothing is written
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(kPrompts + "cannot open aaaa", 0), 0u);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(listing(dir).empty());
}

// ---- An existing output -------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    std::string answer;
    bool replaces;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class ExistingOutput : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ExistingOutput, IsReplacedOnlyOnYes) {
    // Given an input and an output that exists already
    const AnswerCase& c = GetParam();
    test::TempDir dir;
    dir.write("in.QDX", bytes({0x41, 0xA7, 0xF5, 0x0D, 0x0A}));
    dir.write("out.QDX", "old text");

    // When rowfix asks and gets the case's answer
    test::RunResult r = rowfix(dir, "in out\n" + c.answer);

    // Then "y" or "Y" converts and replaces it; anything else leaves it and prints no more
    EXPECT_EQ(r.status, 0);
    std::string asked = kPrompts + exists_line("out.QDX");
    if (c.replaces) {
        EXPECT_EQ(r.out, asked + "5");
        EXPECT_EQ(dir.read("out.QDX"), bytes({0x41, 0xA6, 0xF2, 0x0D, 0x0A}));
    } else {
        EXPECT_EQ(r.out, asked);
        EXPECT_EQ(dir.read("out.QDX"), "old text");
    }
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.QDX", "out.QDX"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rowfix, ExistingOutput,
    ::testing::Values(AnswerCase{"y", "y\n", true}, AnswerCase{"Y", "Y\n", true},
                      AnswerCase{"y_after_blanks", "\n  \ty\n", true},
                      AnswerCase{"yes", "yes\n", true}, AnswerCase{"n", "n\n", false},
                      AnswerCase{"N", "N\n", false}, AnswerCase{"other", "x\n", false},
                      AnswerCase{"digit", "1\n", false}, AnswerCase{"no_answer", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rowfix, ReplacingKeepsTheOutputsPermissionBits) {
    // Given an existing output with permission bits of its own
    test::TempDir dir;
    dir.write("in.QDX", bytes({0xA7, 0xF3}));
    dir.write("out.QDX", "old");
    fs::permissions(dir / "out.QDX",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // When rowfix replaces it
    test::RunResult r = rowfix(dir, "in out\ny\n");

    // Then the new text has the same bits
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("out.QDX"), bytes({0xA6, 0xF0}));
    EXPECT_EQ(fs::status(dir / "out.QDX").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Rowfix, ALinkAsOutputStaysALinkAndItsTargetIsConverted) {
    // Given an output that is a symbolic link to a file in another directory
    test::TempDir dir;
    dir.write("in.QDX", bytes({0xA7, 0xF3}));
    dir.write("real/B.QDX", "old");
    fs::create_symlink("real/B.QDX", dir / "B.QDX");
    // When rowfix replaces it
    test::RunResult r = rowfix(dir, "in B\ny\n");
    // Then the link is still one, and the file it leads to holds the new text
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "B.QDX"));
    EXPECT_EQ(dir.read("real/B.QDX"), bytes({0xA6, 0xF0}));
    EXPECT_EQ(listing(dir), (std::set<std::string>{"B.QDX", "in.QDX", "real"}));
}

TEST(Rowfix, AnOutputWithOtherHardLinksIsNotReplaced) {
    // Given an output that has a second name
    test::TempDir dir;
    dir.write("in.QDX", bytes({0xA7, 0xF3}));
    dir.write("out.QDX", "old");
    fs::create_hard_link(dir / "out.QDX", dir / "other.QDX");
    // When rowfix is told to replace it
    test::RunResult r = rowfix(dir, "in out\ny\n");
    // Then it refuses, and both names still hold the old text as one file
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + exists_line("out.QDX") + "2cannot write out.QDX\n");
    EXPECT_EQ(dir.read("out.QDX"), "old");
    EXPECT_EQ(fs::hard_link_count(dir / "out.QDX"), 2u);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.QDX", "other.QDX", "out.QDX"}));
}

TEST(Rowfix, ReplacingAnotherUsersFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes a file another user's";
    // Given an output of another user and group, mode 0640
    test::TempDir dir;
    dir.write("in.QDX", bytes({0xA7, 0xF3}));
    dir.write("out.QDX", "old");
    ASSERT_EQ(::chown((dir / "out.QDX").c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod((dir / "out.QDX").c_str(), 0640), 0);
    // When root converts onto it
    test::RunResult r = rowfix(dir, "in out\ny\n");
    // Then the new text is still that user's, with the same bits
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("out.QDX"), bytes({0xA6, 0xF0}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.QDX").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Rowfix, TheSameFileAsInputAndOutputIsConvertedNotEmptied) {
    // Given one file of more than a block, named as input and as output
    test::TempDir dir;
    std::string text = random_text(3 * kBlock + 5, 4);
    dir.write("same.QDX", text);

    // When rowfix is told to overwrite it
    test::RunResult r = rowfix(dir, "same same\ny\n");

    // Then it holds the converted text of its old contents
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + exists_line("same.QDX") + std::to_string(text.size()));
    EXPECT_EQ(difference(dir.read("same.QDX"), reference(text)), "");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"same.QDX"}));
}

// ---- Temporary names in use ----------------------------------------------------------------

struct TakenCase {
    const char* name;
    void (*make)(const test::TempDir& dir);
};

void PrintTo(const TakenCase& c, std::ostream* os) {
    *os << c.name;
}

/// What lies in `dir` beside the run's files, as type and contents, to see it left alone.
std::map<std::string, std::string> others(const test::TempDir& dir) {
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        if (name[0] == '.' || name == "in.QDX" || name == "out.QDX") continue;
        if (fs::is_symlink(e.symlink_status()))
            seen[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (fs::is_directory(e.status()))
            seen[name] = "directory";
        else
            seen[name] = dir.read(name);
    }
    return seen;
}

class TakenTemporaryNames : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TakenTemporaryNames, ArePassedByAndLeftAlone) {
    // Given an input, and the case's entries under the temporary names beside the output
    test::TempDir dir;
    dir.write("in.QDX", bytes({0xA7, 0xF3}));
    GetParam().make(dir);
    const auto before = others(dir);

    // When rowfix converts
    test::RunResult r = rowfix(dir, "in out\n");

    // Then the conversion is done, those entries and what they point to are as they were,
    // and no file of the run is left behind
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + "2");
    EXPECT_EQ(dir.read("out.QDX"), bytes({0xA6, 0xF0}));
    EXPECT_EQ(others(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rowfix, TakenTemporaryNames,
    ::testing::Values(
        TakenCase{"a_file", [](const test::TempDir& d) { d.write("out.QDX~0", "someone's"); }},
        TakenCase{"a_hundred_leftovers",
                  [](const test::TempDir& d) {
                      for (int i = 0; i < 100; ++i)
                          d.write("out.QDX~" + std::to_string(i), "left " + std::to_string(i));
                  }},
        TakenCase{"a_link_to_a_victim",
                  [](const test::TempDir& d) {
                      d.write("victim", "precious");
                      fs::create_symlink("victim", d / "out.QDX~0");
                  }},
        TakenCase{"a_dangling_link",
                  [](const test::TempDir& d) { fs::create_symlink("planted", d / "out.QDX~0"); }},
        TakenCase{"a_directory",
                  [](const test::TempDir& d) { fs::create_directory(d / "out.QDX~0"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures -----------------------------------------------------------------------------

TEST(Rowfix, AMissingInputIsReported) {
    // Given no input file
    test::TempDir dir;

    // When rowfix is asked to convert it
    test::RunResult r = rowfix(dir, "X out\n");

    // Then it says so, ends with status 1 and writes nothing
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + "cannot open X.QDX\n");
    EXPECT_TRUE(listing(dir).empty());
}

TEST(Rowfix, NoNamesAtAllIsAMissingInput) {
    // Given an empty standard input
    test::TempDir dir;

    // When rowfix runs
    test::RunResult r = rowfix(dir, "");

    // Then the empty name gives the path ".QDX", which does not exist
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + "cannot open .QDX\n");
}

TEST(Rowfix, AnOutputThatIsADirectoryIsReported) {
    // Given a directory under the output path
    test::TempDir dir;
    dir.write("in.QDX", "abc");
    fs::create_directory(dir / "out.QDX");

    // When rowfix converts to it
    test::RunResult r = rowfix(dir, "in out\n");

    // Then it can't be opened: status 1, the directory stays empty, nothing is left behind
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + "cannot open out.QDX\n");
    EXPECT_TRUE(fs::is_empty(dir / "out.QDX"));
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.QDX", "out.QDX"}));
}

TEST(Rowfix, AnOutputInAReadOnlyDirectoryIsReported) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    // Given an output path in a directory nobody may write
    test::TempDir dir;
    dir.write("in.QDX", "abc");
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);

    // When rowfix converts to it
    test::RunResult r = rowfix(dir, "in ro/out\n");

    // Then it can't be opened and status is 1
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + "cannot open ro/out.QDX\n");
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

TEST(Rowfix, AReadOnlyOutputIsNotReplaced) {
    // Given an existing output that may not be written
    test::TempDir dir;
    dir.write("in.QDX", "abc");
    dir.write("out.QDX", "old");
    fs::permissions(dir / "out.QDX", fs::perms::owner_read);

    // When rowfix is told to overwrite it
    test::RunResult r = rowfix(dir, "in out\ny\n");

    // Then it can't be opened, and it keeps its text
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + exists_line("out.QDX") + "cannot open out.QDX\n");
    EXPECT_EQ(dir.read("out.QDX"), "old");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.QDX", "out.QDX"}));
}

class FullDevice : public ::testing::TestWithParam<size_t> {};

TEST_P(FullDevice, IsAWriteFailure) {
    // Given an output path that leads, through drive F:, to a device that is always full
    const size_t size = GetParam();
    test::TempDir dir;
    dir.write("in.QDX", random_text(size, 5));
    fs::create_directory(dir / "f");
    fs::create_symlink("/dev/full", dir / "f" / "full.QDX");

    // When rowfix converts to it
    test::RunResult r = rowfix(dir, "in F:\\full\n", {{"CLIPVOICE_DRIVE_F", (dir / "f").string()}});
    if (r.out == kPrompts + "cannot open F:\\full.QDX\n")
        GTEST_SKIP() << "the DOS file services do not open character devices";

    // Then the failure is reported with status 1 and the device is written directly
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + std::to_string(size) + "cannot write F:\\full.QDX\n");
    EXPECT_TRUE(fs::is_symlink(dir / "f" / "full.QDX"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "f")) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"full.QDX"}));
}

// Sizes that fail in the stream's buffer at the end, and in the middle of the conversion.
INSTANTIATE_TEST_SUITE_P(Rowfix, FullDevice, ::testing::Values(1, 10, kBlock + 10, 3 * kBlock));

struct FullDiskCase {
    const char* name;
    const char* names;   // the names typed
    const char* output;  // the output file, "" when none exists
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, KeepsTheOldOutputAndLeavesNoTemporaryFile) {
    // Given an input of 200 KiB and a disk that takes no file beyond 100 KiB
    const FullDiskCase& c = GetParam();
    test::TempDir dir;
    const std::string text = random_text(200 * 1024, 7);
    dir.write("in.QDX", text);
    std::set<std::string> before{"in.QDX"};
    const bool other_output = *c.output && std::string(c.output) != "in.QDX";
    if (other_output) {
        dir.write(c.output, "old text");
        before.insert(c.output);
    }

    // When rowfix converts (and is told to overwrite)
    test::RunResult r;
    {
        test::FileSizeLimit limit(100 * 1024);
        r = rowfix(dir, std::string(c.names) + "\ny\n");
    }

    // Then it reports the failure with status 1, and the files are as they were
    EXPECT_EQ(r.status, 1);
    const std::string out_path = std::string(c.names).substr(3) + ".QDX";
    EXPECT_TRUE(r.out.ends_with(std::to_string(text.size()) + "cannot write " + out_path + "\n"))
        << r.out;
    EXPECT_EQ(difference(dir.read("in.QDX"), text), "");
    if (other_output) {
        EXPECT_EQ(dir.read(c.output), "old text");
    }
    EXPECT_EQ(listing(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Rowfix, FullDisk,
                         ::testing::Values(FullDiskCase{"new_output", "in out", ""},
                                           FullDiskCase{"old_output", "in out", "out.QDX"},
                                           FullDiskCase{"same_file", "in in", "in.QDX"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Read errors, interruptions, durability ------------------------------------------------

/// The environment that preloads the test shim into the program (tests/io_shim.c), with the
/// sanitizer's check that its runtime is loaded first turned off.
std::map<std::string, std::string> shim(std::map<std::string, std::string> env) {
    env["LD_PRELOAD"] = CLIPVOICE_IO_SHIM;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return env;
}

struct BrokenRunCase {
    const char* name;
    const char* names;   // the names typed
    const char* output;  // the output file that exists before, "" when none
    long from;           // the offset where the input's reads fail (or the signal comes)
};

void PrintTo(const BrokenRunCase& c, std::ostream* os) {
    *os << c.name;
}

const BrokenRunCase kBrokenRuns[] = {
    {"new_output", "doc new", "", 300000},
    {"replaced_output", "doc old", "old.QDX", 300000},
    {"same_file", "doc doc", "doc.QDX", 300000},
    {"at_the_first_byte", "doc new", "", 0},
    {"at_a_block_edge", "doc new", "", static_cast<long>(kBlock)},
    {"in_the_last_block", "doc new", "", 999999},
};

/// A 1 MB input "doc.QDX" and the case's output; the files as they are.
std::map<std::string, std::string> broken_run_files(const test::TempDir& dir,
                                                    const BrokenRunCase& c) {
    dir.write("doc.QDX", random_text(1000000, 8));
    if (*c.output && std::string(c.output) != "doc.QDX") dir.write(c.output, "old text");
    std::map<std::string, std::string> files;
    for (const std::string& name : listing(dir)) files[name] = dir.read(name);
    return files;
}

std::map<std::string, std::string> files_now(const test::TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : listing(dir)) files[name] = dir.read(name);
    return files;
}

std::string asked(const BrokenRunCase& c) {
    return *c.output ? exists_line(c.output) : "";
}

class ReadError : public ::testing::TestWithParam<BrokenRunCase> {};

TEST_P(ReadError, IsAFailedConversionThatChangesNoFile) {
    // Given a 1 MB input whose reads fail from the case's offset on
    const BrokenRunCase& c = GetParam();
    test::TempDir dir;
    const auto before = broken_run_files(dir, c);

    // When rowfix converts it (and is told to overwrite)
    test::RunResult r =
        rowfix(dir, std::string(c.names) + "\ny\n",
               shim({{"SHIM_FILE", "doc.QDX"}, {"SHIM_FROM", std::to_string(c.from)}}));

    // Then the run fails naming the input, and every file is as it was, none added
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompts + asked(c) + "1000000cannot read doc.QDX\n");
    EXPECT_EQ(files_now(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Rowfix, ReadError, ::testing::ValuesIn(kBrokenRuns),
                         [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
    BrokenRunCase run;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.run.name << " " << c.signal;
}

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, LeavesNoTemporaryFileAndTheOutputAsItWas) {
    // Given a 1 MB input, and a signal that comes while it is being converted
    const SignalCase& c = GetParam();
    test::TempDir dir;
    const auto before = broken_run_files(dir, c.run);

    // When rowfix converts it (and is told to overwrite)
    test::RunResult r = rowfix(dir, std::string(c.run.names) + "\ny\n",
                               shim({{"SHIM_FILE", "doc.QDX"},
                                     {"SHIM_FROM", std::to_string(c.run.from)},
                                     {"SHIM_SIGNAL", std::to_string(c.signal)}}));

    // Then it dies of the signal, its temporary file deleted on the way, every file as it was
    EXPECT_EQ(r.status, 128 + c.signal);
    EXPECT_EQ(r.out, kPrompts + asked(c.run) + "1000000");
    EXPECT_EQ(files_now(dir), before);
    const std::string tmp = std::string(c.run.names).substr(4) + ".QDX~0";
    EXPECT_EQ(test::lines_starting(r.trace, "delete"),
              (std::vector<std::string>{"delete 0 " + tmp}));
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (int sig : {SIGINT, SIGTERM})
        for (const BrokenRunCase& run : kBrokenRuns) cases.push_back({run, sig});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rowfix, Interrupted, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) {
                             return std::string(info.param.run.name) +
                                    (info.param.signal == SIGINT ? "_int" : "_term");
                         });

class Durable : public ::testing::TestWithParam<const char*> {};

TEST_P(Durable, TheTextIsOnTheDiskBeforeItTakesTheNameAndTheNameAfter) {
    // Given an input, and an output that exists or not
    test::TempDir dir;
    dir.write("in.QDX", random_text(1000, 9));
    if (*GetParam()) dir.write("out.QDX", "old text");

    // When rowfix converts, its file system calls logged
    test::RunResult r = rowfix(dir, "in out\ny\n", shim({{"SHIM_LOG", (dir / ".log").string()}}));

    // Then the temporary file was synced, renamed, and the directory synced, in that order
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(difference(dir.read("out.QDX"), reference(random_text(1000, 9))), "");
    const std::string here = fs::canonical(dir.path()).string();
    std::vector<std::string> calls;
    std::istringstream log(dir.read(".log"));
    for (std::string line; std::getline(log, line);)
        if (line.find(".state") == std::string::npos) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + here + "/out.QDX~0",
                                               "rename out.QDX~0 out.QDX", "fsync " + here}));
}

INSTANTIATE_TEST_SUITE_P(Rowfix, Durable, ::testing::Values("", "old"), [](const auto& info) {
    return std::string(*info.param ? "replaced" : "new");
});

// ---- filesize -----------------------------------------------------------------------------

TEST(RowfixFilesize, GivesTheLengthAndKeepsThePosition) {
    // Given an open 1234-byte file read up to position 100
    test::TempDir dir;
    dir.write("f.QDX", random_text(1234, 6));
    test::MachineFixture machine(dir);
    std::string path = (dir / "f.QDX").string();
    dos::FILE* f = dos::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char skip[100];
    ASSERT_EQ(dos::fread(skip, 1, sizeof skip, f), sizeof skip);

    // When filesize measures it
    long len = filesize(f);

    // Then the length is 1234 and the next read goes on at 100
    EXPECT_EQ(len, 1234);
    EXPECT_EQ(dos::ftell(f), 100);
    dos::fclose(f);
}

TEST(RowfixFilesize, HoldsLengthsPastTwoGibibytes) {
    // Given a sparse file of 3 GiB and 5 bytes, which a 32-bit length would wrap
    test::TempDir dir;
    dir.write("big.QDX", "");
    const long big = 3L * 1024 * 1024 * 1024 + 5;
    std::filesystem::resize_file(dir / "big.QDX", static_cast<uintmax_t>(big));
    test::MachineFixture machine(dir);
    dos::FILE* f = dos::fopen((dir / "big.QDX").c_str(), "rb");
    ASSERT_NE(f, nullptr);

    // Then filesize gives its whole length
    EXPECT_EQ(filesize(f), big);
    dos::fclose(f);
}

}  // namespace
