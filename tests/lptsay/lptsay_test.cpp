// lptsay end to end on the virtual clock: what its trace shows it did to the port, the timer,
// the vectors, the files and the heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::sample_ramp;
using Bytes = std::vector<uint8_t>;

// Samples k = from+1 .. to of a sound, in playing order.
Bytes heard(const Bytes& sound, uint32_t from, uint32_t to) {
    return Bytes(sound.begin() + from + 1, sound.begin() + to + 1);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

uint8_t hex_byte(const std::string& line, size_t at) {
    return static_cast<uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16));
}

// The samples written to the data port.
Bytes samples(const std::vector<std::string>& trace) {
    Bytes s;
    for (const auto& l : test::lines_starting(trace, "out 0378 ")) s.push_back(hex_byte(l, 9));
    return s;
}

// One stretch of the timer at a sample rate, from its programming to its restore.
struct Played {
    unsigned divisor = 0;
    Bytes samples;
    unsigned ticks = 0;
    std::vector<unsigned> bios_at;  // ticks (1-based) on which the saved handler ran
};

std::vector<Played> chunks(const std::vector<std::string>& trace) {
    std::vector<Played> out;
    bool playing = false;
    unsigned eoi_this_tick = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const std::string& l = trace[i];
        if (l == "out 0043 36" && i + 2 < trace.size()) {
            unsigned divisor = hex_byte(trace[i + 1], 9) | hex_byte(trace[i + 2], 9) << 8;
            i += 2;
            playing = divisor != 0;
            if (playing) out.push_back({divisor, {}, 0, {}});
        } else if (!playing) {
            continue;
        } else if (l == "int 08") {
            ++out.back().ticks;
            eoi_this_tick = 0;
        } else if (l == "out 0020 20") {
            // new_handler sends one; a second in the same tick is the saved BIOS handler's.
            if (++eoi_this_tick == 2) out.back().bios_at.push_back(out.back().ticks);
        } else if (l.rfind("out 0378 ", 0) == 0) {
            out.back().samples.push_back(hex_byte(l, 9));
        }
    }
    return out;
}

// Byte counts of the heap blocks taken, in order; a refused one counts negative.
std::vector<long> allocs(const std::vector<std::string>& trace) {
    std::vector<long> out;
    for (const auto& l : test::lines_starting(trace, "alloc ")) {
        long n = std::stol(l.substr(l.rfind(' ') + 1));
        out.push_back(l.compare(6, 2, "- ") == 0 ? -n : n);
    }
    return out;
}

// The trace without the per-tick lines (a sample with its control pulse, the ends of
// interrupt), heap blocks renamed A, B, ... in the order they were taken.
std::vector<std::string> frame(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    std::map<std::string, std::string> names;
    int pulse = 0;  // 1 after a sample, 2 after its 0c
    int blocks = 0;
    for (const auto& l : trace) {
        int was = pulse;
        pulse = 0;
        if (l.rfind("out 0378", 0) == 0) pulse = 1;
        if (was == 1 && l == "out 037a 0c") pulse = 2;
        if (pulse != 0 || (was == 2 && l == "out 037a 04") || l == "int 08" || l == "out 0020 20")
            continue;
        std::string t = l;
        for (const char* kind : {"alloc ", "free "}) {
            std::string k = kind;
            if (t.rfind(k, 0) == 0 && t.compare(k.size(), 1, "-") != 0) {
                std::string seg = t.substr(k.size(), 4);
                if (k == "alloc ") names[seg] = std::string(1, char('A' + blocks++));
                t = k + names[seg] + t.substr(k.size() + 4);
            }
        }
        out.push_back(t);
    }
    return out;
}

size_t count_lines(const std::vector<std::string>& trace, const std::string& line) {
    size_t n = 0;
    for (const auto& l : trace) n += l == line;
    return n;
}

// Samples first .. first+n-1 of the ramp: a sound told apart from one that starts at 0.
Bytes ramp_from(size_t first, size_t n) {
    Bytes r = sample_ramp(first + n);
    return Bytes(r.begin() + static_cast<long>(first), r.end());
}

std::string hexs(const Bytes& b) {
    return test::hex(std::string(b.begin(), b.end()));
}

