// The parallel port's DAC: alone on a recording output, and on a machine's LPT1 and timer.
#include "platform/hardware/dac.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/hardware/lpt.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/sound/lineout.h"
#include "support.h"

namespace {

using test::MachineFixture;
using test::TempDir;

/// Every sample the DAC sounds, with its rate.
class Samples : public pc::SampleOut {
public:
    void push(uint8_t sample, double rate_hz) override { got.emplace_back(sample, rate_hz); }
    std::vector<std::pair<uint8_t, double>> got;
};

constexpr double kFast = test::kLptTimerHz;
constexpr double kOther = 1193180.0 / 149;

/// One step of a script: a write of the data lines, a timer tick, or a new timer rate.
struct Step {
    enum Kind { kWrite, kTick, kRetime } kind;
    double value;
};
Step w(int v) {
    return {Step::kWrite, static_cast<double>(v)};
}
Step tick() {
    return {Step::kTick, 0};
}
Step rate(double hz) {
    return {Step::kRetime, hz};
}

struct DacCase {
    const char* name;
    std::vector<Step> script;
    std::vector<std::pair<uint8_t, double>> heard;
};

void PrintTo(const DacCase& c, std::ostream* os) {
    *os << c.name;
}

class DacAlone : public ::testing::TestWithParam<DacCase> {};

TEST_P(DacAlone, SoundsExactlyTheValuesHeldAtFastTicks) {
    Samples out;
    pc::Dac dac(out);
    for (const Step& s : GetParam().script) {
        switch (s.kind) {
            case Step::kWrite:
                dac.write(static_cast<uint8_t>(s.value));
                break;
            case Step::kTick:
                dac.tick();
                break;
            case Step::kRetime:
                dac.retime(s.value);
                break;
        }
    }
    EXPECT_EQ(out.got, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DacAlone,
    ::testing::Values(
        DacCase{"OneWriteATick",
                {rate(kFast), w(1), tick(), w(2), tick(), w(3), tick()},
                {{1, kFast}, {2, kFast}, {3, kFast}}},
        DacCase{"StandardRateTicksAreSilent", {w(1), tick(), rate(0), w(2), tick(), tick()}, {}},
        // Ticks with no write hold the value; they sound once a write follows...
        DacCase{"HeldTicksSoundWhenAWriteFollows",
                {rate(kFast), w(7), tick(), tick(), tick(), w(9), tick()},
                {{7, kFast}, {7, kFast}, {7, kFast}, {9, kFast}}},
        // ...and never when the timer slows down first: that is the program stopping it.
        DacCase{"HeldTicksBeforeASlowDownAreDropped",
                {rate(kFast), w(7), tick(), tick(), tick(), rate(0), w(9), tick()},
                {{7, kFast}}},
        DacCase{
            "ANewRateDropsTheOldRatesHeldTicks",
            {rate(kFast), w(7), tick(), tick(), rate(kOther), w(9), tick(), tick(), w(4), tick()},
            {{7, kFast}, {9, kOther}, {9, kOther}, {4, kOther}}},
        DacCase{"SeveralWritesInATickSoundTheLast",
                {rate(kFast), w(1), w(2), w(3), tick()},
                {{3, kFast}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DacOnLpt, DataLinesDriveTheDacAndOtherRegistersDoNot) {
    Samples out;
    pc::Dac dac(out);
    pc::PortBus bus;
    pc::Lpt lpt(bus, &dac);
    dac.retime(kFast);
    bus.out(pc::Lpt::kData, 0x42);
    dac.tick();
    bus.out(pc::Lpt::kControl, 0x0C);
    dac.tick();  // held
    bus.out(pc::Lpt::kData, 0x43);
    dac.tick();
    std::vector<std::pair<uint8_t, double>> heard = {{0x42, kFast}, {0x42, kFast}, {0x43, kFast}};
    EXPECT_EQ(out.got, heard);
    EXPECT_EQ(bus.in(pc::Lpt::kData), 0x43);
}

TEST(DacOnLpt, AloneOnTheBusWithoutADacTheRegistersStillWork) {
    pc::PortBus bus;
    pc::Lpt lpt(bus, nullptr);
    bus.out(pc::Lpt::kData, 0x11);
    EXPECT_EQ(bus.in(pc::Lpt::kData), 0x11);
    EXPECT_EQ(bus.in(pc::Lpt::kStatus), 0x78);
}

TEST(DacOnMachine, StreamIsRecordedAtTheTimerRate) {
    // Given a WAV line-out and a handler that plays a 500 Hz square wave on the DAC for
    // one second at 1193180 / 108 = 11048 ticks a second
    TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.audio = pc::AudioKind::kWav;
    s.wav_path = (dir / "out.wav").string();
    {
        MachineFixture f(dir, s);
        static std::atomic<uint32_t> n{0};
        n = 0;
        pc::setvect(8, [] {
            uint32_t i = n++;
            pc::outportb(0x378, (i / 11) % 2 ? 0xC0 : 0x40);
            pc::outportb(0x20, 0x20);
        });
        pc::outportb(0x43, 0x36);
        pc::outportb(0x40, 108);
        pc::outportb(0x40, 0);
        for (int i = 0; i < 11048; ++i) pc::cpu_idle();
        pc::outportb(0x43, 0x36);
        pc::outportb(0x40, 0);
        pc::outportb(0x40, 0);
        // Ticks at the standard rate add nothing to the recording
        for (int i = 0; i < 5; ++i) pc::cpu_idle();
    }
    // Then the recording is the 11048 samples at 44100 Hz, as long as sox makes them (the
    // length rounded), with one sign change for each step of the square wave (11 ticks a
    // half period: a step after every 11th sample)
    SF_INFO info{};
    SNDFILE* wav = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, std::llround(11048 * 44100.0 / test::kLptTimerHz));
    std::vector<short> frames(static_cast<size_t>(info.frames));
    sf_read_short(wav, frames.data(), info.frames);
    sf_close(wav);
    int crossings = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        if ((frames[i - 1] < 0) != (frames[i] < 0)) ++crossings;
    EXPECT_EQ(crossings, (11048 - 1) / 11);
}

TEST(DacOnMachine, TicksAfterTheLastWriteNeverReachTheLineOut) {
    // Given a handler that writes the data lines on the first 10 fast ticks only
    TempDir dir;
    MachineFixture f(dir);
    static int n;
    n = 0;
    pc::setvect(8, [] {
        if (n++ < 10) pc::outportb(0x378, 0x90);
        pc::outportb(0x20, 0x20);
    });
    pc::outportb(0x43, 0x36);
    pc::outportb(0x40, 108);
    pc::outportb(0x40, 0);
    // When 25 ticks pass and the timer is slowed down again
    for (int i = 0; i < 25; ++i) pc::cpu_idle();
    pc::outportb(0x43, 0x36);
    pc::outportb(0x40, 0);
    pc::outportb(0x40, 0);
    for (int i = 0; i < 3; ++i) pc::cpu_idle();
    // Then exactly the 10 written ticks sounded
    EXPECT_EQ(f.machine().lineout().samples_in(), 10u);
    // And when the timer runs fast again and the lines are written once, only that write
    // sounds: the held ticks are gone
    n = 9;
    pc::outportb(0x43, 0x36);
    pc::outportb(0x40, 108);
    pc::outportb(0x40, 0);
    pc::cpu_idle();
    EXPECT_EQ(f.machine().lineout().samples_in(), 11u);
}

}  // namespace
