// The shared clip code in-process: the YIN decoding and probe, the planner driven by a
// recording chunk player, the clip-line parser and the play-list runner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/planner.h"
#include "common/playlist.h"
#include "common/yin.h"
#include "platform/dos.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

// ---- YIN sample decoding ------------------------------------------------------------------

TEST(YinDecode, MapsEveryStoredByteAsTheTableSays) {
    struct Row {
        uint8_t stored, decoded;
    };
    const Row rows[] = {{0x00, 0x80}, {0x01, 0x7F}, {0x40, 0x40}, {0x7F, 0x01}, {0x80, 0xFF},
                        {0x81, 0xFE}, {0xC0, 0xBF}, {0xFE, 0x81}, {0xFF, 0x80}};
    for (const Row& r : rows) {
        // Given one stored byte, When it is decoded, Then it gives the table's sample.
        uint8_t out = 0;
        yindecode(&r.stored, &out, 1);
        EXPECT_EQ(out, r.decoded) << "stored " << int(r.stored);
    }
}

TEST(YinDecode, ReversesTheRunAndNeverGivesZero) {
    // Given all 256 stored values in file order
    std::vector<uint8_t> stored(256), out(256);
    for (int b = 0; b < 256; ++b) stored[b] = static_cast<uint8_t>(b);
    // When decoded as one run
    yindecode(stored.data(), out.data(), 256);
    // Then the last stored byte comes first, and no output is 0x00
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(out[i], yinsample(stored[255 - i]));
        EXPECT_NE(out[i], 0x00);
    }
}

TEST(YinDecode, AgreesWithTheByteRuleAtEveryLengthAndAlignment) {
    // Given stored bytes that take every value, and guard bytes around the output
    std::vector<uint8_t> stored(600), out(600 + 16);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 97 + i / 256);
    auto byte_rule = [](uint8_t b) { return static_cast<uint8_t>(b < 0x80 ? 0x80 - b : 0x7F - b); };
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 255u, 256u, 257u, 511u, 583u}) {
        for (size_t from = 0; from < 8; ++from) {
            for (size_t to = 0; to < 8; ++to) {
                // When n of them, from an odd place, are decoded to another odd place
                std::fill(out.begin(), out.end(), uint8_t{0x00});
                yindecode(stored.data() + from, out.data() + 8 + to, n);
                // Then each sample is the byte rule on the mirrored byte, and nothing else moved
                for (uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(out[8 + to + i], byte_rule(stored[from + n - 1 - i]))
                        << "n " << n << " from " << from << " to " << to << " i " << i;
                }
                for (size_t g = 0; g < out.size(); ++g) {
                    bool guard = g < 8 + to || g >= 8 + to + n;
                    ASSERT_TRUE(!guard || out[g] == 0x00) << "guard " << g;
                }
            }
        }
    }
}

TEST(YinFixture, StoredFormIsTheInverseOfTheDecoding) {
    // Given every decodable sample, When stored and decoded again, Then it comes back.
    for (int d = 1; d < 256; ++d)
        EXPECT_EQ(yinsample(test::yin_stored(static_cast<uint8_t>(d))), d);
    EXPECT_EQ(yinsample(test::yin_stored(0x00)), 0x01);
}

// ---- Clip kind ----------------------------------------------------------------------------

struct KindCase {
    std::string name;
    int kind;
};

class GetExtnsnTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(GetExtnsnTest, TellsTheKindByTheSecondPiece) {
    // Given a clip name, When its kind is asked, Then the second dot piece decides.
    EXPECT_EQ(GetExtnsn(GetParam().name.c_str()), GetParam().kind) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, GetExtnsnTest,
    ::testing::Values(KindCase{"C:\\TONES\\YIN\\fa1.YIN", 0},
                      KindCase{"C:\\TONES.OLD\\YIN\\fa1.YIN", -1}, KindCase{"NOYIN.YIN", 0},
                      KindCase{"fa1.yin", 0}, KindCase{"fa1.YiN", 0}, KindCase{"fa1", -1},
                      KindCase{"", -1}, KindCase{"fa1.", -1}, KindCase{"fa1..YIN", 0},
                      KindCase{".\\YIN\\fa1.YIN", 0}, KindCase{".YIN", -1}, KindCase{"a.b.YIN", -1},
                      KindCase{"a.YIN.b", 0}, KindCase{"fa1.YINX", -1}, KindCase{"fa1.YI", -1},
                      KindCase{"fa1.WAV", -1},
                      // Host paths are far longer than 39 characters.
                      KindCase{"/" + std::string(120, 'd') + "/YIN/fa1.YIN", 0},
                      KindCase{"/" + std::string(120, 'd') + "/YIN/fa1.YINYINYIN", -1},
                      KindCase{"a.y" + std::string(50, 'i') + "n", -1}));

