// clipjoin: the voice file it builds from a play-list, byte for byte, and what it does to the
// files and the heap on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "voc_fixtures.h"
#include "yin_fixtures.h"

namespace {

namespace fs = std::filesystem;

// The header and the terminator clipjoin writes, in hex.
const std::string kHeaderHex = test::hex(voc::voc_header());
const std::string kTermHex = test::hex(voc::kTerm);

std::string unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// Stored clip byte to played sample, written out here rather than taken from common/.
uint8_t played(uint8_t b) {
    return b < 0x80 ? static_cast<uint8_t>(0x80 - b) : static_cast<uint8_t>(0x7F - b);
}

// A clip file of n bytes whose every position is told apart from its neighbours. Clips are
// cut by the file length alone, so no header is needed.
std::string noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The samples of the window start..start+count-1 of `file` in playing order (the highest
// position first); positions outside the file are silence.
std::string samples(const std::string& file, int64_t start, uint32_t count) {
    std::string out;
    for (int64_t p = start + count - 1; p >= start; --p) {
        bool inside = p >= 0 && p < static_cast<int64_t>(file.size());
        out += static_cast<char>(inside ? played(static_cast<uint8_t>(file[p])) : 0x80);
    }
    return out;
}

std::string block(const std::string& sound) {
    uint32_t len = static_cast<uint32_t>(sound.size()) + 2;
    std::string b;
    b += '\x01';
    b += static_cast<char>(len & 0xFF);
    b += static_cast<char>((len >> 8) & 0xFF);
    b += static_cast<char>((len >> 16) & 0xFF);
    b += '\xA6';
    b += '\x00';
    return b + sound;
}

std::string voice(const std::vector<std::string>& blocks) {
    std::string v = unhex(kHeaderHex);
    for (const auto& b : blocks) v += b;
    return v + unhex(kTermHex);
}

struct Joined {
    test::RunResult run;
    std::string voc;
};

Joined join(const test::TempDir& dir, const test::RunOptions& options = {}) {
    Joined j{test::run_program("clipjoin", dir, options), {}};
    if (fs::is_regular_file(fs::symlink_status(dir / "QDXTMP.VOC"))) j.voc = dir.read("QDXTMP.VOC");
    return j;
}

bool mentions(const std::vector<std::string>& lines, const std::string& what) {
    for (const auto& l : lines)
        if (l.find(what) != std::string::npos) return true;
    return false;
}

// Trace lines of the DOS file and memory events, in order.
std::vector<std::string> file_and_heap_events(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const auto& l : trace)
        for (const char* kind : {"open ", "create ", "close ", "delete ", "alloc ", "free "})
            if (l.rfind(kind, 0) == 0) out.push_back(l);
    return out;
}

// Every block given out is given back, every handle is closed.
void expect_balanced(const std::vector<std::string>& trace) {
    size_t allocs = 0, frees = 0, opens = 0, closes = 0;
    for (const auto& l : trace) {
        if (l.rfind("alloc ", 0) == 0 && l.rfind("alloc - ", 0) != 0) ++allocs;
        if (l.rfind("free ", 0) == 0) ++frees;
        if ((l.rfind("open ", 0) == 0 && l.rfind("open - ", 0) != 0) ||
            (l.rfind("create ", 0) == 0 && l.rfind("create - ", 0) != 0))
            ++opens;
        if (l.rfind("close ", 0) == 0) ++closes;
    }
    EXPECT_EQ(allocs, frees);
    EXPECT_EQ(opens, closes);
}

TEST(ClipJoin, PlayListWithoutClipLinesGivesHeaderAndTerminator) {
    // Given a play-list that holds its directory line only
    test::TempDir dir;
    dir.write("qdxtemp.tmp", "store\n");
    // When clipjoin runs
    Joined j = join(dir);
    // Then the voice file is the 27 bytes of header and terminator, and the list is gone
    EXPECT_EQ(test::hex(j.voc), kHeaderHex + kTermHex);
    EXPECT_EQ(j.voc.size(), 27u);
    EXPECT_EQ(j.run.status, 0);
    EXPECT_EQ(j.run.out, "");
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
    EXPECT_EQ(test::lines_starting(j.run.trace, "alloc").size(), 0u);
    expect_balanced(j.run.trace);
}

TEST(ClipJoin, MissingPlayListGivesHeaderAndTerminator) {
    // Given no play-list at all
    test::TempDir dir;
    // When clipjoin runs
    Joined j = join(dir);
    // Then the voice file still is header and terminator, and the deletion failed unnoticed
    EXPECT_EQ(test::hex(j.voc), kHeaderHex + kTermHex);
    EXPECT_EQ(j.run.status, 0);
    EXPECT_EQ(j.run.out, "");
    EXPECT_TRUE(mentions(test::lines_starting(j.run.trace, "delete -1"), "qdxtemp.tmp"));
}

// One clip line against one clip file: where the block's samples come from.
struct RangeCase {
    const char* what;
    size_t file_len;
    const char* line;  // the clip line, name "a"
    int64_t first;     // lowest 0-based file position of the window
    uint32_t count;    // samples in the block
    const char* head;  // the block head in hex, or "" to leave it to `count`
};

const RangeCase kRanges[] = {
    {"the worked example", 6000, "a 45 1045", 4955, 1000, "01ea0300a600"},
    {"equal bounds", 6000, "a 200 200", 0, 0, "01020000a600"},
    {"from 0 stands for 45, 0 to for 5000 more", 6000, "a 0 0", 955, 5000, "018a1300a600"},
    {"to below from", 6000, "a 300 100", 700, 5000, ""},
    {"span cut to 5000", 6000, "a 100 9000", 900, 5000, ""},
    {"a short span", 6000, "a 0 3200", 2800, 3155, ""},
    {"octal bound", 6000, "a 045 3200", 2800, 3163, ""},
    {"hexadecimal bound", 6000, "a 0x2D 3200", 2800, 3155, ""},
    {"the whole file but its last 45 bytes", 5045, "a 0 5045", 0, 5000, ""},
    {"from 1 reaches the byte before the last", 3000, "a 1 501", 2499, 500, ""},
    {"a window beyond the end of the file is silence", 6000, "a 2000 6500", 65036, 4500, ""},
    {"the largest file of 16-bit lengths", 65535, "a 45 1045", 64490, 1000, ""},
    {"a long file keeps its true length", 70000, "a 45 1045", 68955, 1000, ""},
    {"a long file, window partly before its start", 70000, "a 69000 71000", -1000, 2000, ""},
    {"bounds above 16 bits don't wrap into the file", 6000, "a 70000 71000", -65000, 1000, ""},
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.what;
}

class ClipJoinRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ClipJoinRange, BlockHoldsTheMirroredWindow) {
    const RangeCase& c = GetParam();
    // Given a clip file of the case's length and a play-list with its one clip line
    test::TempDir dir;
    std::string clip = noise(c.file_len, 7);
    dir.write(test::clip_file("a", "store"), clip);
    dir.write("qdxtemp.tmp", test::playlist("store", {c.line}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the voice file holds one block with the window's samples, highest position first
    std::string b = block(samples(clip, c.first, c.count));
    EXPECT_EQ(j.voc.size(), 27u + b.size()) << c.what;
    EXPECT_EQ(test::hex(j.voc), test::hex(voice({b}))) << c.what;
    if (*c.head != '\0') {
        EXPECT_EQ(test::hex(j.voc.substr(26, 6)), c.head) << c.what;
    }
    EXPECT_EQ(j.run.status, 0) << c.what;
    EXPECT_EQ(j.run.out, "") << c.what;
    expect_balanced(j.run.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipJoinRange, ::testing::ValuesIn(kRanges));

TEST(ClipJoin, WorkedExampleTakesPositions4955To5954HighestFirst) {
    // Given a 6000-byte clip file whose byte at position p is p's low byte
    test::TempDir dir;
    std::string clip(6000, '\0');
    for (size_t p = 0; p < clip.size(); ++p) clip[p] = static_cast<char>(p & 0xFF);
    dir.write(test::clip_file("a", "store"), clip);
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 45 1045"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the block's first sample comes from position 5954 and its last from 4955
    ASSERT_EQ(j.voc.size(), 27u + 6 + 1000);
    EXPECT_EQ(static_cast<uint8_t>(j.voc[32]), played(5954 & 0xFF));
    EXPECT_EQ(static_cast<uint8_t>(j.voc[32 + 999]), played(4955 & 0xFF));
}

TEST(ClipJoin, SamplesAreDecodedByTheYinTable) {
    // Given a clip file that stores the bytes of the decoding table, last sample first, and
    // one byte more behind them, the sample before the first that a bound can reach
    const std::vector<std::pair<uint8_t, uint8_t>> table = {
        {0x00, 0x80}, {0x01, 0x7F}, {0x40, 0x40}, {0x7F, 0x01}, {0x80, 0xFF},
        {0x81, 0xFE}, {0xC0, 0xBF}, {0xFE, 0x81}, {0xFF, 0x80}};
    std::string clip, expected;
    for (auto it = table.rbegin(); it != table.rend(); ++it) clip += static_cast<char>(it->first);
    for (const auto& [stored, out] : table) expected += static_cast<char>(out);
    clip += '\x55';
    test::TempDir dir;
    dir.write(test::clip_file("t", "store"), clip);
    // When from 1 to 10 is joined, which mirrors onto the positions 0..8
    dir.write("qdxtemp.tmp", test::playlist("store", {"t 1 10"}));
    Joined j = join(dir);
    // Then the samples are the table's output column, in order
    EXPECT_EQ(test::hex(j.voc), test::hex(voice({block(expected)})));
}

TEST(ClipJoin, ClipsOfAYinStoreJoinInPlayListOrder) {
    // Given three YIN clips made from known sounds and a play-list naming them
    test::TempDir dir;
    std::vector<uint8_t> s1 = test::sample_ramp(3000), s2 = test::sample_ramp(7000),
                         s3 = test::sample_ramp(600);
    dir.write(test::clip_file("one", "store"), test::make_yin_clip(s1));
    dir.write(test::clip_file("two", "store"), test::make_yin_clip(s2));
    dir.write(test::clip_file("three", "store"), test::make_yin_clip(s3));
    dir.write("qdxtemp.tmp",
              test::playlist("store", {"one 0 3000", "two 1000 6000", "three 100 200"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then each block holds the sound's samples from..to-1
    auto part = [](const std::vector<uint8_t>& s, size_t from, size_t to) {
        return std::string(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
    };
    EXPECT_EQ(test::hex(j.voc),
              test::hex(voice({block(part(s1, 45, 3000)), block(part(s2, 1000, 6000)),
                               block(part(s3, 100, 200))})));
    EXPECT_EQ(j.run.status, 0);
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
}

TEST(ClipJoin, ThirdOfFiveMissingFallsBackAndStops) {
    // Given five clip lines whose third clip doesn't exist, and a 1000-byte NOYIN.YIN
    test::TempDir dir;
    std::string a = noise(4000, 1), b = noise(5500, 2), d = noise(4000, 4), e = noise(4000, 5);
    std::string noyin = noise(1000, 9);
    dir.write(test::clip_file("a", "store"), a);
    dir.write(test::clip_file("b", "store"), b);
    dir.write(test::clip_file("d", "store"), d);
    dir.write(test::clip_file("e", "store"), e);
    dir.write("NOYIN.YIN", noyin);
    dir.write("qdxtemp.tmp",
              test::playlist("store", {"a 0 1000", "b 100 600", "c 0 0", "d 0 0", "e 0 0"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then it holds the first two blocks, NOYIN.YIN's 910 samples from 45..954, the terminator
    EXPECT_EQ(test::hex(j.voc),
              test::hex(voice({block(samples(a, 3000, 955)), block(samples(b, 4900, 500)),
                               block(samples(noyin, 45, 910))})));
    EXPECT_EQ(j.run.status, 1);
    EXPECT_EQ(j.run.out, "");
    // And the fourth and fifth clips were never opened; the list was closed, then deleted
    auto events = file_and_heap_events(j.run.trace);
    EXPECT_FALSE(mentions(events, "fd.YIN"));
    EXPECT_FALSE(mentions(events, "fe.YIN"));
    EXPECT_TRUE(mentions(test::lines_starting(j.run.trace, "open -"), "fc.YIN"));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "delete 0 qdxtemp.tmp");
    EXPECT_EQ(events[events.size() - 2].rfind("close ", 0), 0u) << events[events.size() - 2];
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
    expect_balanced(j.run.trace);
}

// The fallback clip's length against what it contributes.
struct FallbackCase {
    const char* what;
    long noyin_len;  // -1: no NOYIN.YIN
    bool appended;
    int64_t first;
    uint32_t count;
};

const FallbackCase kFallbacks[] = {
    {"a 1000-byte clip gives 910 samples", 1000, true, 45, 910},
    {"90 bytes give an empty block", 90, true, 45, 0},
    {"91 bytes give one sample", 91, true, 45, 1},
    {"shorter than 90 bytes appends nothing", 89, false, 0, 0},
    {"an empty clip appends nothing", 0, false, 0, 0},
    {"no fallback clip appends nothing", -1, false, 0, 0},
    {"the longest 16-bit clip", 65535, true, 45, 65445},
    {"a clip longer than 16 bits keeps its whole range", 100000, true, 45, 99910},
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.what;
}

class ClipJoinFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(ClipJoinFallback, FallbackRangeIsFormedFromItsLength) {
    const FallbackCase& c = GetParam();
    // Given a play-list whose only clip is missing, and the case's NOYIN.YIN
    test::TempDir dir;
    std::string noyin = c.noyin_len < 0 ? "" : noise(static_cast<size_t>(c.noyin_len), 3);
    if (c.noyin_len >= 0) dir.write("NOYIN.YIN", noyin);
    dir.write("qdxtemp.tmp", test::playlist("store", {"gone 0 0"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the fallback block is there or not, and the run says it fell back
    std::vector<std::string> blocks;
    if (c.appended) blocks.push_back(block(samples(noyin, c.first, c.count)));
    EXPECT_EQ(j.voc.size(), voice(blocks).size()) << c.what;
    EXPECT_TRUE(j.voc == voice(blocks)) << c.what;
    EXPECT_EQ(j.run.status, 1) << c.what;
    EXPECT_EQ(j.run.out, "") << c.what;
    EXPECT_FALSE(dir.exists("qdxtemp.tmp")) << c.what;
    expect_balanced(j.run.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipJoinFallback, ::testing::ValuesIn(kFallbacks));

TEST(ClipJoin, UnreadSamplesAreSilenceNotWhatTheHeapHeld) {
    // Given a clip that fills the heap blocks with its bytes, then windows of the same size
    // that lie behind the end of a short clip and partly before the start of a long one
    test::TempDir dir;
    std::string a = noise(6000, 1), b = noise(1500, 2), c = noise(70000, 3);
    dir.write(test::clip_file("a", "store"), a);
    dir.write(test::clip_file("b", "store"), b);
    dir.write(test::clip_file("c", "store"), c);
    dir.write("qdxtemp.tmp",
              test::playlist("store", {"a 45 1045", "b 2000 3000", "c 69500 70500"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the samples that no file position holds are 0x80, in both later blocks
    std::string silence(1000, '\x80');
    EXPECT_EQ(samples(b, 64036, 1000), silence);
    EXPECT_EQ(test::hex(j.voc), test::hex(voice({block(samples(a, 4955, 1000)), block(silence),
                                                 block(samples(c, -500, 1000))})));
    EXPECT_EQ(j.voc.substr(26 + 2 * 1006 + 6 + 500, 500), std::string(500, '\x80'));
    EXPECT_EQ(j.run.status, 0);
}

TEST(ClipJoin, EachClipIsOpenedTwiceAndItsBuffersGivenBack) {
    // Given one clip line
    test::TempDir dir;
    dir.write(test::clip_file("a", "store"), noise(6000, 1));
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 45 1045"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the voice file is created first, the clip opened for its length, two buffers of
    // the range's size taken, the clip read, the buffers given back, the list closed, deleted
    auto events = file_and_heap_events(j.run.trace);
    std::vector<std::string> kinds;
    for (const auto& l : events) kinds.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"create", "open", "open", "close", "alloc", "alloc", "open",
                                        "close", "free", "free", "close", "close", "delete"}))
        << ::testing::PrintToString(events);
    EXPECT_EQ(events[0].rfind("create ", 0), 0u);
    EXPECT_NE(events[0].find("QDXTMP.VOC"), std::string::npos);
    EXPECT_NE(events[2].find("store\\YIN\\fa.YIN"), std::string::npos) << events[2];
    EXPECT_EQ(test::lines_starting(j.run.trace, "alloc").size(), 2u);
    for (const auto& l : test::lines_starting(j.run.trace, "alloc"))
        EXPECT_EQ(l.substr(l.rfind(' ')), " 1008") << l;  // whole paragraphs
    expect_balanced(j.run.trace);
}

TEST(ClipJoin, EmptyRangeTakesNoBuffers) {
    // Given a clip line with equal bounds
    test::TempDir dir;
    dir.write(test::clip_file("a", "store"), noise(6000, 1));
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 200 200"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the empty block is written without a heap block taken
    EXPECT_EQ(test::hex(j.voc), kHeaderHex +
                                    "010200"
                                    "00a600" +
                                    kTermHex);
    EXPECT_EQ(test::lines_starting(j.run.trace, "alloc").size(), 0u);
}

TEST(ClipJoin, NoMemoryForAClipFallsBack) {
    // Given a 5000-sample clip line, a small NOYIN.YIN, and too little memory for 2 x 5000
    test::TempDir dir;
    std::string noyin = noise(300, 4);
    dir.write(test::clip_file("a", "store"), noise(6000, 1));
    dir.write("NOYIN.YIN", noyin);
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 0 0", "a 0 100"}));
    test::RunOptions o;
    o.env["CLIPVOICE_MEMORY"] = "8";
    // When clipjoin runs
    Joined j = join(dir, o);
    // Then the clip's block is left out, the fallback's is there, and nothing is left taken
    EXPECT_EQ(test::hex(j.voc), test::hex(voice({block(samples(noyin, 45, 210))})));
    EXPECT_EQ(j.run.status, 1);
    EXPECT_FALSE(test::lines_starting(j.run.trace, "alloc -").empty());
    expect_balanced(j.run.trace);
}

// Reads of one file that fail from an offset on (tests/io_shim.c preloaded).
struct ReadErrorCase {
    const char* name;
    const char* file;  // the file whose reads fail
    long from;         // from this offset on
    size_t clips;      // the blocks of clips a, b, c before the failure
    bool fallback;     // NOYIN.YIN's block follows
    bool list_kept;
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// "store\n" is 6 bytes and every clip line 10: line 3 ("c 45 1045") starts at 26.
const ReadErrorCase kReadErrors[] = {
    {"clip_mid_window", "fb.YIN", 5000, 1, true, false},
    {"clip_at_window_start", "fb.YIN", 4955, 1, true, false},
    {"clip_at_its_first_byte", "fb.YIN", 0, 1, true, false},
    {"list_at_a_line_start", "qdxtemp.tmp", 26, 2, false, true},
    {"list_mid_line", "qdxtemp.tmp", 30, 2, false, true},
    {"list_directory_line", "qdxtemp.tmp", 3, 0, false, true},
};

class ClipJoinReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ClipJoinReadError, IsNoSuccess) {
    // Given three clips of 6000 bytes, a 300-byte NOYIN.YIN, and reads that fail in one file
    const ReadErrorCase& c = GetParam();
    test::TempDir dir;
    const std::string clips[] = {noise(6000, 1), noise(6000, 2), noise(6000, 3)};
    const std::string noyin = noise(300, 4);
    for (int i = 0; i < 3; ++i)
        dir.write(test::clip_file(std::string(1, char('a' + i)), "store"), clips[i]);
    dir.write("NOYIN.YIN", noyin);
    const std::string list = "store\na 45 1045\nb 45 1045\nc 45 1045\n";
    dir.write("qdxtemp.tmp", list);
    test::RunOptions o;
    o.env = {{"LD_PRELOAD", CLIPVOICE_IO_SHIM},
             {"ASAN_OPTIONS", "verify_asan_link_order=0"},
             {"SHIM_FILE", c.file},
             {"SHIM_FROM", std::to_string(c.from)}};

    // When clipjoin runs
    Joined j = join(dir, o);

    // Then the blocks read before the failure are there, a clip that failed falls back as an
    // unopenable one does, the status is 1, and a play-list not read to its end is kept
    std::vector<std::string> blocks;
    for (size_t i = 0; i < c.clips; ++i) blocks.push_back(block(samples(clips[i], 4955, 1000)));
    if (c.fallback) blocks.push_back(block(samples(noyin, 45, 210)));
    EXPECT_EQ(j.voc.size(), voice(blocks).size());
    EXPECT_TRUE(j.voc == voice(blocks));
    EXPECT_EQ(j.run.status, 1);
    EXPECT_EQ(j.run.out, "");
    EXPECT_EQ(dir.read("qdxtemp.tmp"), c.list_kept ? list : "");
    expect_balanced(j.run.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipJoinReadError, ::testing::ValuesIn(kReadErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClipJoin, ExistingVoiceFileIsRewritten) {
    // Given an old, longer QDXTMP.VOC and a play-list of one clip
    test::TempDir dir;
    dir.write("QDXTMP.VOC", noise(100000, 5));
    std::string clip = noise(6000, 1);
    dir.write(test::clip_file("a", "store"), clip);
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 45 1045"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then the file holds the new voice file only
    EXPECT_EQ(test::hex(j.voc), test::hex(voice({block(samples(clip, 4955, 1000))})));
    EXPECT_EQ(j.run.status, 0);
}

TEST(ClipJoin, VoiceFileThatCantBeCreatedEndsTheRun) {
    // Given a directory in the place of QDXTMP.VOC
    test::TempDir dir;
    fs::create_directory(dir / "QDXTMP.VOC");
    dir.write(test::clip_file("a", "store"), noise(6000, 1));
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 45 1045"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then it says so in two lines, and the play-list is neither read nor deleted
    EXPECT_EQ(j.run.out, "Can't creat VOC\nErr in CreatVOCHD\n");
    EXPECT_EQ(j.run.status, 1);
    EXPECT_TRUE(dir.exists("qdxtemp.tmp"));
    auto events = file_and_heap_events(j.run.trace);
    EXPECT_FALSE(mentions(events, "qdxtemp.tmp"));
    EXPECT_FALSE(mentions(events, "fa.YIN"));
}

TEST(ClipJoin, FullDiskIsNoSuccess) {
    // Given a voice file whose every write fails, as on a full disk
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    test::TempDir dir;
    fs::create_symlink("/dev/full", dir / "QDXTMP.VOC");
    dir.write(test::clip_file("a", "store"), noise(6000, 1));
    dir.write("qdxtemp.tmp", test::playlist("store", {"a 45 1045", "a 0 0"}));
    // When clipjoin runs
    Joined j = join(dir);
    // Then it works through the list and fails, without a message: the file was created
    EXPECT_EQ(j.run.out, "");
    EXPECT_EQ(j.run.status, 1);
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
    expect_balanced(j.run.trace);
}

// sox, a reader no one here wrote: the samples and rate it finds in the voice file.
TEST(ClipJoin, SoxReadsTheSamplesBack) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    // Given a play-list of three ranges of one YIN clip
    test::TempDir dir;
    std::vector<uint8_t> sound = test::sample_ramp(5000);
    dir.write(test::clip_file("w", "store"), test::make_yin_clip(sound));
    dir.write("qdxtemp.tmp", test::playlist("store", {"w 0 2000", "w 3000 5000", "w 50 60"}));
    // When clipjoin runs and sox decodes its voice file
    Joined j = join(dir);
    ASSERT_EQ(j.run.status, 0);
    std::string voc = (dir / "QDXTMP.VOC").string(), raw = (dir / "out.raw").string();
    ASSERT_EQ(std::system(("sox -V1 '" + voc + "' -t raw -e unsigned -b 8 '" + raw + "'").c_str()),
              0);
    // Then sox finds the sound's samples 45..1999, 3000..4999 and 50..59, at 11111 Hz
    std::string expected(sound.begin() + 45, sound.begin() + 2000);
    expected.append(sound.begin() + 3000, sound.begin() + 5000);
    expected.append(sound.begin() + 50, sound.begin() + 60);
    EXPECT_EQ(test::hex(dir.read("out.raw")), test::hex(expected));
    std::string rate = (dir / "rate.txt").string();
    ASSERT_EQ(std::system(("sox --i -r '" + voc + "' > '" + rate + "'").c_str()), 0);
    EXPECT_NEAR(std::stod(dir.read("rate.txt")), 1000000.0 / 90, 0.1);
}

TEST(ClipJoin, SoxReadsAFallbackVoiceFile) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    // Given a clip and, after a missing one, a YIN fallback clip filling its file
    test::TempDir dir;
    std::vector<uint8_t> sound = test::sample_ramp(4000), fallback = test::sample_ramp(1500);
    dir.write(test::clip_file("w", "store"), test::make_yin_clip(sound));
    dir.write("NOYIN.YIN", test::make_yin_clip(fallback));
    dir.write("qdxtemp.tmp", test::playlist("store", {"w 100 1100", "missing 0 0", "w 0 0"}));
    // When clipjoin runs and sox decodes its voice file
    Joined j = join(dir);
    EXPECT_EQ(j.run.status, 1);
    std::string voc = (dir / "QDXTMP.VOC").string(), raw = (dir / "out.raw").string();
    ASSERT_EQ(std::system(("sox -V1 '" + voc + "' -t raw -e unsigned -b 8 '" + raw + "'").c_str()),
              0);
    // Then it finds samples 100..1099 and the fallback's sound but its first 45 and last one
    std::string expected(sound.begin() + 100, sound.begin() + 1100);
    expected.append(fallback.begin() + 45, fallback.end() - 1);
    EXPECT_EQ(test::hex(dir.read("out.raw")), test::hex(expected));
}

}  // namespace