class Lptsay : public ::testing::Test {
protected:
    test::TempDir dir;
    std::map<std::string, std::string> env;

    void clip(const std::string& name, const std::string& bytes) {
        dir.write(test::clip_file(name, "TONES"), bytes);
    }
    void list(const std::vector<std::string>& lines) {
        dir.write("qdxtemp.tmp", test::playlist("C:\\TONES", lines));
    }
    test::RunResult run(std::vector<std::string> args = {"SAY"}) {
        test::RunOptions o;
        o.args = std::move(args);
        o.env = env;
        o.env["CLIPVOICE_DRIVE_C"] = dir.path().string();
        return test::run_program("lptsay", dir, o);
    }
};

// ---- The range a clip line selects --------------------------------------------------------

struct RangeCase {
    const char* line;
    uint32_t from, to;  // after the range rules
};

class LptsayRange : public Lptsay, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(LptsayRange, PortSeesExactlyTheSelectedSamples) {
    // Given a clip of 6000 distinct-looking samples and a one-line list
    const Bytes sound = sample_ramp(6000);
    clip("a1", test::make_yin_clip(sound));
    list({GetParam().line});
    // When lptsay speaks it
    auto r = run();
    // Then the data port gets the samples from+1 .. to in order, and the run succeeds
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hexs(samples(r.trace)), hexs(heard(sound, GetParam().from, GetParam().to)));
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    ClipLines, LptsayRange,
    ::testing::Values(RangeCase{"a1 0 3200", 45, 3200}, RangeCase{"a1 100 9000", 100, 5100},
                      RangeCase{"a1 300 100", 300, 5300}, RangeCase{"a1 0 0", 45, 5045},
                      RangeCase{"a1 200 200", 200, 200}, RangeCase{"a1 045 3200", 37, 3200},
                      RangeCase{"a1 0x2D 3200", 45, 3200}, RangeCase{"a1 1 2", 1, 2},
                      RangeCase{"  a1\t5998 5999 extra", 5998, 5999}));

TEST_F(Lptsay, Wavlen5000PlaysOneChunkFromPosition1844) {
    // Given a clip of wavlen 5000 and the range 45 to 3200
    const Bytes sound = sample_ramp(5000);
    clip("a1", test::make_yin_clip(sound));
    list({"a1 0 3200"});
    // When spoken
    auto r = run();
    // Then one chunk of 3155 samples: 46 through 3200, two buffers of 3156 bytes
    auto c = chunks(r.trace);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(hexs(c[0].samples), hexs(heard(sound, 45, 3200)));
    EXPECT_EQ(allocs(r.trace), (std::vector<long>{3168, 3168}));
}

TEST_F(Lptsay, RangeBeyondTheClipPlaysSilence) {
    // Given a clip of 100 samples and a line reaching 5045, past the header and the file start
    const Bytes sound = sample_ramp(100);
    clip("a1", test::make_yin_clip(sound));
    list({"a1 0 0"});
    // When spoken
    auto r = run();
    // Then samples 46..99 are heard, then 0x80 for all 4946 positions outside the data
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(hexs(samples(r.trace)), hexs(heard(sound, 45, 99) + Bytes(4946, 0x80)));
}

// ---- Chunks of a long fallback clip -------------------------------------------------------

struct ChunkCase {
    uint32_t span;
    std::vector<size_t> lengths;
    std::vector<long> alloc_bytes;
};

