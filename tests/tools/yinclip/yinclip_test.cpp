// yinclip, the host tool that makes and inspects clips: the real program run on audio files
// made here with libsndfile, and its pure parts (stored form, probe, name rules) in-process.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/yin.h"
#include "support.h"
#include "yin_fixtures.h"
#include "yinclip/clip.h"
#include "yinclip/store.h"

namespace {
namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

/// Writes an 8-bit unsigned mono WAV whose samples are exactly `bytes`.
void write_u8_wav(const fs::path& path, int rate, const std::vector<uint8_t>& bytes) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(sf_write_raw(f, bytes.data(), static_cast<sf_count_t>(bytes.size())),
                  static_cast<sf_count_t>(bytes.size()));
    }
    sf_close(f);
}

/// Writes 16-bit frames (interleaved) in `format` (WAV, FLAC, ...).
void write_s16(const fs::path& path, int rate, int channels, const std::vector<int16_t>& frames,
               int format = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_count_t n = static_cast<sf_count_t>(frames.size()) / channels;
    ASSERT_EQ(sf_writef_short(f, frames.data(), n), n);
    sf_close(f);
}

struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<uint8_t> bytes;  // the raw 8-bit samples
};

Wav read_u8_wav(const fs::path& path) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    w.bytes.resize(static_cast<size_t>(info.frames * info.channels));
    sf_read_raw(f, w.bytes.data(), static_cast<sf_count_t>(w.bytes.size()));
    sf_close(f);
    return w;
}

uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}
uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                                 (static_cast<uint8_t>(s[at + 1]) << 8));
}

/// Files in a directory, for "nothing left behind" (temporary files included).
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

class YinclipTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(in_dir());
        fs::create_directories(yin_dir());
    }
    fs::path in_dir() const { return dir_ / "in"; }
    fs::path yin_dir() const { return dir_ / "YIN"; }
    fs::path input(const std::string& name) const { return in_dir() / name; }
    fs::path clip(const std::string& name) const { return yin_dir() / ("f" + name + ".YIN"); }

    test::RunResult yinclip(std::vector<std::string> args) {
        test::RunOptions options;
        options.args = std::move(args);
        options.trace = false;
        return test::run_program("yinclip", dir_, options);
    }
    test::RunResult encode(const std::vector<std::string>& inputs,
                           const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"encode"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", yin_dir().string()});
        args.insert(args.end(), extra.begin(), extra.end());
        return yinclip(args);
    }
    std::string read(const fs::path& p) const {
        return dir_.read(fs::relative(p, dir_.path()).string());
    }

    test::TempDir dir_;
};

// --- the stored form, in-process ---------------------------------------------------------

TEST(YinclipStoredForm, IsTheInverseOfThePlayersDecodingForEveryPlayableSample) {
    // Given every sample a clip can sound (0x01..0xFF)
    for (int d = 1; d <= 0xFF; ++d) {
        // When it is stored and decoded as the players decode it
        uint8_t back = yinsample(yinclip::stored_form(static_cast<uint8_t>(d)));
        // Then the same sample is heard
        EXPECT_EQ(back, d) << "decoded " << d;
    }
    // And a silent 0x80 is stored as 0x00, an unplayable 0x00 sounds as 0x01
    EXPECT_EQ(yinclip::stored_form(0x80), 0x00);
    EXPECT_EQ(yinsample(yinclip::stored_form(0x00)), 0x01);
}

