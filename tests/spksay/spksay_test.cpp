// spksay: the multi-format probe (in-process, on a fresh machine) and whole runs through the
// DigPlay driver on the virtual clock, read back from the trace.
#include "spksay/spksay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/yin.h"
#include "platform/digplay.h"
#include "platform/dos.h"
#include "platform/sound/lineout.h"
#include "support.h"
#include "voc_fixtures.h"
#include "yin_fixtures.h"

namespace {

using test::put_le;

// ---- Fixtures made by code -----------------------------------------------------------------

struct WavHead {
    int32_t rate = 11025;
    int16_t block_align = 1;
    std::string mark8 = "WAVE";
    std::string mark12 = "fmt ";
    std::string mark36 = "data";
};

/// The canonical 44-byte WAV header with `wavlen` sample bytes announced.
std::string wav_header(uint32_t wavlen, const WavHead& w = {}) {
    std::string h = "RIFF";
    put_le(h, 36 + wavlen, 4);
    h += w.mark8 + w.mark12;
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // wFormatTag
    put_le(h, 1, 2);  // nChannels
    put_le(h, static_cast<uint32_t>(w.rate), 4);
    put_le(h, static_cast<uint32_t>(w.rate) * static_cast<uint16_t>(w.block_align), 4);
    put_le(h, static_cast<uint16_t>(w.block_align), 2);
    put_le(h, 8, 2);  // wBitsPerSample
    h += w.mark36;
    put_le(h, wavlen, 4);
    return h;
}

/// Stored bytes that decode to `decoded` in playing order (last sample stored first).
std::string stored(const std::vector<uint8_t>& decoded) {
    std::string s;
    for (auto it = decoded.rbegin(); it != decoded.rend(); ++it)
        s += static_cast<char>(test::yin_stored(*it));
    return s;
}

std::string make_wav_clip(const std::vector<uint8_t>& decoded, const WavHead& w = {}) {
    return wav_header(static_cast<uint32_t>(decoded.size()), w) + stored(decoded);
}

/// A VOC file's header and first block head, announcing `blklen`.
std::string voc_head(uint32_t blklen, uint8_t tc, int8_t blktype = 1, int8_t pack = 0) {
    std::string h = voc::voc_header();
    h += static_cast<char>(blktype);
    put_le(h, blklen, 3);
    h += static_cast<char>(tc);
    h += static_cast<char>(pack);
    return h;
}

/// A VOC clip: one sound-data block holding `decoded` in stored form, then the terminator.
std::string make_voc_clip(const std::vector<uint8_t>& decoded, uint8_t tc = 156) {
    return voc_head(static_cast<uint32_t>(decoded.size()) + 2, tc) + stored(decoded) + '\0';
}

/// Decoded samples `first` .. `last` of `sound`, both included.
std::vector<uint8_t> slice(const std::vector<uint8_t>& sound, size_t first, size_t last) {
    return {sound.begin() + static_cast<long>(first), sound.begin() + static_cast<long>(last) + 1};
}

std::string hex(const std::vector<uint8_t>& v) {
    return test::hex(std::string(v.begin(), v.end()));
}

/// A stored byte as the listener hears it, written out here rather than taken from common/.
uint8_t decoded(uint8_t b) {
    return b < 0x80 ? static_cast<uint8_t>(0x80 - b) : static_cast<uint8_t>(0x7F - b);
}

/// What the mapping plays of `file` for the range From..To with stored-data end L: sample k
/// is the byte at the 0-based position L - 1 - k, decoded; silence where the file has none.
std::vector<uint8_t> heard(const std::string& file, uint32_t L, uint32_t From, uint32_t To) {
    std::vector<uint8_t> v;
    for (uint32_t k = From + 1; k <= To; ++k) {
        int64_t pos = int64_t{L} - 1 - k;
        bool there = pos >= 0 && pos < static_cast<int64_t>(file.size());
        v.push_back(there ? decoded(static_cast<uint8_t>(file[static_cast<size_t>(pos)]))
                          : uint8_t{0x80});
    }
    return v;
}

// ---- GetExtnsn -----------------------------------------------------------------------------

struct KindCase {
    const char* name;
    int kind;
};

TEST(SpksayGetExtnsn, KindIsTheSecondDotPiece) {
    const KindCase cases[] = {
        {"C:\\TONES\\YIN\\fa1.YIN", 0},
        {"C:\\TONES.OLD\\YIN\\fa1.YIN", -1},
        {"a.yin", 0},
        {"a.yIn", 0},
        {"a.WAV", 1},
        {"a.wav", 1},
        {"a.Voc", 2},
        {"a.VOC", 2},
        {"a.TXT", -1},
        {"noextension", -1},
        {"", -1},
        {"a.", -1},
        {"a.wav.YIN", 1},  // the second piece decides, not the last
        {"a.YIN.wav", 0},
        {"a.voc.wav.YIN", 2},
        {"a.txt.wav", -1},
        {"a..wav", 1},  // a run of dots is one cut
        {"a.wav...YIN", 1},
        {".wav", -1},  // a leading dot is skipped: "wav" is the first piece
        {"..a.voc", 2},
        {"a.wave", -1},  // longer pieces are never a known kind
        {"a.wa", -1},
        {"a.yinyin", -1},
        {"a.vo c", -1},
        {"clips\\YIN\\fx.wav.YIN", 1},
        {"/a/very/long/host/directory/of/clips/far/beyond/39/chars/YIN/fword.voc.YIN", 2},
        {"/a/very/long/host/directory/of/clips/far/beyond/39/chars/YIN/fword.YIN", 0},
    };
    for (const auto& c : cases) {
        // Given a clip path, When its kind is asked, Then the second piece alone tells it.
        EXPECT_EQ(spksay::GetExtnsn(c.name), c.kind) << c.name;
    }
}

// ---- GetFmt --------------------------------------------------------------------------------

struct ProbeCase {
    const char* what;
    std::string name;   ///< file name in C:\ (the test directory)
    std::string bytes;  ///< the file; not written when `missing`
    bool missing;
    std::string out;  ///< everything printed, byte for byte
    uint32_t from;
    uint32_t to;
    uint16_t freq;
    int16_t err;
};

std::vector<ProbeCase> probe_cases() {
    const std::string data(1000, '\x10');
    auto wav = [&](WavHead w) { return wav_header(1000, w) + data; };
    WavHead at22050;
    at22050.rate = 22050;
    WavHead align2;
    align2.block_align = 2;
    WavHead allones;
    allones.rate = -1;
    WavHead align2allones;
    align2allones.block_align = 2;
    align2allones.rate = -1;
    WavHead negsmall;  // negative, so not capped; its low 16 bits are 16
    negsmall.rate = static_cast<int32_t>(0xFFFF0010u);
    WavHead list;
    list.mark36 = "LIST";
    WavHead avi;
    avi.mark8 = "AVI ";
    WavHead junk;
    junk.mark12 = "JUNK";
    const std::string notwav = "It is not readable WAV file!";
    const std::string yin = test::yin_header(1000) + data;

    return {
        // WAV
        {"wav at 22050 is capped", "c.wav", wav(at22050), false, "", 45, 1044, 11050, 0},
        {"wav at 11025", "d.WAV", wav({}), false, "", 45, 1044, 11025, 0},
        {"wav block align 2", "e.wav", wav(align2), false, "Is here", 0, 0, 10000, 2},
        {"wav rate all ones", "f.wav", wav(allones), false, "65535 11050", 45, 1044, 65535, 2},
        {"wav block align 2 ends before the rate check", "g.wav", wav(align2allones), false,
         "Is here", 0, 0, 10000, 2},
        {"wav negative rate keeps its low bits", "h.wav", wav(negsmall), false, "", 45, 1044, 16,
         0},
        {"wav with LIST at 36", "i.wav", wav(list), false, "14 24 16&" + notwav + "L I\n", 0, 0,
         10000, 1},
        {"wav without WAVE", "j.wav", wav(avi), false, notwav, 0, 0, 10000, 1},
        {"wav without fmt", "k.wav", wav(junk), false, notwav, 0, 0, 10000, 1},
        {"wav too short for its marks", "l.wav", "RIFF", false, notwav, 0, 0, 10000, 1},
        {"wav missing", "none.wav", "", true, "Connot open file C:\\none.wav\n", 0, 0, 10000, 1},
        {"wav named .wav.YIN", "m.wav.YIN", wav({}), false, "", 45, 1044, 11025, 0},
        {"yin named .wav.YIN goes to the wav reader", "n.wav.YIN", yin, false, notwav, 0, 0, 10000,
         1},
        // YIN
        {"yin at 11025", "a.YIN", yin, false, "", 45, 1044, 11025, 0},
        {"yin named .YIN.wav", "a2.YIN.wav", yin, false, "", 45, 1044, 11025, 0},
        {"yin at 22050 is capped", "b.yin", test::yin_header(1000, 22050) + data, false, "", 45,
         1044, 11050, 0},
        {"yin block align 2", "c.YIN", test::yin_header(1000, 11025, 2) + data, false, "", 45, 1044,
         11025, 2},
        {"yin rate all ones", "d.YIN", test::yin_header(1000, -1) + data, false, "65535 11050", 45,
         1044, 65535, 2},
        {"wave file named .YIN", "e.YIN", wav({}), false, "", 0, 0, 10000, 1},
        {"yin missing", "none.YIN", "", true, "", 0, 0, 10000, 1},
        {"other kind", "f.TXT", yin, false, "", 0, 0, 10000, 1},
        // VOC
        {"voc time constant 156", "a.voc", voc_head(502, 156), false, "", 32, 533, 10000, 0},
        {"voc time constant 166 is capped", "b.Voc", voc_head(502, 166), false, "", 32, 533, 11050,
         0},
        {"voc time constant 241", "c.voc", voc_head(502, 241), false, "", 32, 533, 11050, 0},
        {"voc time constant 255", "d.voc", voc_head(502, 255), false, "", 32, 533, 11050, 0},
        {"voc time constant 0", "e.voc", voc_head(502, 0), false, "", 32, 533, 3906, 0},
        {"voc three length bytes", "f.voc", voc_head(0x030201, 156), false, "", 32, 0x030201 + 31,
         10000, 0},
        {"voc block type 8", "g.voc", voc_head(502, 156, 8), false, "", 32, 533, 10000, 2},
        {"voc pack 1", "h.voc", voc_head(502, 156, 1, 1), false, "", 32, 533, 10000, 2},
        {"voc pack 1 at a capped rate", "i.voc", voc_head(502, 200, 1, 1), false, "", 32, 533,
         11050, 2},
        {"voc without a block head reads as zero", "j.voc", voc::voc_header(), false, "", 32, 31,
         3906, 2},
        {"voc missing", "none.voc", "", true, "", 0, 0, 10000, 1},
    };
}

TEST(SpksayGetFmt, MessagesAndResultsOfEveryKind) {
    for (const auto& c : probe_cases()) {
        SCOPED_TRACE(c.what);
        // Given a clip file on drive C:
        test::TempDir dir;
        pc::Settings settings = test::quiet_settings(dir);
        settings.drives[2] = dir.path().string();
        test::MachineFixture machine(dir, settings);
        if (!c.missing) dir.write(c.name, c.bytes);
        const std::string path = "C:\\" + c.name;

        // When it is probed
        myformat_tag fmt{1, 2, 3, 4};
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        spksay::GetFmt(path.c_str(), &fmt);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();

        // Then the message and every field are as the table has them
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(fmt.from, c.from);
        EXPECT_EQ(fmt.to, c.to);
        EXPECT_EQ(fmt.freq, c.freq);
        EXPECT_EQ(fmt.err, c.err);
    }
}

TEST(SpksayReadvoc, SummaryOfABlockHead) {
    // Given block heads, When they are summed up, Then length and rate follow the fields
    struct Case {
        vocformat_tag head;
        myvocformat_tag want;
    };
    const Case cases[] = {
        {{1, 0xF6, 0x01, 0x00, 156, 0}, {1, 502, 10000, 0}},
        {{1, 0x01, 0x02, 0x03, 166, 0}, {1, 0x030201, 11111, 0}},
        {{8, 0x00, 0x00, 0x00, 240, 1}, {8, 0, 62500, 1}},
        {{1, 0xFF, 0xFF, 0xFF, 241, 0}, {1, 0xFFFFFF, 65535, 0}},  // 66666 does not fit
        {{1, 0x00, 0x00, 0x00, 255, -1}, {1, 0, 65535, -1}},
    };
    for (const auto& c : cases) {
        myvocformat_tag got;
        spksay::vocsummary(&c.head, &got);
        // Packed fields are copied out: gtest takes its arguments by reference.
        EXPECT_EQ(int{got.blktype}, int{c.want.blktype});
        EXPECT_EQ(uint32_t{got.blklen}, uint32_t{c.want.blklen});
        EXPECT_EQ(unsigned{got.freq}, unsigned{c.want.freq}) << "TC " << int{c.head.TC};
        EXPECT_EQ(int{got.pack}, int{c.want.pack});
    }
}

// ---- Whole runs ----------------------------------------------------------------------------

/// A clip store "clips" with the clip `name` and a short fallback clip.
struct Store {
    test::TempDir dir;
    std::vector<uint8_t> fallback = test::sample_ramp(200);