// ---- Header check and probe ---------------------------------------------------------------

class ClipFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    test::MachineFixture machine{dir};

    std::string put(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        return (dir / name).string();
    }
};

struct ProbeCase {
    const char* what;
    std::string bytes;
    const char* name;
    int16_t err;
    uint16_t freq;
    uint32_t from, to;
};

TEST_F(ClipFiles, GetFmtJudgesHeadersAsTheFormatSays) {
    std::string wave = test::yin_header(10);
    for (int i = 8; i < 16; ++i) wave[i] = "WAVEfmt "[i - 8];
    std::memcpy(&wave[36], "data", 4);
    std::string no_tail = test::yin_header(10);
    no_tail[38] = 0;
    std::string bad_mark = test::yin_header(10);
    bad_mark[12] = 0;

    const ProbeCase cases[] = {
        {"plain 11025", test::make_yin_clip(test::sample_ramp(10)), "a.YIN", 0, 11025, 45, 54},
        {"22050 is capped", test::make_yin_clip(test::sample_ramp(10), 22050), "a.YIN", 0, 11050,
         45, 54},
        {"8000", test::make_yin_clip(test::sample_ramp(10), 8000), "a.YIN", 0, 8000, 45, 54},
        {"11051 is capped", test::yin_header(10, 11051), "a.YIN", 0, 11050, 45, 54},
        {"11050 kept", test::yin_header(10, 11050), "a.YIN", 0, 11050, 45, 54},
        {"65536 capped, not cut to 0", test::yin_header(10, 65536), "a.YIN", 0, 11050, 45, 54},
        {"rate 0 passes", test::make_yin_clip(test::sample_ramp(10), 0), "a.YIN", 0, 0, 45, 54},
        {"negative rate: low 16 bits", test::yin_header(10, int32_t(0x80002B11)), "a.YIN", 0,
         0x2B11, 45, 54},
        {"negative rate too fast", test::yin_header(10, int32_t(0x8000FFFF)), "a.YIN", 2, 0xFFFF,
         45, 54},
        {"block align 2", test::yin_header(10, 11025, 2), "a.YIN", 2, 11025, 45, 54},
        {"16 bits, align 1", test::yin_header(10, 11025, 1, 16), "a.YIN", 0, 11025, 45, 54},
        {"wavlen from header", test::yin_header(5000), "a.YIN", 0, 11025, 45, 5044},
        {"WAVE named .YIN", wave, "a.YIN", 1, 10000, 0, 0},
        {"first mark wrong", bad_mark, "a.YIN", 1, 10000, 0, 0},
        {"second mark wrong", no_tail, "a.YIN", 1, 10000, 0, 0},
        {"ends inside the first mark", test::yin_header(10).substr(0, 12), "a.YIN", 1, 10000, 0, 0},
        {"ends before the second mark", test::yin_header(10).substr(0, 38), "a.YIN", 1, 10000, 0,
         0},
        {"not a YIN name", test::make_yin_clip(test::sample_ramp(10)), "a.WAV", 1, 10000, 0, 0},
    };
    for (const ProbeCase& c : cases) {
        // Given a clip file, When it is probed, Then the result is the format's verdict.
        std::string path = put(c.name, c.bytes);
        myformat_tag fmt{};
        GetFmt(path.c_str(), &fmt);
        EXPECT_EQ(fmt.err, c.err) << c.what;
        EXPECT_EQ(fmt.freq, c.freq) << c.what;
        EXPECT_EQ(fmt.from, c.from) << c.what;
        EXPECT_EQ(fmt.to, c.to) << c.what;
    }
}

TEST_F(ClipFiles, MissingClipIsUnreadable) {
    // Given no file, When it is probed, Then it can't be opened: 1, and readyin says 1 too.
    std::string path = (dir / "none.YIN").string();
    myformat_tag fmt{};
    GetFmt(path.c_str(), &fmt);
    EXPECT_EQ(fmt.err, CLIP_UNREADABLE);
    mywaveformat_tag form;
    EXPECT_EQ(readyin(path.c_str(), &form), 1);
}