TEST(YinclipClipName, AcceptsOnlyNamesAPlayListLineCanCarry) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"hello", true},
        {"a1", true},
        {std::string(79, 'n'), true},
        {"", false},
        {"a b", false},
        {"a\tb", false},
        {"a\\b", false},
        {"c:x", false},
        {"a.b", false},
        {std::string(80, 'n'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(yinclip::clip_name_error(c.name).empty(), c.ok) << "'" << c.name << "'";
}

struct ProbeCase {
    const char* what;
    std::string name;
    std::string bytes;
    int err;
    uint16_t freq;
};

std::vector<ProbeCase> probe_cases() {
    return {

        {"good clip", "fa.YIN", test::make_yin_clip({1, 2, 3}, 11025), CLIP_OK, 11025},
        {"rate capped", "fa.YIN", test::make_yin_clip({1, 2, 3}, 22050), CLIP_OK, 11050},
        {"rate 0 passes", "fa.YIN", test::make_yin_clip({1}, 0), CLIP_OK, 0},
        {"negative rate", "fa.YIN", test::make_yin_clip({1}, -1), CLIP_UNSUPPORTED, 0xFFFF},
        {"block align 2", "fa.YIN", test::make_yin_clip({1, 2}, 11025, 2), CLIP_UNSUPPORTED, 11025},
        {"16 bits, align 1", "fa.YIN", test::yin_header(0, 8000, 1, 16), CLIP_OK, 8000},
        {"lower-case kind", "fa.yin", test::make_yin_clip({1}), CLIP_OK, 11025},
        {"other kind", "fa.wav", test::make_yin_clip({1}), CLIP_UNREADABLE, 11025},
        {"no dot", "faYIN", test::make_yin_clip({1}), CLIP_UNREADABLE, 11025},
        {"yin third piece", "fa.b.YIN", test::make_yin_clip({1}), CLIP_UNREADABLE, 11025},
        {"too short", "fa.YIN", std::string("RIFF\0\0\0\0\xC8\xC9", 10), CLIP_UNREADABLE, 10000},
        {"WAVE marks", "fa.YIN", "RIFF\0\0\0\0WAVEfmt " + std::string(28, '\0'), CLIP_UNREADABLE,
         10000},
    };
}

TEST(YinclipProbe, GivesThePlayersVerdictForHeaders) {
    for (const auto& c : probe_cases()) {
        yinclip::ClipInfo info = yinclip::probe_clip(c.name, c.bytes);
        EXPECT_EQ(info.err, c.err) << c.what;
        EXPECT_EQ(info.freq, c.freq) << c.what;
    }
}

TEST(YinclipProbe, AgreesWithTheClipPlayersProbeOnTheSameFile) {
    for (const auto& c : probe_cases()) {
        SCOPED_TRACE(c.what);
        // Given the clip as a file beside a fresh machine
        test::TempDir dir;
        write_file(dir / c.name, c.bytes);
        test::MachineFixture machine(dir);

        // When the players' probe and yinclip's look at it
        myformat_tag fmt;
        GetFmt((dir / c.name).c_str(), &fmt);
        const yinclip::ClipInfo info = yinclip::probe_clip(c.name, c.bytes);

        // Then the verdicts are one, and so are the rate and the range of a clip of the kind
        EXPECT_EQ(info.err, fmt.err);
        if (ClipKind(c.name) == KIND_YIN) {
            EXPECT_EQ(info.freq, fmt.freq);
            if (info.has_header) {
                EXPECT_EQ(info.form.wavlen + kHeaderBytes, fmt.to);
            }
        }
    }
}

// --- encode and decode, the real program -------------------------------------------------

TEST_F(YinclipTest, EightBitRoundTripIsExact) {
    // Given an 8-bit WAV at 8000 Hz holding every byte value 1..255, twice
    std::vector<uint8_t> samples;
    for (int k = 0; k < 2; ++k)
        for (int v = 1; v <= 255; ++v) samples.push_back(static_cast<uint8_t>(v));
    write_u8_wav(input("ramp.wav"), 8000, samples);

    // When it is encoded and the clip decoded again
    auto enc = encode({input("ramp.wav").string()});
    ASSERT_EQ(enc.status, 0) << enc.err;
    auto dec = yinclip({"decode", clip("ramp").string(), (dir_ / "back.wav").string()});
    ASSERT_EQ(dec.status, 0) << dec.err;

    // Then the samples come back unchanged, mono 8-bit at the same rate, not resampled
    Wav back = read_u8_wav(dir_ / "back.wav");
    EXPECT_EQ(back.rate, 8000);
    EXPECT_EQ(back.channels, 1);
    EXPECT_EQ(back.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(back.bytes, samples);
    EXPECT_TRUE(enc.err.empty()) << "no progress lines off a terminal: " << enc.err;
}

TEST_F(YinclipTest, ClipHeaderAndStoredBytesAreWhatThePlayersDecode) {
    // Given an 8-bit WAV whose sound, in order, is 0x80 0x7F 0xFF 0x01 0x00 0x40 0xC0
    write_u8_wav(input("hand.wav"), 8000, {0x80, 0x7F, 0xFF, 0x01, 0x00, 0x40, 0xC0});

    // When it is encoded
    ASSERT_EQ(encode({input("hand.wav").string()}).status, 0);
    std::string c = read(clip("hand"));

    // Then the header carries the YIN marks and the fields of 8-bit mono at 8000 Hz
    ASSERT_EQ(c.size(), 44u + 7u);
    EXPECT_EQ(test::hex(c.substr(8, 8)), "c8c9cacbcccdcecf");
    EXPECT_EQ(le32(c, 16), 16u);
    EXPECT_EQ(le16(c, 20), 1);  // wFormatTag
    EXPECT_EQ(le16(c, 22), 1);  // nChannels
    EXPECT_EQ(le32(c, 24), 8000u);
    EXPECT_EQ(le32(c, 28), 8000u);
    EXPECT_EQ(le16(c, 32), 1);  // nBlockAlign
    EXPECT_EQ(le16(c, 34), 8);  // wBitsPerSample
    EXPECT_EQ(test::hex(c.substr(36, 4)), "d2d3d4d5");
    EXPECT_EQ(le32(c, 40), 7u);
    // And the samples are stored last first, each in the form the decoding undoes:
    // 0xC0<-0xBF, 0x40<-0x40, 0x00 (sounds as 0x01)<-0x7F, 0x01<-0x7F, 0xFF<-0x80,
    // 0x7F<-0x01, 0x80<-0x00
    EXPECT_EQ(test::hex(c.substr(44)), "bf407f7f800100");
}

TEST_F(YinclipTest, SixteenBitInputComesBackWithinOneStep) {
    // Given a 16-bit WAV at 8000 Hz sweeping the whole range
    std::vector<int16_t> frames;
    for (int v = -32768; v <= 32767; v += 37) frames.push_back(static_cast<int16_t>(v));
    write_s16(input("wide.wav"), 8000, 1, frames);

    // When it is encoded and decoded
    ASSERT_EQ(encode({input("wide.wav").string()}).status, 0);
    ASSERT_EQ(yinclip({"decode", clip("wide").string(), (dir_ / "back.wav").string()}).status, 0);

    // Then every sample is within one 8-bit step of the original
    Wav back = read_u8_wav(dir_ / "back.wav");
    ASSERT_EQ(back.bytes.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        double want = frames[i] / 256.0 + 128.0;
        EXPECT_LE(std::abs(back.bytes[i] - want), 1.0) << "sample " << i << " = " << frames[i];
    }
}

struct RateCase {
    const char* what;
    int in_rate;
    int channels;
    int format;
    std::vector<std::string> extra;
    int clip_rate;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.what;
}

class YinclipRateTest : public YinclipTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(YinclipRateTest, BecomesMonoAtTheClipRateWithTheRightLength) {
    const RateCase& c = GetParam();
    // Given one second of sound: left channel at +0.5 of full scale, others silent
    std::vector<int16_t> frames;
    for (int i = 0; i < c.in_rate; ++i)
        for (int ch = 0; ch < c.channels; ++ch) frames.push_back(ch == 0 ? 16384 : 0);
    std::string file = c.format == SF_FORMAT_FLAC ? "tone.flac" : "tone.wav";
    write_s16(input(file), c.in_rate, c.channels, frames, c.format);

    // When it is encoded
    auto r = encode({input(file).string()}, c.extra);
    ASSERT_EQ(r.status, 0) << r.err;

    // Then the clip is at the clip rate and one second long (within 1%)
    std::string clip_bytes = read(clip("tone"));
    ASSERT_GE(clip_bytes.size(), 44u);
    EXPECT_EQ(le32(clip_bytes, 24), static_cast<uint32_t>(c.clip_rate));
    uint32_t wavlen = le32(clip_bytes, 40);
    EXPECT_EQ(clip_bytes.size(), 44u + wavlen);
    EXPECT_NEAR(wavlen, c.clip_rate, c.clip_rate / 100.0);
    // And in the middle it is the average of the channels: 0.5 / channels of full scale
    std::vector<uint8_t> sound = yinclip::decode_samples(std::string_view(clip_bytes).substr(44));
    double want = 128.0 + 64.0 / c.channels;
    EXPECT_NEAR(sound[sound.size() / 2], want, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, YinclipRateTest,
    ::testing::Values(RateCase{"CdStereo", 44100, 2, SF_FORMAT_WAV, {}, 11025},
                      RateCase{"FlacMono22k", 22050, 1, SF_FORMAT_FLAC, {}, 11025},
                      RateCase{"AskedRate", 22050, 1, SF_FORMAT_WAV, {"--rate", "8000"}, 8000},
                      RateCase{"AskedRateJoined", 16000, 4, SF_FORMAT_WAV, {"--rate=11050"}, 11050},
                      RateCase{"SlowerKept", 8000, 2, SF_FORMAT_WAV, {}, 8000},
                      RateCase{"AtRateKept", 11025, 1, SF_FORMAT_WAV, {"--rate", "11050"}, 11025}),
    [](const auto& info) { return std::string(info.param.what); });

// --- bad input ---------------------------------------------------------------------------

struct BadInput {
    const char* what;
    std::string file;               // below in/
    void (*make)(const fs::path&);  // makes the file, or nothing
    const char* reason;             // part of the message
};

void make_text(const fs::path& p) {
    write_file(p, "this is no sound\n");
}
void make_empty_wav(const fs::path& p) {
    write_u8_wav(p, 8000, {});
}
void make_good_wav(const fs::path& p) {
    write_u8_wav(p, 8000, {0x10, 0x90, 0xF0});
}
void make_rate0_wav(const fs::path& p) {
    // A hand-made header: libsndfile won't write a rate of 0.
    std::string h = "RIFF";
    test::put_le(h, 36 + 4, 4);
    h += "WAVEfmt ";
    test::put_le(h, 16, 4);
    test::put_le(h, 1, 2);
    test::put_le(h, 1, 2);
    test::put_le(h, 0, 4);
    test::put_le(h, 0, 4);
    test::put_le(h, 1, 2);
    test::put_le(h, 8, 2);
    h += "data";
    test::put_le(h, 4, 4);
    h += "\x80\x80\x80\x80";
    write_file(p, h);
}

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.what;
}

class YinclipBadInputTest : public YinclipTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(YinclipBadInputTest, IsOneLineNamingTheFileAndLeavesNoClip) {
    const BadInput& c = GetParam();
    // Given the bad input
    std::string path = input(c.file).string();
    if (c.make) c.make(path);

    // When it is encoded
    auto r = encode({path});

    // Then one line names the file and says why, the status is 1, and no file is left
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("yinclip: " + path + ": "), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(listing(yin_dir()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YinclipBadInputTest,
    ::testing::Values(BadInput{"Missing", "missing.wav", nullptr, "can't open"},
                      BadInput{"NotAudio", "words.wav", make_text, "not an audio file"},
                      BadInput{"NoFrames", "empty.wav", make_empty_wav, "no samples"},
                      BadInput{"RateZero", "still.wav", make_rate0_wav, "libsndfile"},
                      BadInput{"Directory", "adir",
                               [](const fs::path& p) { fs::create_directories(p); }, "directory"},
                      BadInput{"EmptyName", "", nullptr, "empty clip name"},
                      BadInput{"Blank", "two words.wav", make_good_wav, "blank"},
                      BadInput{"Backslash", "a\\b.wav", make_good_wav, "separator"},
                      BadInput{"Colon", "c:b.wav", make_good_wav, "separator"},
                      BadInput{"Dot", "a.b.wav", make_good_wav, "dot"},
                      BadInput{"TooLong", std::string(80, 'n') + ".wav", make_good_wav,
                               "longer than 79"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(YinclipTest, BatchKeepsGoingAfterABadInputAndFailsAtTheEnd) {
    // Given a good input, a missing one and a second input with the good one's name
    write_u8_wav(input("one.wav"), 8000, {1, 2, 3});
    fs::create_directories(in_dir() / "sub");
    write_u8_wav(in_dir() / "sub" / "one.wav", 8000, {4, 5, 6});
    write_u8_wav(input("two.wav"), 8000, {7, 8, 9});

    // When they are encoded together
    auto r = encode({input("one.wav").string(), input("gone.wav").string(),
                     (in_dir() / "sub" / "one.wav").string(), input("two.wav").string()});

    // Then the good ones are clips, each bad one has its line, and the status is 1
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gone.wav: can't open"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sub/one.wav: clip fone.YIN is already made from"), std::string::npos)
        << r.err;
    auto files = listing(yin_dir());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"fone.YIN", "ftwo.YIN"}));
    EXPECT_EQ(yinclip::decode_samples(std::string_view(read(clip("one"))).substr(44)),
              (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(YinclipTest, UnwritableDirectoryLeavesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // Given a store directory without write permission
    write_u8_wav(input("a.wav"), 8000, {1, 2, 3});
    fs::permissions(yin_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    // When a clip is encoded into it
    auto r = encode({input("a.wav").string()});
    // Then the clip's path is named and nothing is there
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(clip("a").string() + ": can't write"), std::string::npos) << r.err;
    fs::permissions(yin_dir(), fs::perms::owner_all);
    EXPECT_TRUE(listing(yin_dir()).empty());
}

TEST_F(YinclipTest, FailedRenameLeavesNoTemporaryFile) {
    // Given a store where the clip's path is taken by a directory
    write_u8_wav(input("a.wav"), 8000, {1, 2, 3});
    fs::create_directories(clip("a"));
    // When the clip is encoded
    auto r = encode({input("a.wav").string()});
    // Then the clip's path is named, and only the directory is there
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("yinclip: " + clip("a").string() + ": can't write"), 0u) << r.err;
    EXPECT_EQ(listing(yin_dir()), (std::vector<std::string>{"fa.YIN"}));
}

// --- decode ------------------------------------------------------------------------------

TEST_F(YinclipTest, DecodePlaysFastClipsAt11050) {
    // Given a clip whose header says 22050 Hz
    write_file(clip("fast"), test::make_yin_clip({0x10, 0x80, 0xF0}, 22050));
    // When it is decoded
    auto r = yinclip({"decode", clip("fast").string(), (dir_ / "fast.wav").string()});
    // Then the WAV is at the rate the players use, with the sound in playing order
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w = read_u8_wav(dir_ / "fast.wav");
    EXPECT_EQ(w.rate, 11050);
    EXPECT_EQ(w.bytes, (std::vector<uint8_t>{0x10, 0x80, 0xF0}));
}

TEST_F(YinclipTest, DecodeRefusesWhatThePlayersRefuse) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"WAVE file", "RIFF\0\0\0\0WAVEfmt " + std::string(40, '\0'), "not a YIN clip"},
        {"block align 2", test::make_yin_clip({1, 2}, 11025, 2), "nBlockAlign"},
        {"cut short", test::yin_header(100) + "abc", "cut short"},
    };
    for (const auto& c : cases) {
        // Given such a clip
        write_file(clip("bad"), c.bytes);
        // When it is decoded
        auto r = yinclip({"decode", clip("bad").string(), (dir_ / "bad.wav").string()});
        // Then it fails naming the clip and writes no WAV
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err.find("yinclip: " + clip("bad").string() + ": "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "bad.wav")) << c.what;
    }
}

// --- info --------------------------------------------------------------------------------

TEST_F(YinclipTest, InfoGivesHeaderVerdictAndDuration) {
    // Given a good clip of 5000 samples at 10000 Hz and a WAV renamed as a clip
    write_file(clip("good"), test::make_yin_clip(test::sample_ramp(5000), 10000));
    write_u8_wav(clip("wave"), 8000, {1, 2, 3});

    // When each is shown
    auto good = yinclip({"info", clip("good").string()});
    auto wave = yinclip({"info", clip("wave").string()});

    // Then the good one's fields, verdict 0 and half a second are printed
    EXPECT_EQ(good.status, 0);
    for (const char* line : {"rate: 10000\n", "block align: 1\n", "bits: 8\n", "wavlen: 5000\n",
                             "probe: 0 ", "duration: 0.500 s\n"})
        EXPECT_NE(good.out.find(line), std::string::npos) << line << " in\n" << good.out;
    // And the WAV gets verdict 1, the status saying a clip would not play
    EXPECT_EQ(wave.status, 1);
    EXPECT_NE(wave.out.find("probe: 1 "), std::string::npos) << wave.out;
}

TEST_F(YinclipTest, InfoVerdictsForEachKindOfClip) {
    struct Case {
        const char* file;
        std::string bytes;  // empty: no file
        const char* verdict;
        int status;
    } cases[] = {
        {"fok.YIN", test::make_yin_clip({1, 2}, 11025), "probe: 0 ", 0},
        {"fmissing.YIN", "", "probe: 1 (can't open", 1},
        {"fkind.wav", test::make_yin_clip({1, 2}, 11025), "probe: 1 ", 1},
        {"falign.YIN", test::make_yin_clip({1, 2}, 11025, 2), "probe: 2 ", 1},
        {"fneg.YIN", test::make_yin_clip({1, 2}, -1), "probe: 2 ", 1},
        {"ffast.YIN", test::make_yin_clip({1, 2}, 44100), "probe: 0 (ok, plays at 11050 Hz", 0},
    };
    for (const auto& c : cases) {
        // Given the clip, When it is shown, Then its verdict and the status match
        fs::path p = yin_dir() / c.file;
        if (!c.bytes.empty()) write_file(p, c.bytes);
        auto r = yinclip({"info", p.string()});
        EXPECT_NE(r.out.find(c.verdict), std::string::npos) << c.file << ":\n" << r.out;
        EXPECT_EQ(r.status, c.status) << c.file;
    }
}

TEST_F(YinclipTest, PlotDrawsTheWaveform) {
    // Given a clip of a sine wave
    std::vector<uint8_t> sine(2000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * kPi * i / 50.0)));
    write_file(clip("sine"), test::make_yin_clip(sine, 8000));

    // When it is plotted as SVG and as PNG
    auto svg = yinclip({"info", "--plot", (dir_ / "w.svg").string(), clip("sine").string()});
    auto png = yinclip({"info", clip("sine").string(), "--plot=" + (dir_ / "w.png").string()});

    // Then the SVG has a path reaching from near the top to near the bottom
    ASSERT_EQ(svg.status, 0) << svg.err;
    std::string s = dir_.read("w.svg");
    EXPECT_EQ(s.rfind("<svg", 0), 0u);
    EXPECT_NE(s.find("<path"), std::string::npos);
    EXPECT_NE(s.find("</svg>"), std::string::npos);
    std::smatch d;
    ASSERT_TRUE(std::regex_search(s, d, std::regex("<path[^>]* d=\"([^\"]+)\"")));
    std::string strokes = d[1];
    int top = 1000, bottom = -1, rows = 0;
    const std::regex row("[ V]([0-9]+)");
    for (std::sregex_iterator it(strokes.begin(), strokes.end(), row), end; it != end; ++it) {
        int y = std::stoi((*it)[1]);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++rows;
    }
    // Samples 28..228 of a 200-row plot with 0xFF at the top
    EXPECT_GT(rows, 100);
    EXPECT_LE(top, 25);
    EXPECT_GE(bottom, 175);
    // And the PNG is a PNG of the plot's size
    ASSERT_EQ(png.status, 0) << png.err;
    std::string p = dir_.read("w.png");
    ASSERT_GE(p.size(), 24u);
    EXPECT_EQ(p.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(p.substr(12, 4), "IHDR");
}

TEST_F(YinclipTest, PlotLabelsEachSyllableOfThePlayListUnderItsStretch) {
    // Given a recording of 4000 samples and the play-list it was spoken from: a syllable, one
    // of two lines (a long clip), a pause, a name to escape, in DOS and Unix line ends
    write_file(clip("said"), test::make_yin_clip(std::vector<uint8_t>(4000, 0x90), 11025));
    write_file(
        dir_ / "said.lst",
        "D:\r\nni2 100 1100\r\nhao3 0 545\nhao3 545 1045\r\npause 1 1001\r\na<b 1000 2000\r\n");

    auto r = yinclip({"info", "--plot", (dir_ / "said.svg").string(), "--labels",
                      (dir_ / "said.lst").string(), clip("said").string()});

    // Then each syllable's name is drawn under the middle of its share of the recording, the
    // pause unnamed, with a mark where each starts; the drawing is taller by the label row
    ASSERT_EQ(r.status, 0) << r.err;
    std::string svg = dir_.read("said.svg");
    std::vector<std::pair<std::string, std::string>> texts;
    const std::regex text("<text x=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
        texts.push_back({(*it)[2], (*it)[1]});
    // 4000 samples in all over 800 columns: ni2 0-1000, hao3 1000-2000, a<b 3000-4000
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{
                         {"ni2", "100.0"}, {"hao3", "300.0"}, {"a&lt;b", "700.0"}}));
    EXPECT_NE(svg.find("x1=\"600.0\""), std::string::npos);
    EXPECT_NE(svg.find("height=\"224\""), std::string::npos);

    // And a list with a line that is not a clip line is refused
    write_file(dir_ / "bad.lst", "D:\r\nni2 100\r\n");
    auto bad = yinclip({"info", "--plot", (dir_ / "b.svg").string(), "--labels",
                        (dir_ / "bad.lst").string(), clip("said").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
}

// --- usage -------------------------------------------------------------------------------

TEST_F(YinclipTest, BadUsageIsStatus2WithUsageOnStderr) {
    std::vector<std::vector<std::string>> cases = {
        {},
        {"play"},
        {"encode", "x.wav"},
        {"encode", "-o", "YIN"},
        {"encode", "x.wav", "-o"},
        {"encode", "x.wav", "-o", "YIN", "--rate", "0"},
        {"encode", "x.wav", "-o", "YIN", "--rate", "11051"},
        {"encode", "x.wav", "-o", "YIN", "--rate", "fast"},
        {"encode", "x.wav", "-o", "YIN", "--loud"},
        {"decode", "a.YIN"},
        {"info"},
        {"info", "--plot", "w.gif", "a.YIN"},
        {"info", "--plot", "w.svg", "a.YIN", "b.YIN"},
        {"info", "--plot", "w.png", "--labels", "l.lst", "a.YIN"},
        {"info", "--labels", "l.lst", "a.YIN"},
        {"store", "in"},
        {"store", "-o", "out"},
        {"store", "in", "more", "-o", "out"},
        {"store", "in", "-o", "out", "--rate", "0"},
    };
    for (const auto& args : cases) {
        auto r = yinclip(args);
        std::string what = args.empty() ? "(none)" : args[0] + " ... " + args.back();
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_NE(r.err.find("usage: yinclip"), std::string::npos) << what;
        EXPECT_TRUE(r.out.empty()) << what;
    }
}

// --- the batch form: a store of recordings ------------------------------------------------

TEST(YinclipLoudSpan, KeepsFiveMillisecondsAroundTheSamplesAboveTheQuietLevel) {
    constexpr uint8_t kLoudUp = 0x80 + yinclip::kQuietLevel + 1;
    constexpr uint8_t kLoudDown = 0x80 - yinclip::kQuietLevel - 1;
    constexpr uint8_t kQuietUp = 0x80 + yinclip::kQuietLevel;
    constexpr uint8_t kQuietDown = 0x80 - yinclip::kQuietLevel;
    struct Case {
        const char* what;
        size_t n, loud_from, loud_to;  // loud samples [loud_from, loud_to), the rest quiet
        uint8_t loud, quiet;
        int32_t rate;
        uint32_t first, last;
    };
    const Case cases[] = {
        // 11025 Hz keeps 55 samples each side.
        {"in the middle", 400, 100, 200, kLoudUp, 0x80, 11025, 45, 254},
        {"below the middle", 400, 100, 200, kLoudDown, kQuietDown, 11025, 45, 254},
        {"at the quiet level above", 400, 100, 200, kLoudUp, kQuietUp, 11025, 45, 254},
        {"at the start", 400, 0, 10, kLoudUp, 0x80, 11025, 0, 64},
        {"at the end", 400, 390, 400, kLoudUp, 0x80, 11025, 335, 399},
        {"a single sample", 400, 200, 201, kLoudDown, 0x80, 8000, 160, 240},
        {"none: all of it", 300, 0, 0, kLoudUp, kQuietDown, 11025, 0, 299},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> sound(c.n, c.quiet);
        for (size_t i = c.loud_from; i < c.loud_to; ++i) sound[i] = c.loud;
        auto span = yinclip::loud_span(sound, c.rate);
        EXPECT_EQ(span.first, c.first) << c.what;
        EXPECT_EQ(span.last, c.last) << c.what;
    }
}

TEST_F(YinclipTest, StoreMakesAClipOfEachRecordingTheFallbackThePauseAndTheIndex) {
    // Given recordings named by syllable (8000 Hz, so kept as they are), a fallback, a
    // hidden file and a sub-directory
    auto syllable = [](size_t quiet_before, size_t loud, size_t quiet_after) {
        std::vector<uint8_t> v(quiet_before, 0x80);
        for (size_t i = 0; i < loud; ++i) v.push_back(i % 2 ? 0xC0 : 0x40);
        v.insert(v.end(), quiet_after, 0x80);
        return v;
    };
    const auto ma1 = syllable(100, 30, 100), lv4 = syllable(10, 50, 200);
    write_u8_wav(input("ma1.wav"), 8000, ma1);
    write_u8_wav(input("lv4.wav"), 8000, lv4);
    write_u8_wav(input("NOYIN.wav"), 8000, syllable(0, 20, 0));
    write_file(input(".notes"), "not a recording");
    fs::create_directories(in_dir() / "old");
    write_u8_wav(in_dir() / "old" / "ma2.wav", 8000, ma1);

    // When yinclip makes a store of the folder
    auto r = yinclip({"store", in_dir().string(), "-o", (dir_ / "store").string()});

    // Then each recording is its clip, the fallback and a 500 ms pause are there, and the
    // index gives every clip's length, loud span (8000 Hz keeps 40 samples each side) and
    // active level: the power of its 10 ms frames within 25 dB of the loudest
    ASSERT_EQ(r.status, 0) << r.err;
    auto files = listing(dir_ / "store" / "YIN");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"flv4.YIN", "fma1.YIN", "fpause.YIN"}));
    auto sound_of = [&](const std::string& rel) {
        return yinclip::decode_samples(std::string_view(dir_.read(rel)).substr(44));
    };
    EXPECT_EQ(sound_of("store/YIN/fma1.YIN"), ma1);
    EXPECT_EQ(sound_of("store/NOYIN.YIN"), syllable(0, 20, 0));
    EXPECT_EQ(sound_of("store/YIN/fpause.YIN"), std::vector<uint8_t>(5512, 0x80));
    EXPECT_EQ(le32(dir_.read("store/YIN/fpause.YIN"), 24), 11025u);
    std::string index = dir_.read("store/index.txt");
    std::string body = std::regex_replace(index, std::regex("^#.*\n", std::regex::multiline), "");
    EXPECT_EQ(body, "lv4 260 0 99 -8.1\nma1 230 60 169 -10.3\npause 5512 0 5511 -99.0\n") << index;
    EXPECT_EQ(index.rfind("# ", 0), 0u);
}

