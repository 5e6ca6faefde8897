// The demo as the build makes it (share/clipvoice/demo: the spoken clip store, NOYIN.YIN and
// the play-list): every clip line resolves to a clip of the store and fits in it, the list
// speaks the sentence word by word and each word whole, and each player speaks all of it.
// Also: the manual pages document every machine setting.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemoDir = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/demo";
const fs::path kShareDir = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice";
const fs::path kSourceDir = CLIPVOICE_SOURCE_DIR;

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kMaxSpan = 5000;  // the most one clip line speaks
constexpr double kLineOutHz = 44100;
constexpr double kPitHz = 1193180;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

struct ClipLine {
    std::string name;
    uint32_t from = 0;  // after the range rule: 0 stands for 45
    uint32_t to = 0;
    bool first = false;  // the line's bound was 0: the start of a word
};

struct PlayList {
    std::string directory;
    std::vector<ClipLine> lines;
};

// The demo's play-list, read as the players read it (carriage returns dropped). The demo
// writes its bounds in decimal.
PlayList read_play_list() {
    std::string text = slurp(kDemoDir / "qdxtemp.tmp");
    std::erase(text, '\r');
    std::istringstream in(text);
    PlayList list;
    std::getline(in, list.directory);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        ClipLine c;
        f >> c.name >> c.from >> c.to;
        c.first = c.from == 0;
        if (c.from == 0) c.from = 45;
        list.lines.push_back(c);
    }
    return list;
}

struct Clip {
    bool exists = false;
    bool marks = false;
    uint32_t rate = 0;
    uint32_t wavlen = 0;
    uint64_t file_size = 0;
};

Clip read_clip(const fs::path& p) {
    Clip c;
    c.exists = fs::is_regular_file(p);
    if (!c.exists) return c;
    std::string b = slurp(p);
    c.file_size = b.size();
    if (b.size() < kHeaderBytes) return c;
    c.marks = b.substr(8, 8) == "\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF" &&
              b.substr(36, 4) == "\xD2\xD3\xD4\xD5";
    c.rate = le32(b, 24);
    c.wavlen = le32(b, 40);
    return c;
}

fs::path clip_path(const std::string& name) {
    return kDemoDir / "store" / "YIN" / ("f" + name + ".YIN");
}

// The frames of a 44100 Hz 16-bit mono WAV file; -1 when it is not one.
int64_t wav_frames(const fs::path& p) {
    std::string b = slurp(p);
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return -1;
    bool format_ok = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string id = b.substr(at, 4);
        uint32_t size = le32(b, at + 4);
        if (id == "fmt " && at + 24 <= b.size()) {
            uint16_t channels = static_cast<uint16_t>(static_cast<uint8_t>(b[at + 10]) |
                                                      static_cast<uint8_t>(b[at + 11]) << 8);
            format_ok = channels == 1 && le32(b, at + 12) == kLineOutHz;
        }
        if (id == "data") return format_ok ? size / 2 : -1;
        at += 8 + size + (size & 1);
    }
    return -1;
}

// Skips the test when the build could not make the demo for want of espeak-ng; a build
// that has espeak-ng must have made it.
#define REQUIRE_DEMO()                                                                     \
    do {                                                                                   \
        if (!fs::exists(kDemoDir / "qdxtemp.tmp")) {                                       \
            if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) {                \
                GTEST_SKIP() << "espeak-ng is not installed: the demo store is not built"; \
            }                                                                              \
            FAIL() << kDemoDir << " lacks the demo: build the target demo_store";          \
        }                                                                                  \
    } while (0)

TEST(Demo, EveryClipLineNamesAClipOfTheStoreAndFitsInIt) {
    REQUIRE_DEMO();
    // Given the demo's play-list
    PlayList list = read_play_list();

    // Then its directory line is the store on drive D:, and it has clip lines
    EXPECT_EQ(list.directory, "D:\\store");
    ASSERT_FALSE(list.lines.empty());

    // And every line's clip is a YIN clip of the store whose samples fill the file behind
    // its header, and the samples the line speaks (from+1 to to) are inside the clip, at
    // most 5000 of them, so no range rule cuts a line short
    for (const ClipLine& l : list.lines) {
        SCOPED_TRACE(l.name + " " + std::to_string(l.from) + " " + std::to_string(l.to));
        Clip c = read_clip(clip_path(l.name));
        ASSERT_TRUE(c.exists);
        EXPECT_TRUE(c.marks);
        EXPECT_EQ(c.file_size, uint64_t{c.wavlen} + kHeaderBytes);
        EXPECT_EQ(c.rate, 11025u);
        EXPECT_LT(l.from, l.to);
        EXPECT_LE(l.to - l.from, kMaxSpan);
        EXPECT_LT(l.to, c.wavlen);
    }

    // And the fallback clip is a YIN clip too
    Clip noyin = read_clip(kDemoDir / "NOYIN.YIN");
    ASSERT_TRUE(noyin.exists);
    EXPECT_TRUE(noyin.marks);
    EXPECT_GT(noyin.wavlen, 90u);
}