TEST_F(ClipFiles, ReadyinHandsBackTheHeaderFields) {
    // Given a clip at 8000 with 16 bits declared
    std::string path = put("a.YIN", test::yin_header(1234, 8000, 1, 16));
    // When the header is read
    mywaveformat_tag form;
    ASSERT_EQ(readyin(path.c_str(), &form), 0);
    // Then the record holds the file bytes 20..43
    EXPECT_EQ(form.pcm.wf.nSamplesPerSec, 8000);
    EXPECT_EQ(form.pcm.wf.nBlockAlign, 1);
    EXPECT_EQ(form.pcm.wBitsPerSample, 16);
    EXPECT_EQ(form.wavlen, 1234u);
}

TEST_F(ClipFiles, ReadstoredFillsWhatLiesOutsideTheDataWithSilence) {
    // Given a clip of 10 samples: stored bytes at 0-based positions 44..53
    std::string clip = test::make_yin_clip(test::sample_ramp(10));
    std::string path = put("a.YIN", clip);
    int fd = dos::open(path.c_str(), dos::kRead);
    ASSERT_GE(fd, 0);
    struct Case {
        const char* what;
        uint32_t pfrom, plen;
    };
    const Case cases[] = {
        {"inside", 46, 5},
        {"from the header into the data", 40, 10},
        {"before the file start", 0u - 5u, 60},
        {"past the end", 50, 20},
        {"wholly before the file", 0u - 100u, 50},
        {"empty", 45, 0},
    };
    for (const Case& c : cases) {
        // When the chunk is read
        std::vector<uint8_t> buf(c.plen + 1, 0xEE);
        readstored(fd, c.pfrom, buf.data(), c.plen, kHeaderBytes);
        // Then data bytes are the file's and everything else is stored 0x00
        for (uint32_t i = 0; i < c.plen; ++i) {
            int64_t pos = int64_t(int32_t(c.pfrom - 1)) + i;
            uint8_t want = (pos >= 44 && pos < int64_t(clip.size()))
                               ? static_cast<uint8_t>(clip[size_t(pos)])
                               : 0x00;
            ASSERT_EQ(buf[i], want) << c.what << " at " << i;
        }
        EXPECT_EQ(buf[c.plen], 0xEE) << c.what << ": wrote past the chunk";
    }
    dos::close(fd);
}

// ---- Planner ------------------------------------------------------------------------------

struct ChunkCall {
    uint32_t pfrom, plen;
    uint16_t freq;
    friend bool operator==(const ChunkCall&, const ChunkCall&) = default;
    friend void PrintTo(const ChunkCall& c, std::ostream* os) {
        *os << "{" << c.pfrom << ", " << c.plen << ", " << c.freq << "}";
    }
};

std::vector<ChunkCall> g_calls;
int g_probes = 0;
myformat_tag g_fmt;
int g_fail_at = -1;  // the call that fails with 3
int g_chunk_result = 0;

void fake_probe(const char*, myformat_tag* fmt) {
    ++g_probes;
    *fmt = g_fmt;
}

int fake_chunk(const char*, uint32_t pfrom, uint32_t plen, uint16_t freq) {
    g_calls.push_back({pfrom, plen, freq});
    if (int(g_calls.size()) - 1 == g_fail_at) return CLIP_NOMEMORY;
    return g_chunk_result;
}

struct PlanCase {
    const char* what;
    uint32_t From, To;
    uint32_t L;
    int16_t probe_err;
    int fail_at;
    int result;
    int probes;
    std::vector<ChunkCall> calls;
};

class PlannerTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlannerTest, MirrorsAndChunksTheSpan) {
    const PlanCase& c = GetParam();
    // Given a clip whose probe gives L and a chunk player that records its calls
    g_calls.clear();
    g_probes = 0;
    g_fmt = {45, c.L, 8000, c.probe_err};
    g_fail_at = c.fail_at;
    g_chunk_result = 0;
    // When the range is played
    int r = play(clip_player{fake_probe, fake_chunk}, "x.YIN", c.From, c.To);
    // Then the chunks are the mirrored span, highest first, at most 50000 each
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(g_probes, c.probes);
    EXPECT_EQ(g_calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PlannerTest,
    ::testing::Values(
        PlanCase{"wavlen 5000, 45..3200", 45, 3200, 5044, 0, -1, 0, 1, {{1844, 3155, 8000}}},
        PlanCase{"equal bounds: one empty chunk", 200, 200, 5044, 0, -1, 0, 1, {{4844, 0, 8000}}},
        PlanCase{"From 0 rejected before the probe", 0, 10, 5044, 0, -1, 2, 0, {}},
        PlanCase{"From above To rejected", 1, 0, 5044, 0, -1, 2, 0, {}},
        PlanCase{"probe failure passed on", 45, 100, 5044, 1, -1, 1, 1, {}},
        PlanCase{"unsupported format passed on", 45, 100, 5044, 2, -1, 2, 1, {}},
        PlanCase{"fallback span 120000",
                 45,
                 120046 + 44 - 45,
                 120046 + 44,
                 0,
                 -1,
                 0,
                 1,
                 {{70045, 50000, 8000}, {20045, 50000, 8000}, {45, 20000, 8000}}},
        PlanCase{"span 100000 ends with an empty chunk",
                 45,
                 100045,
                 100090,
                 0,
                 -1,
                 0,
                 1,
                 {{50045, 50000, 8000}, {45, 50000, 8000}, {45, 0, 8000}}},
        PlanCase{"a failing chunk drops the rest",
                 45,
                 100045,
                 100090,
                 0,
                 1,
                 3,
                 1,
                 {{50045, 50000, 8000}, {45, 50000, 8000}}}));

TEST(Planner, ChunksAHugeSpanWithoutEverPassingMoreThan50000) {
    // Given a span of more than 32767 full chunks (a 16-bit count would wrap)
    g_calls.clear();
    g_fail_at = -1;
    g_chunk_result = 0;
    const uint32_t span = 40000u * kChunkBytes + 7;
    // When doplay plans it
    int r = doplay(clip_player{fake_probe, fake_chunk}, "x.YIN", 45, 45 + span, 11025);
    // Then every chunk is at most 50000 bytes and together they cover the span
    EXPECT_EQ(r, 0);
    uint64_t total = 0;
    for (const ChunkCall& c : g_calls) {
        ASSERT_LE(c.plen, kChunkBytes);
        total += c.plen;
    }
    EXPECT_EQ(total, span);
    EXPECT_EQ(g_calls.back(), (ChunkCall{45, 7, 11025}));
}

// ---- Clip lines ---------------------------------------------------------------------------

struct LineCase {
    const char* line;
    const char* wvname;
    uint32_t from, to;  // after the range rules
};

class ClipLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ClipLineTest, ReadsNameAndBoundsThenAppliesTheRangeRules) {
    const LineCase& c = GetParam();
    // Given the previous line left 1000..2000
    clipline_tag clip{};
    clip.from = 1000;
    clip.to = 2000;
    // When the line is parsed and the range rules applied
    ParseClipLine(c.line, &clip);
    ApplyRangeRules(&clip.from, &clip.to);
    // Then
    EXPECT_STREQ(clip.wvname, c.wvname) << c.line;
    EXPECT_EQ(clip.from, c.from) << c.line;
    EXPECT_EQ(clip.to, c.to) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClipLineTest,
    ::testing::Values(
        LineCase{"a1 0 3200", "a1", 45, 3200}, LineCase{"a1 100 9000", "a1", 100, 5100},
        LineCase{"a1 300 100", "a1", 300, 5300}, LineCase{"a1 0 0", "a1", 45, 5045},
        LineCase{"a1 200 200", "a1", 200, 200}, LineCase{"a1 045 3200", "a1", 37, 3200},
        LineCase{"a1 0x2D 3200", "a1", 45, 3200}, LineCase{"a1 0X2d 3200\n", "a1", 45, 3200},
        LineCase{" \t\v\fa1\t 50 \f60 trailing words", "a1", 50, 60},
        LineCase{"a1 +50 60", "a1", 50, 60},
        // -1 is 2^32-1; the span to 0 is 1, so the range stays inverted.
        LineCase{"a1 -1 0", "a1", 0xFFFFFFFFu, 0},
        LineCase{"a1 -0x10 0", "a1", 0xFFFFFFF0u, 0},  // span 16: kept
        LineCase{"a1 0 -1", "a1", 45, 5045},           // 2^32-1 lies far above 45 + 5000
        LineCase{"a1 -045 0", "a1", 0xFFFFFFDBu, 0},   // octal 37, negated
        LineCase{"a1 4294967296 100", "a1", 45, 100},  // 2^32 keeps its low bits
        LineCase{"a1 4294967341 100", "a1", 45, 100},  // 2^32 + 45
        LineCase{"a1 0x1000000FF 300", "a1", 255, 300},
        LineCase{"a1 08 100", "a1", 45, 5045},   // "0", then "8" is `to`
        LineCase{"a1 0xg 100", "a1", 45, 2000},  // 0, then "xg" is no number
        LineCase{"a1 100x200 300", "a1", 100, 2000}, LineCase{"a1", "a1", 1000, 2000},
        LineCase{"a1 1500", "a1", 1500, 2000}, LineCase{"a1 x 1500", "a1", 1000, 2000},
        LineCase{"a1 - 1500", "a1", 1000, 2000}, LineCase{"", "", 1000, 2000},
        LineCase{"   \n", "", 1000, 2000}));