TEST_F(YinclipTest, StoreReportsABadRecordingAndStillMakesTheRest) {
    // Given a good recording, one that is not audio and one with a name no clip can have
    write_u8_wav(input("ma1.wav"), 8000, {0x80, 0xF0, 0x80});
    write_file(input("bad.wav"), "not a WAV file");
    write_u8_wav(input("two words.wav"), 8000, {0x80, 0xF0, 0x80});

    auto r = yinclip({"store", in_dir().string(), "-o", (dir_ / "store").string()});

    // Then each bad one has its line, the status is 1, and the store holds the good one
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.wav: not an audio file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("two words.wav: "), std::string::npos) << r.err;
    std::string index = dir_.read("store/index.txt");
    EXPECT_NE(index.find("\nma1 3 0 2 -5.9\npause 5512 0 5511 -99.0\n"), std::string::npos)
        << index;
    EXPECT_EQ(index.find("bad"), std::string::npos);
}

TEST_F(YinclipTest, StoreLevelsEveryClipToOneActiveLevelWithoutClipping) {
    // Given a soft syllable, a loud one, a neutral tone, and one whose peaks are far above its
    // level (a click in a soft hum): each 0.2 s of a 200 Hz tone at 11025 Hz
    auto tone = [](double amplitude, double click) {
        std::vector<uint8_t> v;
        for (int i = 0; i < 2205; ++i) {
            double x = amplitude * std::sin(2 * 3.14159265358979 * 200 * i / 11025.0);
            if (i == 1000) x = click;
            v.push_back(static_cast<uint8_t>(std::lround(128 + 127 * x)));
        }
        return v;
    };
    write_u8_wav(input("ma1.wav"), 11025, tone(0.08, 0));
    write_u8_wav(input("ma2.wav"), 11025, tone(0.9, 0));
    write_u8_wav(input("ma5.wav"), 11025, tone(0.3, 0));
    write_u8_wav(input("ma3.wav"), 11025, tone(0.1, 1.0));

    auto r = yinclip({"store", in_dir().string(), "-o", (dir_ / "store").string(), "--level", "-20",
                      "--neutral", "5"});

    // Then the index gives each the one level, the neutral tone 1.5 dB below it; the clip
    // whose click would clip is as loud as it can be; no sample is at full scale; the pause
    // stays silent
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, double> level;
    std::istringstream lines(dir_.read("store/index.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string name;
        uint32_t n = 0, first = 0, last = 0;
        double db = 0;
        ASSERT_TRUE(f >> name >> n >> first >> last >> db) << line;
        level[name] = db;
    }
    EXPECT_NEAR(level["ma1"], -20.0, 0.15);
    EXPECT_NEAR(level["ma2"], -20.0, 0.15);
    EXPECT_NEAR(level["ma5"], -21.5, 0.15);
    EXPECT_LT(level["ma3"], -21.0);
    EXPECT_EQ(level["pause"], -99.0);
    for (const char* name : {"ma1", "ma2", "ma3", "ma5"}) {
        auto sound = yinclip::decode_samples(
            std::string_view(dir_.read(std::string("store/YIN/f") + name + ".YIN")).substr(44));
        EXPECT_EQ(std::count(sound.begin(), sound.end(), 0x00) +
                      std::count(sound.begin(), sound.end(), 0xFF),
                  0)
            << name;
        if (std::string(name) == "ma3") {
            EXPECT_GE(*std::max_element(sound.begin(), sound.end()), 0xFD);
        }
    }
}

TEST_F(YinclipTest, StoreLevelNeedsANumberAndNeutralNeedsALevel) {
    for (std::vector<std::string> extra : {std::vector<std::string>{"--level", "loud"},
                                           {"--level", "-60"},
                                           {"--level", "3"},
                                           {"--neutral", "5"},
                                           {"--level", "-20", "--neutral", "55"}}) {
        std::vector<std::string> args{"store", in_dir().string(), "-o", (dir_ / "s").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(yinclip(args).status, 2) << extra[0] << " " << extra[1];
    }
}

TEST_F(YinclipTest, StoreOfAMissingFolderFails) {
    auto r = yinclip({"store", (dir_ / "none").string(), "-o", (dir_ / "store").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("none: not a directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "store"));
}

TEST_F(YinclipTest, HelpAndVersionGoToStdout) {
    auto help = yinclip({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("encode IN... -o DIR"), std::string::npos);
    EXPECT_NE(help.out.find("YIN directory"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    auto version = yinclip({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("yinclip ", 0), 0u);
}

}  // namespace