class LptsayChunks : public Lptsay, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(LptsayChunks, FallbackIsCutInto50000ByteChunksHighestFirst) {
    // Given a fallback clip whose span 45 .. len-45 is `span` bytes, and a missing clip
    const Bytes sound = sample_ramp(GetParam().span + 46);
    dir.write("NOYIN.YIN", test::make_yin_clip(sound));
    list({"zz 0 100"});
    // When spoken
    auto r = run();
    // Then the chunks have the expected lengths, together the whole sound but its first 46
    // samples, each played at 11025 and each followed by the timer and vector restore
    EXPECT_EQ(r.status, 1);
    auto c = chunks(r.trace);
    ASSERT_EQ(c.size(), GetParam().lengths.size());
    Bytes all;
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].samples.size(), GetParam().lengths[i]) << "chunk " << i;
        EXPECT_EQ(c[i].divisor, 108u);
        all = all + c[i].samples;
    }
    EXPECT_TRUE(all == heard(sound, 45, GetParam().span + 45)) << "samples out of order";
    EXPECT_EQ(allocs(r.trace), GetParam().alloc_bytes);

    std::vector<std::string> want = {"open 5 r qdxtemp.tmp", "open - r C:\\TONES\\YIN\\fzz.YIN",
                                     "open 6 r NOYIN.YIN",   "close 6",
                                     "open 6 r NOYIN.YIN",   "close 6"};
    const char* seg = "ABCDEFGHIJKL";
    for (size_t i = 0; i < c.size(); ++i) {
        std::string rev(1, seg[2 * i]), drv(1, seg[2 * i + 1]);
        std::vector<std::string> one = {
            "open 6 r NOYIN.YIN",
            "alloc " + rev + " " + std::to_string(GetParam().alloc_bytes[2 * i]),
            "alloc " + drv + " " + std::to_string(GetParam().alloc_bytes[2 * i + 1]),
            "free " + rev,
            "close 6",
            "cli",
            "setvect 08",
            "sti",
            "out 0043 36",
            "out 0040 6c",
            "out 0040 00",
            "out 0043 36",
            "out 0040 00",
            "out 0040 00",
            "cli",
            "setvect 08",
            "sti",
            "free " + drv};
        want.insert(want.end(), one.begin(), one.end());
    }
    want.insert(want.end(), {"close 5", "delete 0 qdxtemp.tmp"});
    EXPECT_EQ(frame(r.trace), want);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, LptsayChunks,
    ::testing::Values(
        ChunkCase{120000, {50000, 50000, 20000}, {50016, 50016, 50016, 50016, 20016, 20016}},
        ChunkCase{100000, {50000, 50000, 0}, {50016, 50016, 50016, 50016, 16, 16}},
        ChunkCase{0, {0}, {16, 16}}));

// ---- Timer rate and the saved handler -----------------------------------------------------

struct RateCase {
    int32_t rate;
    unsigned divisor;
    unsigned svcnt;
};

class LptsayRate : public Lptsay, public ::testing::WithParamInterface<RateCase> {};

TEST_P(LptsayRate, TimerDivisorAndBiosPace) {
    // Given a clip of 1300 played samples at the rate
    const Bytes sound = sample_ramp(1400);
    clip("a1", test::make_yin_clip(sound, GetParam().rate));
    list({"a1 0 1345"});
    // When spoken
    auto r = run();
    // Then the timer gets the divisor, one tick per sample, and the saved handler runs on
    // every svcnt-th tick
    auto c = chunks(r.trace);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].divisor, GetParam().divisor);
    EXPECT_EQ(c[0].ticks, 1300u);
    EXPECT_EQ(c[0].samples.size(), 1300u);
    ASSERT_GE(c[0].bios_at.size(), 2u);
    EXPECT_EQ(c[0].bios_at[0], GetParam().svcnt);
    EXPECT_EQ(c[0].bios_at[1], 2 * GetParam().svcnt);
    EXPECT_EQ(c[0].bios_at.size(), 1300u / GetParam().svcnt);
    EXPECT_EQ(frame(r.trace).back(), "delete 0 qdxtemp.tmp");
}

INSTANTIATE_TEST_SUITE_P(Rates, LptsayRate,
                         ::testing::Values(RateCase{11050, 107, 607}, RateCase{11025, 108, 605},
                                           RateCase{8000, 149, 439}, RateCase{22050, 107, 607},
                                           // Too slow for a 16-bit divisor: the slowest one,
                                           // and the BIOS on every tick.
                                           RateCase{19, 62798, 1}, RateCase{18, 65535, 1},
                                           RateCase{0, 65535, 1}));

// ---- Command words ------------------------------------------------------------------------