TEST(ClipLine, KeepsAtMost79CharactersOfAName) {
    // Given a name of 90 characters followed by bounds
    std::string line = std::string(90, 'n') + " 100 200";
    clipline_tag clip{};
    // When parsed
    ParseClipLine(line.c_str(), &clip);
    // Then wvname holds 79 of them, and the bounds are still the line's
    EXPECT_EQ(std::string(clip.wvname), std::string(79, 'n'));
    EXPECT_EQ(clip.from, 100u);
    EXPECT_EQ(clip.to, 200u);
}

TEST(ClipLine, BoundsAreZeroBeforeTheFirstLine) {
    clipline_tag clip{};
    ParseClipLine("a1", &clip);
    ApplyRangeRules(&clip.from, &clip.to);
    EXPECT_EQ(clip.from, 45u);
    EXPECT_EQ(clip.to, 5045u);  // 0 lies below 45: cut to 45 + 5000
}

// ---- The play-list runner -----------------------------------------------------------------

struct PlayCall {
    std::string name;
    uint32_t from, to;
    friend bool operator==(const PlayCall&, const PlayCall&) = default;
    friend void PrintTo(const PlayCall& c, std::ostream* os) {
        *os << "{\"" << c.name << "\", " << c.from << ", " << c.to << "}";
    }
};

std::vector<PlayCall> g_plays;
std::vector<std::string> g_events;
std::string g_fail_name;

int fake_play(const char* name, uint32_t from, uint32_t to) {
    g_plays.push_back({name, from, to});
    g_events.push_back("play");
    return g_fail_name == name ? 1 : 0;
}
void hook_start() {
    g_events.push_back("start");
}
void hook_end() {
    g_events.push_back("end");
}

// The runner names its files relative to the current directory.
class RunnerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::MachineFixture machine{dir};
    std::string old_cwd;

    void SetUp() override {
        old_cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path());
        g_plays.clear();
        g_events.clear();
        g_fail_name.clear();
    }
    void TearDown() override { std::filesystem::current_path(old_cwd); }

    int run() { return RunPlayList(fake_play, hook_start, hook_end); }
};

TEST_F(RunnerTest, BuildsClipPathsAndCarriesBoundsOver) {
    // Given a list with a line lacking its bounds
    dir.write("qdxtemp.tmp", "C:\\TONES\r\na1 0 3200\r\nb2\nc3 7\n\n");
    // When it is run
    EXPECT_EQ(run(), 0);
    // Then every line is played in order, with the previous bounds kept; an empty line has an
    // empty name; the list is deleted
    std::vector<PlayCall> want = {{"C:\\TONES\\YIN\\fa1.YIN", 45, 3200},
                                  {"C:\\TONES\\YIN\\fb2.YIN", 45, 3200},
                                  {"C:\\TONES\\YIN\\fc3.YIN", 7, 3200},
                                  {"C:\\TONES\\YIN\\f.YIN", 7, 3200}};
    EXPECT_EQ(g_plays, want);
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
    EXPECT_EQ(g_events.front(), "start");
    EXPECT_EQ(g_events.back(), "end");
}

TEST_F(RunnerTest, FallsBackOnceAndDropsTheRest) {
    // Given a fallback clip of 1000 bytes and a list whose second clip fails
    dir.write("NOYIN.YIN", std::string(1000, '\0'));
    dir.write("qdxtemp.tmp", "D\na1 0 100\nbad 0 100\nc3 0 100\n");
    g_fail_name = "D\\YIN\\fbad.YIN";
    // When it is run
    EXPECT_EQ(run(), 1);
    // Then the fallback gets 45 .. len-45 unlimited, and c3 is never played
    std::vector<PlayCall> want = {
        {"D\\YIN\\fa1.YIN", 45, 100}, {"D\\YIN\\fbad.YIN", 45, 100}, {"NOYIN.YIN", 45, 955}};
    EXPECT_EQ(g_plays, want);
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
}

