// The line-out: resampling runs of 8-bit samples to 44100 Hz and recording them.
#include "platform/sound/lineout.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/hardware/bus.h"
#include "platform/host/audio_libs.h"
#include "platform/host/wav_sink.h"
#include "support.h"

namespace {

// A second of the parallel-port DAC under lptsay (test::kLptTimerHz), in samples.
constexpr int kLptSecond = 11048;
constexpr double kDigPlayRateHz = 11050;
constexpr double kBlasterRateHz = 11111;

/// What a sink was given, kept in memory.
struct Recording {
    std::vector<int16_t> frames;
    size_t writes = 0;
    int closes = 0;
};

class RecordingSink : public pc::Sink {
public:
    RecordingSink(Recording* rec, bool discards, bool live = false)
        : rec_(rec), discards_(discards), live_(live) {}
    void write(const int16_t* frames, size_t n) override {
        ++rec_->writes;
        rec_->frames.insert(rec_->frames.end(), frames, frames + n);
    }
    void close() override { ++rec_->closes; }
    bool discards() const override { return discards_; }
    bool live() const override { return live_; }
    void drop() override { rec_->frames.clear(); }

private:
    Recording* rec_;
    bool discards_;
    bool live_;
};

std::unique_ptr<pc::Sink> recording_sink(Recording* rec, bool discards = false) {
    return std::make_unique<RecordingSink>(rec, discards);
}

/// A square wave between 0x40 and 0xC0 of `tone_hz`, `seconds` long at `rate_hz`.
std::vector<uint8_t> square(double tone_hz, double rate_hz, double seconds) {
    const auto n = static_cast<size_t>(std::llround(rate_hz * seconds));
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const auto half_period = static_cast<uint64_t>(std::floor(2.0 * tone_hz * i / rate_hz));
        s[i] = half_period % 2 == 0 ? 0xC0 : 0x40;
    }
    return s;
}

/// Noise from a fixed generator: every value, no pattern a block size could hide in.
std::vector<uint8_t> noise(size_t n) {
    std::vector<uint8_t> s(n);
    uint32_t x = 12345;
    for (auto& v : s) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 23);
    }
    return s;
}

/// Sign changes, counting only samples clear of the small ripple around zero.
int zero_crossings(const std::vector<int16_t>& frames) {
    constexpr int kThreshold = 2000;
    int crossings = 0;
    int sign = 0;
    for (int16_t f : frames) {
        const int s = f > kThreshold ? 1 : (f < -kThreshold ? -1 : 0);
        if (s == 0) continue;
        if (sign != 0 && s != sign) ++crossings;
        sign = s;
    }
    return crossings;
}

int64_t expected_frames(size_t n, double rate_hz) {
    return std::llround(static_cast<double>(n) * pc::LineOut::kRateHz / rate_hz);
}

struct WavFile {
    bool valid = false;
    SF_INFO info{};
    std::vector<int16_t> frames;
};

WavFile read_wav(const std::string& path) {
    WavFile wav;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (!f) return wav;
    wav.valid = true;
    wav.frames.resize(static_cast<size_t>(wav.info.frames * wav.info.channels));
    wav.frames.resize(static_cast<size_t>(sf_readf_short(f, wav.frames.data(), wav.info.frames)));
    sf_close(f);
    return wav;
}

std::unique_ptr<pc::Sink> wav_sink(const std::string& path) {
    std::string error;
    auto sink = pc::make_wav_sink(path, &error);
    EXPECT_NE(sink, nullptr) << error;
    return sink;
}

// ---- tone and length

struct ToneCase {
    const char* name;
    double rate_hz;
};

class LineOutTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(LineOutTone, SquareWaveRecordsItsLengthAndPitch) {
    // Given one second of a 500 Hz square wave at the source rate
    const ToneCase& c = GetParam();
    test::TempDir dir;
    const std::string path = (dir / "tone.wav").string();
    const auto samples = square(500, c.rate_hz, 1.0);

    // When it is pushed sample by sample, as a timer handler does, and the line-out closed
    {
        pc::LineOut out(wav_sink(path), pc::soxr_lib());
        for (uint8_t s : samples) out.push(s, c.rate_hz);
        out.close();
        EXPECT_FALSE(out.failed());
        EXPECT_EQ(out.samples_in(), samples.size());
    }