    Store() { dir.write("NOYIN.YIN", test::make_yin_clip(fallback)); }
    void clip(const std::string& name, const std::string& bytes) const {
        dir.write(test::clip_file(name, "clips"), bytes);
    }
    void lines(const std::vector<std::string>& clip_lines) const {
        dir.write("qdxtemp.tmp", test::playlist("clips", clip_lines));
    }
    test::RunResult run(const test::RunOptions& options = {}) const {
        return test::run_program("spksay", dir, options);
    }
};

std::vector<std::string> digplay(const test::RunResult& r) {
    return test::lines_starting(r.trace, "digplay ");
}

/// The line the driver traces for a played run of samples.
std::string play_line(size_t n, int rate, const std::vector<uint8_t>& samples) {
    return "digplay play " + std::to_string(n) + " " + std::to_string(rate) + " " + hex(samples);
}

TEST(SpksayRun, YinClipLinePlaysItsSamplesThroughTheDriver) {
    // Given a YIN clip of 5000 samples and the line "a1 0 3200"
    Store s;
    const auto sound = test::sample_ramp(5000);
    s.clip("a1", test::make_yin_clip(sound));
    s.lines({"a1 0 3200"});

    // When spksay runs
    auto r = s.run();

    // Then the driver is checked, and gets one chunk: samples 46 through 3200
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(digplay(r), (std::vector<std::string>{
                              "digplay checkin 1",
                              "digplay massage 3155 11025",
                              play_line(3155, 11025, slice(sound, 46, 3200)),
                          }));
    EXPECT_FALSE(s.dir.exists("qdxtemp.tmp"));
}

TEST(SpksayRun, WavClipIsMappedAndDecodedLikeAYinClip) {
    // Given a WAV clip at 22050 reached through the name "w.wav" (path ...\YIN\fw.wav.YIN)
    Store s;
    const auto sound = test::sample_ramp(5000);
    WavHead w;
    w.rate = 22050;
    s.clip("w.wav", make_wav_clip(sound, w));
    s.lines({"w.wav 0 3200"});

    // When spksay runs
    auto r = s.run();

    // Then it plays at 11050 exactly what the same YIN clip would
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(digplay(r), (std::vector<std::string>{
                              "digplay checkin 1",
                              "digplay massage 3155 11050",
                              play_line(3155, 11050, slice(sound, 46, 3200)),
                          }));
}

TEST(SpksayRun, VocClipEndsItsStoredDataOneByteBehindTheBlock) {
    // Given a VOC clip of 500 samples at time constant 156 (L = blklen + 31 = 533)
    Store s;
    const auto sound = test::sample_ramp(500);
    const std::string file = make_voc_clip(sound);
    s.clip("v.voc", file);
    s.lines({"v.voc 0 100"});

    // When spksay runs
    auto r = s.run();

    // Then sample k of the mapping is the block's sample k - 1: sample 0 is the terminator
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(heard(file, 533, 45, 100), slice(sound, 45, 99));
    EXPECT_EQ(digplay(r), (std::vector<std::string>{
                              "digplay checkin 1",
                              "digplay massage 55 10000",
                              play_line(55, 10000, slice(sound, 45, 99)),
                          }));
}

TEST(SpksayRun, NoDriverResidentPlaysNothingAndDeletesThePlayList) {
    // Given a playable clip but no DigPlay driver in the machine
    Store s;
    s.clip("a1", test::make_yin_clip(test::sample_ramp(5000)));
    s.lines({"a1 0 3200", "a1 0 100"});

    // When spksay runs
    test::RunOptions o;
    o.env["CLIPVOICE_DIGPLAY"] = "none";
    auto r = s.run(o);

    // Then the first line and the fallback find no driver: nothing opened, played or printed
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(digplay(r), (std::vector<std::string>{"digplay checkin 0", "digplay checkin 0"}));
    for (const auto& l : test::lines_starting(r.trace, "open "))
        EXPECT_EQ(l.find("fa1.YIN"), std::string::npos) << l;
    EXPECT_TRUE(test::lines_starting(r.trace, "alloc").empty());
    EXPECT_FALSE(s.dir.exists("qdxtemp.tmp"));
}

TEST(SpksayRun, NoDriverAndNoFallbackClipStillAsksForTheDriverTwice) {
    // Given no DigPlay driver and no "NOYIN.YIN" in the directory
    Store s;
    s.clip("a1", test::make_yin_clip(test::sample_ramp(5000)));
    s.lines({"a1 0 3200"});
    std::filesystem::remove(s.dir / "NOYIN.YIN");

    // When spksay runs
    test::RunOptions o;
    o.env["CLIPVOICE_DIGPLAY"] = "none";
    auto r = s.run(o);

    // Then the fallback's play asks for the driver too, after its length was looked for
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(digplay(r), (std::vector<std::string>{"digplay checkin 0", "digplay checkin 0"}));
    EXPECT_EQ(test::lines_starting(r.trace, "open "),
              (std::vector<std::string>{"open 5 r qdxtemp.tmp", "open - r NOYIN.YIN"}));
    EXPECT_FALSE(s.dir.exists("qdxtemp.tmp"));
}

TEST(SpksayRun, EqualBoundsHandTheDriverAnEmptyRecord) {
    // Given the line "a1 200 200"
    Store s;
    s.clip("a1", test::make_yin_clip(test::sample_ramp(5000)));
    s.lines({"a1 200 200"});

    // When spksay runs
    auto r = s.run();

    // Then the chunk opens the clip, two buffers come and go, and the driver gets sndlen 0
    EXPECT_EQ(r.status, 0);
    auto d = digplay(r);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1], "digplay massage 0 11025");
    EXPECT_EQ(d[2].rfind("digplay play 0 11025", 0), 0u) << d[2];
    EXPECT_EQ(d[2].find_first_not_of(' ', 20), std::string::npos) << d[2];
    std::vector<std::string> opens;
    for (const auto& l : test::lines_starting(r.trace, "open "))
        if (l.find("fa1.YIN") != std::string::npos) opens.push_back(l);
    EXPECT_EQ(opens.size(), 2u);                                    // the probe's and the chunk's
    EXPECT_EQ(test::lines_starting(r.trace, "close ").size(), 3u);  // and the play-list's
    EXPECT_EQ(test::lines_starting(r.trace, "alloc ").size(), 2u);
    EXPECT_EQ(test::lines_starting(r.trace, "free ").size(), 2u);
    EXPECT_EQ(test::lines_starting(r.trace, "alloc - ").size(), 0u);
}