TEST_F(Lptsay, CommandWords) {
    const Bytes sound = sample_ramp(200);
    struct Case {
        std::vector<std::string> args;
        bool speaks;
        std::vector<std::string> only_trace;  // when it doesn't speak
        bool brackets;
    };
    const Case cases[] = {
        {{}, false, {}, false},
        {{"ON"}, false, {"out 037a 04"}, false},
        {{"OFF"}, false, {"out 037a 0c"}, false},
        {{"ON", "OFF"}, false, {"out 037a 04"}, false},
        {{"0"}, true, {}, true},
        {{"on"}, true, {}, false},
        {{"off"}, true, {}, false},
        {{"00"}, true, {}, false},
    };
    for (const Case& c : cases) {
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        // Given a list of one clip
        clip("a1", test::make_yin_clip(sound));
        list({"a1 0 100"});
        // When lptsay runs with the word
        auto r = run(c.args);
        EXPECT_EQ(r.status, 0) << what;
        if (!c.speaks) {
            // Then only the control register is set, and the list is untouched
            EXPECT_EQ(r.trace, c.only_trace) << what;
            EXPECT_TRUE(dir.exists("qdxtemp.tmp")) << what;
            continue;
        }
        // Then the list is spoken and deleted, bracketed by 04 and 0c only for "0"
        EXPECT_EQ(hexs(samples(r.trace)), hexs(heard(sound, 45, 100))) << what;
        EXPECT_FALSE(dir.exists("qdxtemp.tmp")) << what;
        auto f = frame(r.trace);
        ASSERT_GE(f.size(), 4u);
        EXPECT_EQ(f[0], "open 5 r qdxtemp.tmp") << what;
        EXPECT_EQ(f[1] == "out 037a 04", c.brackets) << what;
        EXPECT_EQ(f[f.size() - 2] == "out 037a 0c", c.brackets) << what;
        EXPECT_EQ(f.back(), "delete 0 qdxtemp.tmp") << what;
        EXPECT_EQ(r.trace.back(), "delete 0 qdxtemp.tmp") << what;
        // Every sample is followed by the Select-In pulse that leaves the register at 04
        EXPECT_EQ(count_lines(r.trace, "out 037a 0c"), 55u + (c.brackets ? 1 : 0)) << what;
    }
}

TEST_F(Lptsay, NoPlayListFile) {
    struct Case {
        const char* word;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"0", {"open - r qdxtemp.tmp", "out 037a 04", "out 037a 0c", "delete -1 qdxtemp.tmp"}},
        {"SAY", {"open - r qdxtemp.tmp", "delete -1 qdxtemp.tmp"}},
    };
    for (const Case& c : cases) {
        // Given no play-list, When lptsay speaks, Then nothing plays and the deletion fails
        auto r = run({c.word});
        EXPECT_EQ(r.status, 0) << c.word;
        EXPECT_EQ(r.trace, c.trace) << c.word;
        EXPECT_EQ(r.out, "");
    }
}

// ---- Clips that can't be played end the run through the fallback -------------------------

struct FailCase {
    const char* what;
    std::string line;
    std::string clip_name;  // a clip written for the case, when not empty
    std::string clip;
    const char* memory_kib;
};

class LptsayFallback : public Lptsay, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LptsayFallback, SpeaksNoyinAndDropsTheRest) {
    const FailCase& c = GetParam();
    // Given a good clip, a failing one, another good one, and a fallback clip
    const Bytes a1 = sample_ramp(200), noyin = ramp_from(300, 300);
    clip("a1", test::make_yin_clip(a1));
    clip("c3", test::make_yin_clip(a1));
    if (!c.clip_name.empty()) clip(c.clip_name, c.clip);
    dir.write("NOYIN.YIN", test::make_yin_clip(noyin));
    list({"a1 0 100", c.line, "c3 0 100"});
    if (c.memory_kib) env["CLIPVOICE_MEMORY"] = c.memory_kib;
    // When spoken
    auto r = run();
    // Then a1 is heard, then the fallback's sound but its first 46 samples; c3 is never
    // opened; the list is deleted; the run reports the fallback
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(hexs(samples(r.trace)), hexs(heard(a1, 45, 100) + heard(noyin, 45, 299))) << c.what;
    for (const auto& l : test::lines_starting(r.trace, "open "))
        EXPECT_EQ(l.find("fc3"), std::string::npos) << c.what;
    EXPECT_FALSE(dir.exists("qdxtemp.tmp")) << c.what;
    EXPECT_EQ(r.trace.back(), "delete 0 qdxtemp.tmp") << c.what;
}