    // Then the WAV holds one second at 44100 Hz with 500 periods
    const WavFile wav = read_wav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NEAR(wav.info.frames, 44100, 2);
    EXPECT_NEAR(zero_crossings(wav.frames), 1000, 2);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineOutTone,
                         ::testing::Values(ToneCase{"Cd", 11025},
                                           ToneCase{"Lpt", test::kLptTimerHz},
                                           ToneCase{"DigPlay", kDigPlayRateHz},
                                           ToneCase{"Blaster", kBlasterRateHz},
                                           ToneCase{"Slow", 4000}, ToneCase{"Same", 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- levels: (s - 128) << 8

struct LevelCase {
    uint8_t sample;
    int level;
};

class LineOutLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LineOutLevel, SteadySampleGivesItsSignedLevel) {
    // Given half a second of one steady sample value
    const LevelCase& c = GetParam();
    Recording rec;
    const std::vector<uint8_t> samples(5525, c.sample);

    // When it is played
    {
        pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
        out.push(samples.data(), samples.size(), 11050);
    }

    // Then the settled middle of the output is the sample's signed 16-bit level
    ASSERT_NEAR(static_cast<double>(rec.frames.size()), 22050, 2);
    for (size_t i = 5000; i < 17000; ++i) {
        ASSERT_NEAR(rec.frames[i], c.level, 40) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, LineOutLevel,
                         ::testing::Values(LevelCase{0x80, 0}, LevelCase{0xC0, 16384},
                                           LevelCase{0x40, -16384}, LevelCase{0xFF, 32512},
                                           LevelCase{0x00, -32768}, LevelCase{0x81, 256}));

TEST(LineOut, SilenceStaysSilent) {
    // Given a second of 0x80 from the parallel-port DAC
    Recording rec;
    pc::LineOut out(recording_sink(&rec), pc::soxr_lib());

    // When it is played
    for (int i = 0; i < kLptSecond; ++i) out.push(0x80, test::kLptTimerHz);
    out.end_run();

    // Then every output frame is (near) zero, over the whole second
    EXPECT_NEAR(static_cast<double>(rec.frames.size()), 44100, 2);
    for (size_t i = 0; i < rec.frames.size(); ++i) ASSERT_LE(std::abs(rec.frames[i]), 1) << i;
}

// ---- runs

struct RunsCase {
    const char* name;
    std::vector<std::pair<size_t, double>> runs;  // samples, rate
    bool end_each;                                // end_run() after each run
};

class LineOutRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(LineOutRuns, EachRunReachesTheSinkWhole) {
    // Given a stream made of runs, at changing rates or ended explicitly
    const RunsCase& c = GetParam();
    Recording rec;
    int64_t expected = 0;
    uint64_t pushed = 0;

    // When the runs are pushed one after the other
    {
        pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
        for (const auto& [n, rate] : c.runs) {
            const auto samples = square(300, rate, static_cast<double>(n) / rate);
            for (uint8_t s : samples) out.push(s, rate);
            if (c.end_each) out.end_run();
            expected += expected_frames(n, rate);
            pushed += n;
        }
        EXPECT_EQ(out.samples_in(), pushed);
    }

    // Then the output is as long as all the runs together
    EXPECT_NEAR(static_cast<double>(rec.frames.size()), static_cast<double>(expected),
                2.0 * c.runs.size());
    EXPECT_EQ(rec.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LineOutRuns,
    ::testing::Values(
        RunsCase{"RateChange", {{5512, 11025}, {11025, 22050}}, false},
        RunsCase{
            "LptThenDigPlay", {{kLptSecond, test::kLptTimerHz}, {11050, kDigPlayRateHz}}, false},
        RunsCase{"ThreeRates",
                 {{3000, kBlasterRateHz}, {4096, kDigPlayRateHz}, {100, test::kLptTimerHz}},
                 false},
        RunsCase{"SameRateEnded", {{5000, 11111}, {5000, 11111}, {1, 11111}}, true},
        RunsCase{"ShortRuns", {{1, 8000}, {2, 11025}, {3, 8000}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineOut, SoundReachesTheSinkWhileTheRunGoesOn) {
    // Given a run of ten seconds that has not ended
    Recording rec;
    pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
    const auto samples = square(440, 11025, 10.0);

    // When it is pushed
    for (uint8_t s : samples) out.push(s, 11025);

    // Then most of it is already at the sink: the line-out streams, it does not hold the run
    EXPECT_GT(rec.frames.size(), 400000u);
    out.end_run();
    EXPECT_NEAR(static_cast<double>(rec.frames.size()), 441000, 2);
}

// ---- live sinks: nothing held back when the sound stops, a recording never touched

struct LiveCase {
    const char* name;
    bool live;
};

class LineOutHeld : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LineOutHeld, TheResamplersHoldGoesOutOnlyToALiveSink) {
    // Given a run of a tenth of a second, pushed and not ended
    Recording rec;
    pc::LineOut out(std::make_unique<RecordingSink>(&rec, false, GetParam().live), pc::soxr_lib());
    const auto samples = square(440, 11025, 0.1);
    out.push(samples.data(), samples.size(), 11025);
    const size_t before = rec.frames.size();
    // When the sound stops: what the resampler holds is asked for
    out.flush();
    // Then a live sink gets the whole run now; a recording gets nothing yet, so its bytes
    // stay those of a run that goes on
    if (GetParam().live) {
        EXPECT_NEAR(static_cast<double>(rec.frames.size()), 4410, 2);
    } else {
        EXPECT_EQ(rec.frames.size(), before);
        EXPECT_LT(before, 4410u - 500);  // the resampler does hold a part of it
    }
    // and a drop forgets what is held on a live sink only
    out.push(samples.data(), samples.size(), 11025);
    out.drop();
    out.close();
    if (GetParam().live)
        EXPECT_EQ(rec.frames.size(), 0u);
    else
        EXPECT_NEAR(static_cast<double>(rec.frames.size()), 8820, 8);  // one run, two pushes
}

INSTANTIATE_TEST_SUITE_P(Sinks, LineOutHeld,
                         ::testing::Values(LiveCase{"Live", true}, LiveCase{"Recording", false}),
                         [](const auto& info) { return std::string(info.param.name); });

/// A clock the test sets.
class SetClock : public pc::Clock {
public:
    uint64_t now() const override { return now_; }
    void schedule(uint64_t, std::function<void()>) override {}
    uint64_t now_ = 0;
};

TEST(LineOut, SoundEndIsWhereThePushedSoundRunsOutInMachineTime) {
    Recording rec;
    pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
    SetClock clock;
    out.set_clock(&clock);
    // A block of 11111 samples at 11111 Hz pushed at once lasts a second from now
    clock.now_ = 500;
    const std::vector<uint8_t> block(11111, 0x80);
    out.push(block.data(), block.size(), 11111);
    EXPECT_EQ(out.sound_end(), 500u + 1193180);
    // the next one, pushed before that ends, follows it
    clock.now_ = 1000;
    out.push(block.data(), block.size(), 11111);
    EXPECT_EQ(out.sound_end(), 500u + 2 * 1193180);
    // and one sample pushed after a gap starts at its push
    clock.now_ = 10000000;
    out.push(0x80, test::kLptTimerHz);
    EXPECT_EQ(out.sound_end(), 10000000u + test::kLptDivisor);
}

TEST(LineOut, EndingAnEndedRunAddsNothing) {
    // Given a run that was ended
    Recording rec;
    pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
    const auto samples = noise(3000);
    out.push(samples.data(), samples.size(), 11025);
    out.end_run();
    const size_t frames = rec.frames.size();

    // When it is ended again, and the line-out closed
    out.end_run();
    out.close();

    // Then nothing more was written
    EXPECT_EQ(rec.frames.size(), frames);
}

// ---- determinism

struct SplitCase {
    const char* name;
    size_t chunk;      // 0: one sample at a time through push(uint8_t)
    bool put = false;  // single samples through put(); with a chunk, every other chunk
};

class LineOutSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineOutSplit, HowSamplesArriveDoesNotChangeTheBytes) {
    // Given the same stream of two runs, recorded once in one array per run
    const SplitCase& c = GetParam();
    test::TempDir dir;
    const auto a = noise(20000);
    const auto b = noise(9001);
    {
        pc::LineOut out(wav_sink((dir / "whole.wav").string()), pc::soxr_lib());
        out.push(a.data(), a.size(), test::kLptTimerHz);
        out.push(b.data(), b.size(), kDigPlayRateHz);
    }

    // When it is recorded again, split another way
    {
        pc::LineOut out(wav_sink((dir / "split.wav").string()), pc::soxr_lib());
        for (const auto* run : {&a, &b}) {
            const double rate = run == &a ? test::kLptTimerHz : kDigPlayRateHz;
            for (size_t i = 0, k = 0; i < run->size(); ++k) {
                const size_t n = std::min(std::max<size_t>(c.chunk, 1), run->size() - i);
                if (c.chunk == 0 || (c.put && k % 2 == 0)) {
                    for (size_t j = i; j < i + n; ++j) {
                        if (c.put)
                            out.put((*run)[j], rate);
                        else
                            out.push((*run)[j], rate);
                    }
                } else {
                    out.push(run->data() + i, n, rate);
                }
                i += n;
            }
        }
        EXPECT_EQ(out.samples_in(), a.size() + b.size());
    }

    // Then both files are byte for byte the same
    const std::string whole = dir.read("whole.wav");
    ASSERT_GT(whole.size(), 44u + 2 * 80000);
    EXPECT_TRUE(whole == dir.read("split.wav"));
}

INSTANTIATE_TEST_SUITE_P(Chunks, LineOutSplit,
                         ::testing::Values(SplitCase{"OneByOne", 0}, SplitCase{"ArraysOfOne", 1},
                                           SplitCase{"Odd", 7}, SplitCase{"Block", 4096},
                                           SplitCase{"Larger", 5000},
                                           SplitCase{"PutOneByOne", 0, true},
                                           SplitCase{"PutAndOddArrays", 7, true},
                                           SplitCase{"PutAndResamplerBlocks", 128, true},
                                           SplitCase{"PutAndLargerArrays", 300, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineOut, ARecordingResampledOnItsOwnThreadIsTheOneResampledInline) {
    // Given three runs, each longer than the batches the resampler's thread is handed, the
    // last one ended early and taken up again
    const auto a = noise(40000);
    const auto b = noise(17001);
    const auto c = noise(9000);
    auto play = [&](pc::LineOut& out) {
        out.push(a.data(), a.size(), test::kLptTimerHz);
        for (uint8_t v : b) out.put(v, kDigPlayRateHz);
        out.push(c.data(), 4000, kBlasterRateHz);
        out.end_run();
        out.push(c.data() + 4000, c.size() - 4000, kBlasterRateHz);
    };
    // When it is recorded into a WAV file (resampled on a thread of its own) and into a sink
    // written on the machine's thread
    test::TempDir dir;
    {
        pc::LineOut out(wav_sink((dir / "apart.wav").string()), pc::soxr_lib());
        play(out);
    }
    Recording rec;
    {
        pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
        play(out);
    }
    // Then the frames are the same
    const WavFile wav = read_wav((dir / "apart.wav").string());
    ASSERT_TRUE(wav.valid);
    ASSERT_GT(rec.frames.size(), 200000u);
    EXPECT_TRUE(wav.frames == rec.frames);
}

// ---- the WAV sink

TEST(WavSink, EmptyRecordingIsAValidWav) {
    // Given a WAV sink over an existing file with other content
    test::TempDir dir;
    dir.write("empty.wav", std::string(1000, 'x'));
    const std::string path = (dir / "empty.wav").string();
    auto sink = wav_sink(path);

    // When nothing was played yet, then the file is already an empty WAV
    WavFile wav = read_wav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.info.frames, 0);

    // When the line-out is closed without a sample
    pc::LineOut out(std::move(sink), pc::soxr_lib());
    out.close();

    // Then the file is a valid WAV of 0 frames at 44100 Hz mono 16-bit
    wav = read_wav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.info.frames, 0);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_FALSE(out.failed());
}

TEST(WavSink, UnwritablePathIsRefusedWithItsName) {
    // Given paths that can't be created
    test::TempDir dir;
    const std::string paths[] = {(dir / "no-such-dir" / "x.wav").string(), dir.path().string()};
    for (const auto& path : paths) {
        // When a WAV sink is made there
        std::string error;
        auto sink = pc::make_wav_sink(path, &error);

        // Then there is none, and a one-line error that names the path
        EXPECT_EQ(sink, nullptr) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(WavSink, FullDiskIsRemembered) {
    // Given a WAV sink whose file can't grow beyond 16 KiB
    test::TempDir dir;
    const std::string path = (dir / "full.wav").string();
    bool failed = false;
    {
        test::FileSizeLimit limit(16 * 1024);
        pc::LineOut out(wav_sink(path), pc::soxr_lib());

        // When a second of sound is played and the line-out closed
        const auto samples = square(500, 11025, 1.0);
        out.push(samples.data(), samples.size(), 11025);
        out.close();
        failed = out.failed();
    }

    // Then the failure is known
    EXPECT_TRUE(failed);
}

TEST(WavSink, TheMostFramesAWavHoldsFitItsHeadersCounts) {
    // The RIFF size (36 bytes of header and 2 a frame) and the data size are 32-bit counts
    EXPECT_LE(36 + 2 * pc::kMaxWavFrames, uint64_t{UINT32_MAX});
    EXPECT_GT(36 + 2 * (pc::kMaxWavFrames + 1), uint64_t{UINT32_MAX});
}

TEST(WavSink, AFileThatWouldPassItsLimitStopsThereWithATrueHeader) {
    // Given a WAV sink that holds 1000 frames
    test::TempDir dir;
    const std::string path = (dir / "big.wav").string();
    std::string error;
    auto sink = pc::make_wav_sink(path, &error, 1000);
    ASSERT_NE(sink, nullptr) << error;
    // When 2500 frames come, in two writes
    std::vector<int16_t> frames(1250, 1000);
    sink->write(frames.data(), frames.size());
    sink->write(frames.data(), frames.size());
    sink->close();
    // Then it is full and failed, and the file is a WAV of the first 1000, its sizes true
    EXPECT_TRUE(sink->full());
    EXPECT_TRUE(sink->failed());
    WavFile wav = read_wav(path);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.frames.size(), 1000u);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 2000u);
}

// ---- no sink, and closing

TEST(LineOut, DiscardingSinkIsNeverFed) {
    // Given a line-out whose sink throws sound away
    Recording rec;
    pc::LineOut out(recording_sink(&rec, /*discards=*/true), pc::soxr_lib());
    const auto samples = noise(50000);

    // When runs at several rates are pushed, ended and closed
    out.push(samples.data(), samples.size(), 11025);
    for (int i = 0; i < 10000; ++i) out.push(0x80, test::kLptTimerHz);
    for (int i = 0; i < 1000; ++i) out.put(0x80, test::kLptTimerHz);
    EXPECT_EQ(out.samples_in(), 61000u);
    out.end_run();
    out.close();

    // Then the samples are counted but no resampled frame was written
    EXPECT_EQ(out.samples_in(), 61000u);
    EXPECT_EQ(rec.writes, 0u);
    EXPECT_EQ(rec.closes, 1);
}

TEST(LineOut, NullSinkDiscards) {
    // Given the null sink, when asked, then it discards and does not fail
    const auto sink = pc::make_null_sink();
    EXPECT_TRUE(sink->discards());
    EXPECT_FALSE(sink->failed());
}

TEST(LineOut, ClosesTheSinkOnceAndDropsLaterPushes) {
    // Given a line-out with a run under way
    Recording rec;
    {
        pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
        const auto samples = noise(1000);
        out.push(samples.data(), samples.size(), 11025);

        // When it is closed, pushed to again, closed again and destroyed
        out.close();
        const size_t frames = rec.frames.size();
        out.push(0x00, 11025);
        out.push(samples.data(), samples.size(), 8000);
        out.end_run();
        out.close();

        // Then the run was written whole, and nothing after the close
        EXPECT_NEAR(static_cast<double>(frames), 4000, 2);
        EXPECT_EQ(rec.frames.size(), frames);
        EXPECT_EQ(out.samples_in(), 1000u);
    }
    EXPECT_EQ(rec.closes, 1);
}

TEST(LineOut, DestructorEndsTheRunAndCloses) {
    // Given a run that was never ended
    Recording rec;
    {
        pc::LineOut out(recording_sink(&rec), pc::soxr_lib());
        const auto samples = noise(2205);
        out.push(samples.data(), samples.size(), 22050);
        // When the line-out goes away
    }

    // Then the run reached the sink and the sink was closed
    EXPECT_NEAR(static_cast<double>(rec.frames.size()), 4410, 2);
    EXPECT_EQ(rec.closes, 1);
}

TEST(LineOut, SamplesWithoutAUsableRateAreDropped) {
    // Given a line-out
    Recording rec;
    pc::LineOut out(recording_sink(&rec), pc::soxr_lib());

    // When samples come with no usable rate
    const double rates[] = {0.0, -11025.0, std::nan("")};
    for (double rate : rates) {
        out.push(0xC0, rate);
        const uint8_t block[3] = {0xC0, 0xC0, 0xC0};
        out.push(block, 3, rate);
    }
    out.close();

    // Then nothing was counted or heard
    EXPECT_EQ(out.samples_in(), 0u);
    EXPECT_TRUE(rec.frames.empty());
}

}  // namespace
