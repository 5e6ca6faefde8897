// The machine's clock: device events among timer ticks, and the real clock's run the virtual
// one. Its rooms have their own files: memory, pit, pic, bus, bios, lpt, trace.
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::MachineFixture;
using test::TempDir;

TEST(Clock, DeviceEventsInterleaveWithTimerTicksInTimeOrder) {
    TempDir dir;
    MachineFixture f(dir);
    std::vector<std::string> order;
    pc::Machine& m = f.machine();
    m.schedule(100000, [&] { order.push_back("b"); });
    m.schedule(10, [&] { order.push_back("a"); });
    m.schedule(100000, [&] { order.push_back("c"); });
    static std::vector<std::string>* log;
    log = &order;
    pc::setvect(8, [] {
        log->push_back("tick");
        pc::outportb(0x20, 0x20);
    });
    for (int i = 0; i < 5; ++i) pc::cpu_idle();
    // Events at 10 and 100000, ticks at 65536 and 131072
    EXPECT_EQ(order, (std::vector<std::string>{"a", "tick", "b", "c", "tick"}));
}

// ---- the real clock: paced, and otherwise the virtual run ------------------------------------

struct PacedCase {
    const char* program;
    std::vector<std::string> args;
};

class RealClockRun : public ::testing::TestWithParam<PacedCase> {};

TEST_P(RealClockRun, TraceAndWavAreTheVirtualRunsByteForByte) {
    const PacedCase& c = GetParam();
    std::string trace[2], wav[2];
    const char* clocks[2] = {"virtual", "real"};
    for (int i = 0; i < 2; ++i) {
        // Given two lines of a 0.2 s tone (and, for cardsay, the voice file clipjoin makes)
        TempDir dir;
        std::vector<uint8_t> tone(2300);
        for (size_t k = 0; k < tone.size(); ++k) tone[k] = (k / 25) % 2 ? 0xA0 : 0x60;
        dir.write(test::clip_file("t", "TONES"), test::make_yin_clip(tone));
        dir.write("qdxtemp.tmp", test::playlist("TONES", {"t 0 1000", "t 1000 2299"}));
        test::RunOptions o;
        o.args = c.args;
        o.env["SOUND"] = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";
        o.env["BLASTER"] = "A220 I5 D1";
        if (std::string(c.program) == "cardsay") {
            test::RunOptions join = o;
            join.trace = false;
            ASSERT_EQ(test::run_program("clipjoin", dir, join).status, 0);
        }
        // When it is played into a WAV file on each clock
        o.env["CLIPVOICE_AUDIO"] = "wav:" + (dir / "out.wav").string();
        o.env["CLIPVOICE_CLOCK"] = clocks[i];
        test::RunResult run = test::run_program(c.program, dir, o);
        ASSERT_LE(run.status, 1) << clocks[i] << ": " << run.err;
        for (const auto& line : run.trace) trace[i] += line + "\n";
        wav[i] = dir.read("out.wav");
    }
    // Then the real clock only took longer: the same trace, the same recording
    ASSERT_FALSE(trace[0].empty());
    EXPECT_GT(wav[0].size(), 44u + 2 * 8000);
    EXPECT_TRUE(trace[1] == trace[0]) << "the traces differ";
    EXPECT_TRUE(wav[1] == wav[0]) << "the recordings differ";
}

INSTANTIATE_TEST_SUITE_P(Programs, RealClockRun,
                         ::testing::Values(PacedCase{"lptsay", {"SAY"}}, PacedCase{"spksay", {}},
                                           PacedCase{"cardsay", {"QDXTMP.VOC"}}),
                         [](const auto& info) { return std::string(info.param.program); });

// ---- the trace -----------------------------------------------------------------------------

}  // namespace