TEST(Demo, ThePlayListSpeaksTheSentenceEachWordWhole) {
    REQUIRE_DEMO();
    // Given the committed sentence and the play-list the build made from it
    std::string text = slurp(kSourceDir / "demo/sentence.txt");
    std::vector<std::string> sentence;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) sentence.push_back(w);
    }
    PlayList list = read_play_list();

    // When the lines are grouped into words, a word starting at each line whose bound is 0
    std::vector<std::string> spoken;
    for (size_t i = 0; i < list.lines.size(); ++i) {
        const ClipLine& l = list.lines[i];
        SCOPED_TRACE(l.name + " " + std::to_string(l.from) + " " + std::to_string(l.to));
        if (l.first) {
            spoken.push_back(l.name);
        } else {
            // Then a further line continues the window before it on the same clip
            ASSERT_GT(i, 0u);
            EXPECT_EQ(l.name, list.lines[i - 1].name);
            EXPECT_EQ(l.from, list.lines[i - 1].to);
        }
        // And a word's last line reaches the clip's last sample
        bool last = i + 1 == list.lines.size() || list.lines[i + 1].first;
        if (last) {
            EXPECT_EQ(l.to, read_clip(clip_path(l.name)).wavlen - 1);
        }
    }

    // Then the words are the sentence's, in its order
    EXPECT_EQ(spoken, sentence);
}

struct PlayerCase {
    const char* name;
    /// The rate the path plays a clip of 11025 samples per second at.
    double rate_hz;
};

// lptsay: the timer at 1193180 / 108; spksay: the driver at the clip's rate; clipjoin's
// voice file: time constant 166 for every block.
const PlayerCase kPlayers[] = {
    {"lptsay", kPitHz / static_cast<int>(kPitHz / 11025)},
    {"spksay", 11025},
    {"cardsay", 1000000.0 / (256 - 166)},
};

void PrintTo(const PlayerCase& p, std::ostream* os) {
    *os << p.name;
}

class DemoPlayer : public testing::TestWithParam<PlayerCase> {};

TEST_P(DemoPlayer, SpeaksEveryLineOfTheDemoWithoutFallingBack) {
    REQUIRE_DEMO();
    const PlayerCase& p = GetParam();
    // Given a directory holding the demo's play-list and fallback clip, drive D: mapped to
    // the demo, and the recording going to a WAV file
    test::TempDir dir;
    fs::copy_file(kDemoDir / "qdxtemp.tmp", dir / "qdxtemp.tmp");
    fs::copy_file(kDemoDir / "NOYIN.YIN", dir / "NOYIN.YIN");
    fs::path wav = dir / "said.wav";
    test::RunOptions o;
    o.env["CLIPVOICE_DRIVE_D"] = kDemoDir.string();

    // When the player speaks it (cardsay: the voice file clipjoin made of it)
    std::vector<test::RunResult> runs;
    if (std::string(p.name) == "cardsay") {
        runs.push_back(test::run_program("clipjoin", dir, o));
        ASSERT_TRUE(dir.exists("QDXTMP.VOC"));
        o.env["SOUND"] = kShareDir.string();
        o.env["BLASTER"] = "A220 I5 D1";
        o.args = {"QDXTMP.VOC"};
    } else if (std::string(p.name) == "lptsay") {
        o.args = {"SAY"};
    }
    o.env["CLIPVOICE_AUDIO"] = "wav:" + wav.string();
    runs.push_back(test::run_program(p.name, dir, o));

    // Then every run succeeds, prints nothing and never opens the fallback clip
    for (const auto& r : runs) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        for (const auto& line : r.trace)
            EXPECT_EQ(line.find("NOYIN.YIN"), std::string::npos) << line;
    }
    // And the play-list is gone
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));

    // And the recording lasts the sum of the lines' spans at the path's rate, within what
    // resampling rounds (a line lost would be hundreds of frames)
    uint64_t samples = 0;
    PlayList list = read_play_list();
    for (const ClipLine& l : list.lines) samples += l.to - l.from;
    double want = static_cast<double>(samples) * kLineOutHz / p.rate_hz;
    int64_t got = wav_frames(wav);
    ASSERT_GE(got, 0) << "not a 44100 Hz mono WAV file";
    EXPECT_NEAR(static_cast<double>(got), want, 2.0 * list.lines.size() + 16)
        << samples << " samples at " << p.rate_hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Paths, DemoPlayer, testing::ValuesIn(kPlayers),
                         [](const testing::TestParamInfo<PlayerCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(Demo, EveryManualPageDocumentsEveryMachineSetting) {
    // Given the machine settings the virtual PC reads
    std::string settings = slurp(kSourceDir / "platform/machine/settings.cpp");
    std::set<std::string> names;
    std::regex var("CLIPVOICE_[A-Z_]+");
    for (auto it = std::sregex_iterator(settings.begin(), settings.end(), var);
         it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    ASSERT_GE(names.size(), 9u);

    // Then each program's manual page names every one, and has the sections a reader
    // looks for
    for (const char* page : {"lptsay", "spksay", "clipjoin", "cardsay", "rowfix"}) {
        SCOPED_TRACE(page);
        std::string text = slurp(kSourceDir / "man" / (std::string(page) + ".1"));
        ASSERT_FALSE(text.empty());
        for (const auto& n : names) EXPECT_NE(text.find(n), std::string::npos) << n;
        for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH FILES",
                                    ".SH ENVIRONMENT", ".SH EXIT STATUS", ".SH EXAMPLES"})
            EXPECT_NE(text.find(section), std::string::npos) << section;
    }
}

}  // namespace