TEST(SpksayRun, ArgumentsAreIgnored) {
    // Given the same play-list for runs with and without arguments
    const std::vector<std::vector<std::string>> arg_sets = {{}, {"ON"}, {"OFF"}, {"0"}, {"x", "y"}};
    std::vector<std::vector<std::string>> traces;
    for (const auto& args : arg_sets) {
        Store s;
        s.clip("a1", test::make_yin_clip(test::sample_ramp(5000)));
        s.lines({"a1 0 3200"});
        test::RunOptions o;
        o.args = args;
        // When spksay runs
        auto r = s.run(o);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(test::lines_starting(r.trace, "out ").empty());
        EXPECT_FALSE(s.dir.exists("qdxtemp.tmp"));
        traces.push_back(r.trace);
    }
    // Then every run does the same
    for (size_t i = 1; i < traces.size(); ++i) EXPECT_EQ(traces[i], traces[0]) << i;
}

TEST(SpksayRun, FallbackOfAnExactMultipleEndsWithAnEmptyChunk) {
    // Given a missing clip and a fallback clip whose range spans exactly 100000 bytes
    Store s;
    const auto sound = test::sample_ramp(100046);
    s.dir.write("NOYIN.YIN", test::make_yin_clip(sound));
    s.lines({"missing 0 3200", "never 0 100"});

    // When spksay runs
    auto r = s.run();

    // Then the fallback plays in chunks of 50000, 50000 and 0, the sound in its own order
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    auto d = digplay(r);
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(d[0], "digplay checkin 1");
    EXPECT_EQ(d[1], "digplay checkin 1");
    EXPECT_EQ(d[2], "digplay massage 50000 11025");
    EXPECT_EQ(d[3], play_line(50000, 11025, slice(sound, 46, 50045)));
    EXPECT_EQ(d[4], "digplay massage 50000 11025");
    EXPECT_EQ(d[5], play_line(50000, 11025, slice(sound, 50046, 100045)));
    EXPECT_EQ(d[6], "digplay massage 0 11025");
    EXPECT_EQ(d[7].rfind("digplay play 0 11025", 0), 0u);
    for (const auto& l : r.trace) EXPECT_EQ(l.find("fnever"), std::string::npos) << l;
}