std::string wave_named_yin() {
    std::string h = test::yin_header(100);
    h.replace(8, 8, "WAVEfmt ");
    h.replace(36, 4, "data");
    return h + std::string(100, '\x80');
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LptsayFallback,
    ::testing::Values(
        FailCase{"missing clip", "zz 0 100", "", "", nullptr},
        FailCase{"WAVE file named .YIN", "bad 0 100", "bad", wave_named_yin(), nullptr},
        FailCase{"block align 2", "bad 0 100", "bad", test::yin_header(100, 11025, 2), nullptr},
        FailCase{"rejected range", "bad -1 0", "bad", test::make_yin_clip(sample_ramp(200)),
                 nullptr},
        FailCase{"empty line", "", "", "", nullptr},
        // Two buffers of 5001 bytes don't fit 8 KiB; those of the others do.
        FailCase{"no memory for the chunk", "bad 0 0", "bad",
                 test::make_yin_clip(sample_ramp(6000)), "8"},
        // Cut to its first 79 characters the name would be that of another clip.
        FailCase{"name of 80 characters", std::string(79, 'n') + "x 0 100", std::string(79, 'n'),
                 test::make_yin_clip(sample_ramp(200)), nullptr}));

TEST_F(Lptsay, FallbackChunkTooBigForMemoryPlaysNothing) {
    // Given 64 KiB free, a missing clip and a fallback whose first chunk is 50000 bytes
    dir.write("NOYIN.YIN", test::make_yin_clip(sample_ramp(120046)));
    list({"zz 0 100"});
    env["CLIPVOICE_MEMORY"] = "64";
    // When spoken
    auto r = run();
    // Then the second buffer is refused, the first given back, and nothing plays
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(allocs(r.trace), (std::vector<long>{50016, -50016}));
    EXPECT_TRUE(samples(r.trace).empty());
    EXPECT_EQ(count_lines(r.trace, "setvect 08"), 0u);
    auto f = frame(r.trace);
    std::vector<std::string> tail(f.end() - 5, f.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"alloc - 50016", "free A", "close 6", "close 5",
                                              "delete 0 qdxtemp.tmp"}));
}

TEST_F(Lptsay, MissingFallbackEndsTheRunQuietly) {
    // Given no NOYIN.YIN and a missing clip after a good one
    const Bytes a1 = sample_ramp(200);
    clip("a1", test::make_yin_clip(a1));
    clip("c3", test::make_yin_clip(a1));
    list({"a1 0 100", "zz 0 100", "c3 0 100"});
    // When spoken, Then only a1 is heard, and the list is deleted
    auto r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(hexs(samples(r.trace)), hexs(heard(a1, 45, 100)));
    EXPECT_EQ(r.trace.back(), "delete 0 qdxtemp.tmp");
    // and the fallback's play is still made: its probe's open fails after the length's did
    auto f = frame(r.trace);
    std::vector<std::string> tail(f.end() - 5, f.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"open - r C:\\TONES\\YIN\\fzz.YIN", "open - r NOYIN.YIN",
                                        "open - r NOYIN.YIN", "close 5", "delete 0 qdxtemp.tmp"}));
}

// ---- Reading the play-list ----------------------------------------------------------------