TEST_F(RunnerTest, WithoutFallbackClipItsPlayStillComesWithAnEmptyRange) {
    // Given no NOYIN.YIN and a list whose first clip fails
    dir.write("qdxtemp.tmp", "D\nbad 0 100\nc3 0 100\n");
    g_fail_name = "D\\YIN\\fbad.YIN";
    // When it is run
    EXPECT_EQ(run(), 1);
    // Then the fallback still goes to play (where its probe would fail), with nothing to
    // play should it appear meanwhile, and c3 is never played
    EXPECT_EQ(g_plays,
              (std::vector<PlayCall>{{"D\\YIN\\fbad.YIN", 45, 100}, {"NOYIN.YIN", 45, 45}}));
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
}

TEST_F(RunnerTest, ReadsLinesWithTheirLimits) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<PlayCall> plays;
    };
    const std::string dir255(255, 'd');
    const Case cases[] = {
        {"last line without a line feed",
         "D\na1 0 100\nb2 0 200",
         {{"D\\YIN\\fa1.YIN", 45, 100}, {"D\\YIN\\fb2.YIN", 45, 200}}},
        // 99 characters, then the rest of the line as a line of its own.
        {"150-character clip line",
         "D\na1 0 100" + std::string(91, ' ') + "b2 0 200" + std::string(43, ' ') + "\n",
         {{"D\\YIN\\fa1.YIN", 45, 100}, {"D\\YIN\\fb2.YIN", 45, 200}}},
        {"Ctrl-Z ends the file",
         "D\na1 0 100\n\x1a"
         "b2 0 200\n",
         {{"D\\YIN\\fa1.YIN", 45, 100}}},
        // A clip line of exactly 99 characters leaves its line feed as an empty clip line.
        {"99-character clip line",
         "D\na1 0 100" + std::string(91, ' ') + "\nb2 0 200\n",
         {{"D\\YIN\\fa1.YIN", 45, 100}, {"D\\YIN\\f.YIN", 45, 100}, {"D\\YIN\\fb2.YIN", 45, 200}}},
        {"directory line only", "D\n", {}},
        {"empty file", "", {}},
        // A directory line of 255 characters leaves its line feed as an empty clip line;
        // its clip path doesn't fit 255 characters and is left empty, and so fails (with no
        // NOYIN.YIN, the fallback's range is empty).
        {"255-character directory line",
         dir255 + "\na1 0 100\n",
         {{"", 0, 0}, {"NOYIN.YIN", 45, 45}}},
    };
    for (const Case& c : cases) {
        // Given the list, When it is run, Then the clips are the lines as the limits cut them
        dir.write("qdxtemp.tmp", c.text);
        g_plays.clear();
        run();
        for (auto& p : g_plays) {
            if (p.name.empty()) p.from = p.to = 0;
        }
        EXPECT_EQ(g_plays, c.plays) << c.what;
    }
}

TEST_F(RunnerTest, PathsAndNamesThatDontFitNameNoClip) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
    };
    const Case cases[] = {
        {"path of 255 characters fits", "D" + std::string(242, 'd') + "\na1 0 100\n",
         "D" + std::string(242, 'd') + "\\YIN\\fa1.YIN"},
        {"path of 256 characters doesn't", "D" + std::string(243, 'd') + "\na1 0 100\n", ""},
        {"name of 79 characters", "D\n" + std::string(79, 'n') + " 0 100\n",
         "D\\YIN\\f" + std::string(79, 'n') + ".YIN"},
        {"name of 80 characters", "D\n" + std::string(80, 'n') + " 0 100\n", ""},
    };
    for (const Case& c : cases) {
        // Given a list whose one clip path is at or over a limit
        dir.write("qdxtemp.tmp", c.text);
        g_plays.clear();
        // When it is run, Then the clip gets its full path or an empty one, never a cut one
        run();
        ASSERT_FALSE(g_plays.empty()) << c.what;
        EXPECT_EQ(g_plays[0].name, c.name) << c.what;
    }
}

TEST_F(RunnerTest, NoPlayListStillRunsTheHooks) {
    // Given no list, When run, Then nothing is played but the hooks run in order
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(g_plays.empty());
    EXPECT_EQ(g_events, (std::vector<std::string>{"start", "end"}));
}

}  // namespace