TEST(SpksayRun, UnusableWavPrintsAndFallsBack) {
    struct Case {
        const char* what;
        WavHead head;
        std::string out;
    };
    WavHead align2;
    align2.block_align = 2;
    WavHead list;
    list.mark36 = "LIST";
    WavHead allones;
    allones.rate = -1;
    const Case cases[] = {
        {"block align 2", align2, "Is here"},
        {"LIST chunk", list, "14 24 16&It is not readable WAV file!L I\n"},
        {"rate all ones", allones, "65535 11050"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Given a WAV clip that the probe refuses
        Store s;
        s.clip("bad.wav", make_wav_clip(test::sample_ramp(1000), c.head));
        s.lines({"bad.wav 0 500"});

        // When spksay runs
        auto r = s.run();

        // Then its message is all that is printed, and only the fallback clip is played
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        auto d = digplay(r);
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(d[2], "digplay massage 154 11025");
        EXPECT_EQ(d[3], play_line(154, 11025, slice(s.fallback, 46, 199)));
    }
}

TEST(SpksayRun, MissingWavNamesItsPathAndFallsBack) {
    // Given a clip line naming a WAV clip that isn't there
    Store s;
    s.lines({"gone.wav 0 500"});

    // When spksay runs
    auto r = s.run();

    // Then the path is printed with a line end, and the fallback plays
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Connot open file clips\\YIN\\fgone.wav.YIN\n");
    EXPECT_EQ(digplay(r).size(), 4u);
}

TEST(SpksayRun, ChunkWithoutMemoryGivesBackWhatItTook) {
    // Given 4 KiB of free memory: room for one buffer of a 3155-byte chunk, not two
    Store s;
    s.clip("a1", test::make_yin_clip(test::sample_ramp(5000)));
    s.lines({"a1 0 3200", "a1 0 100"});

    // When spksay runs
    test::RunOptions o;
    o.env["CLIPVOICE_MEMORY"] = "4";
    auto r = s.run(o);

    // Then that chunk reaches no driver, its first buffer is freed, the fallback still plays
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::lines_starting(r.trace, "alloc - ").size(), 1u);
    auto allocs = test::lines_starting(r.trace, "alloc 0");
    auto frees = test::lines_starting(r.trace, "free ");
    ASSERT_EQ(allocs.size(), 3u);
    ASSERT_EQ(frees.size(), 3u);
    for (size_t i = 0; i < allocs.size(); ++i)
        EXPECT_EQ(frees[i].substr(5, 4), allocs[i].substr(6, 4)) << i;
    auto d = digplay(r);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[2], "digplay massage 154 11025");
}