TEST_F(Lptsay, PlayListLinesAsTextIsRead) {
    const Bytes a1 = sample_ramp(300), b2 = ramp_from(300, 300);
    struct Case {
        const char* what;
        std::string text;
        Bytes want;
    };
    const Case cases[] = {
        {"last line without a line feed", "C:\\TONES\na1 0 100\nb2 50 80",
         heard(a1, 45, 100) + heard(b2, 50, 80)},
        {"carriage returns dropped", "C:\\TO\rNES\r\na1 0 100\r\nb2 50 80\r\n",
         heard(a1, 45, 100) + heard(b2, 50, 80)},
        {"Ctrl-Z ends the file",
         "C:\\TONES\na1 0 100\n\x1a"
         "b2 50 80\n",
         heard(a1, 45, 100)},
        // The first 99 characters, then the other 51 as a clip line of their own.
        {"150-character clip line",
         "C:\\TONES\na1 0 100" + std::string(91, ' ') + "b2 50 80" + std::string(43, ' ') + "\n",
         heard(a1, 45, 100) + heard(b2, 50, 80)},
        {"directory line only", "C:\\TONES\n", {}},
    };
    for (const Case& c : cases) {
        // Given the list text
        clip("a1", test::make_yin_clip(a1));
        clip("b2", test::make_yin_clip(b2));
        dir.write("qdxtemp.tmp", c.text);
        // When spoken, Then its clips are heard in order and it is deleted
        auto r = run();
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(hexs(samples(r.trace)), hexs(c.want)) << c.what;
        EXPECT_FALSE(dir.exists("qdxtemp.tmp")) << c.what;
    }
}

// ---- A key press --------------------------------------------------------------------------

TEST_F(Lptsay, KeyWaitingAtStartSilencesTheRunButWorksThroughTheList) {
    // Given a keystroke waiting at start and a list of two clips
    const Bytes a1 = sample_ramp(300);
    clip("a1", test::make_yin_clip(a1));
    clip("b2", test::make_yin_clip(a1));
    list({"a1 0 100", "b2 0 200"});
    env["CLIPVOICE_KEYS"] = "0";
    // When spoken
    auto r = run();
    // Then nothing reaches the port, yet both chunks are loaded, timed and put back, and the
    // list is deleted
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(samples(r.trace).empty());
    EXPECT_EQ(count_lines(r.trace, "open 6 r C:\\TONES\\YIN\\fb2.YIN"), 2u);
    EXPECT_EQ(chunks(r.trace).size(), 2u);
    EXPECT_EQ(count_lines(r.trace, "setvect 08"), 4u);
    EXPECT_EQ(r.trace.back(), "delete 0 qdxtemp.tmp");
}

TEST_F(Lptsay, KeyDuringTheFirstClipSilencesTheRest) {
    // Given a keystroke arriving on the 50th timer tick
    const Bytes a1 = sample_ramp(300);
    clip("a1", test::make_yin_clip(a1));
    clip("b2", test::make_yin_clip(a1));
    list({"a1 0 200", "b2 0 200"});
    env["CLIPVOICE_KEYS"] = "50";
    // When spoken
    auto r = run();
    // Then the first clip stops about there, the second is silent, both are put back
    auto c = chunks(r.trace);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_GE(c[0].samples.size(), 49u);
    EXPECT_LE(c[0].samples.size(), 51u);
    Bytes start = heard(a1, 45, 200);
    start.resize(c[0].samples.size());
    EXPECT_EQ(hexs(c[0].samples), hexs(start));
    EXPECT_TRUE(c[1].samples.empty());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.trace.back(), "delete 0 qdxtemp.tmp");
}

// ---- The line-out -------------------------------------------------------------------------

TEST_F(Lptsay, WavRecordingHoldsTheUtterance) {
    // Given 5000 samples at 11025 (the timer ticks at 1193180 / 108 per second)
    clip("a1", test::make_yin_clip(sample_ramp(5100)));
    list({"a1 0 0"});
    env["CLIPVOICE_AUDIO"] = "wav:" + (dir / "out.wav").string();
    // When spoken into a WAV file
    auto r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    // Then the recording lasts as long as those samples, and is not silent
    std::string wav = dir.read("out.wav");
    size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    uint32_t bytes = 0;
    for (int i = 0; i < 4; ++i) bytes |= uint32_t(uint8_t(wav[data + 4 + i])) << (8 * i);
    const double seconds = 5000.0 * 108 / 1193180;
    EXPECT_NEAR(bytes / 2.0 / 44100, seconds, seconds * 0.05);
    bool loud = false;
    for (size_t i = data + 8; i + 1 < wav.size(); i += 2) {
        int16_t v = int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8);
        loud |= v > 8000 || v < -8000;
    }
    EXPECT_TRUE(loud);
}

}  // namespace