TEST(SpksayRun, SamplesOutsideTheFileAreSilence) {
    struct Case {
        const char* what;
        std::string file;
        uint32_t L;
        std::string line;
        uint32_t from;
        uint32_t to;
    };
    const auto sound = test::sample_ramp(5000);
    const std::string full = test::make_yin_clip(sound);
    // A header that announces 5000 samples over a file that holds 4000 of them.
    const std::string cut = full.substr(0, 44 + 4000);
    const Case cases[] = {
        // 57 positions before the file, then the 44 header bytes as samples
        {"range reaching before the file", full, 5044, "a1 1000 5100", 1000, 5100},
        {"range reaching into the header", full, 5044, "a1 1000 5030", 1000, 5030},
        {"range past the end of a short file", cut, 5044, "a1 0 500", 45, 500},
        {"range across the end of a short file", cut, 5044, "a1 0 1500", 45, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Given a range that reaches beyond what the file holds
        Store s;
        s.clip("a1", c.file);
        s.lines({c.line});

        // When spksay runs
        auto r = s.run();

        // Then the driver gets the full length, silence where nothing could be read
        EXPECT_EQ(r.status, 0);
        auto want = heard(c.file, c.L, c.from, c.to);
        auto d = digplay(r);
        ASSERT_EQ(d.size(), 3u);
        EXPECT_EQ(d[2], play_line(want.size(), 11025, want));
    }
    // The oracle itself: a range before the file ends in silence, inside it in the sound.
    auto before = heard(full, 5044, 1000, 5100);
    EXPECT_EQ(std::vector<uint8_t>(before.end() - 57, before.end()),
              std::vector<uint8_t>(57, 0x80));
    EXPECT_EQ(std::vector<uint8_t>(before.begin(), before.begin() + 3999),
              slice(sound, 1001, 4999));
    EXPECT_EQ(heard(cut, 5044, 45, 500), std::vector<uint8_t>(455, 0x80));
}

// ---- No state outlives a machine -----------------------------------------------------------

TEST(SpksayRecords, ASecondMachineGetsRecordsOfItsOwn) {
    // Given a clip, and a machine on which pcplay handed the driver a chunk
    test::TempDir dir;
    dir.write("fa.YIN", test::make_yin_clip(test::sample_ramp(300)));
    const std::string clip = (dir / "fa.YIN").string();
    {
        test::MachineFixture first(dir);
        ASSERT_EQ(spksay::pcplay(clip.c_str(), 45, 100, 11025), 0);
        ASSERT_EQ(first.machine().lineout().samples_in(), 100u);
    }

    // When a second machine plays a chunk, after the first one went off
    test::MachineFixture second(dir);
    const int result = spksay::pcplay(clip.c_str(), 45, 60, 11025);

    // Then its driver got a record in its own memory, and played it
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second.machine().lineout().samples_in(), 60u);
}

}  // namespace
