// The virtual PC's core: memory, the port bus, the timer, interrupts, the clock, the trace.
// The machine settings are in settings_test.cpp.
#include "platform/machine/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/hardware/keyboard.h"
#include "platform/hardware/lpt.h"
#include "platform/pc.h"
#include "platform/hardware/pic.h"
#include "platform/hardware/pit.h"
#include "platform/machine/trace.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::MachineFixture;
using test::TempDir;

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

pc::Settings traced(const TempDir& dir) {
    pc::Settings s = test::quiet_settings(dir);
    s.trace_path = (dir / "trace").string();
    return s;
}

// ---- memory --------------------------------------------------------------------------------

TEST(Memory, ExhaustsAtTheConfiguredSizeAndGivesBlocksBack) {
    // Given 64 KiB of free memory (4096 paragraphs, one of them for each block's header)
    TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.memory_kib = 64;
    MachineFixture f(dir, s);

    // When two 32000-byte blocks are asked for, then a third
    void* a = dos::malloc(32000);
    void* b = dos::malloc(32000);
    void* c = dos::malloc(32000);

    // Then the first two fit, the third does not, and giving one back makes room again
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    dos::free(a);
    void* d = dos::malloc(32000);
    EXPECT_EQ(d, a);
    dos::free(b);
    dos::free(d);
    EXPECT_EQ(f.machine().memory().blocks_in_use(), 0u);
}

TEST(Memory, FarPointersResolveToTheSameBytes) {
    TempDir dir;
    MachineFixture f(dir);
    // Given a heap block and a DOS memory block
    auto* p = static_cast<uint8_t*>(dos::malloc(100));
    unsigned seg = 0;
    ASSERT_EQ(dos::allocmem(4, &seg), -1);

    // Then the far address of the heap block is paragraph aligned and resolves back to it
    dos::far_ptr fp = dos::far_of(p);
    EXPECT_EQ(fp.off, 0);
    EXPECT_EQ(dos::resolve(fp), p);
    p[5] = 0x5A;
    EXPECT_EQ(*dos::resolve({5, fp.seg}), 0x5A);
    // And segment:offset pairs that name the same linear address are the same byte
    EXPECT_EQ(dos::resolve({0x15, static_cast<uint16_t>(seg)}),
              dos::resolve({0x05, static_cast<uint16_t>(seg + 1)}));
    EXPECT_EQ(dos::freemem(seg), 0);
    EXPECT_EQ(dos::freemem(seg), -1);
    dos::free(p);
}

TEST(Memory, AllocmemReportsTheLargestBlockWhenRefused) {
    TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.memory_kib = 1;  // 64 paragraphs
    MachineFixture f(dir, s);
    unsigned seg = 0;
    EXPECT_EQ(dos::allocmem(64, &seg), 63);
    EXPECT_EQ(dos::allocmem(63, &seg), -1);
}

// ---- timer, interrupts, clock --------------------------------------------------------------

std::atomic<int> g_ticks{0};
void count_tick() {
    ++g_ticks;
    pc::outportb(0x20, 0x20);
}

TEST(Pit, DivisorSetsTheInterruptPeriod) {
    struct Case {
        uint16_t programmed;
        uint32_t period;
    };
    const Case cases[] = {{0, 65536}, {107, 107}, {108, 108}, {149, 149}, {1, 1}, {65535, 65535}};
    for (const Case& c : cases) {
        TempDir dir;
        MachineFixture f(dir);
        // Given channel 0 programmed in mode 3 with the divisor
        pc::outportb(0x43, 0x36);
        pc::outportb(0x40, c.programmed & 0xFF);
        pc::outportb(0x40, c.programmed >> 8);
        uint64_t start = f.machine().now();
        // When the processor halts twice
        pc::cpu_idle();
        uint64_t first = f.machine().now();
        pc::cpu_idle();
        // Then interrupts come one divisor apart, at 1193180 / divisor a second
        EXPECT_EQ(first - start, c.period) << c.programmed;
        EXPECT_EQ(f.machine().now() - first, c.period) << c.programmed;
        EXPECT_DOUBLE_EQ(f.machine().pit().rate_hz(), 1193180.0 / c.period);
    }
}

// ---- devices alone, on a bus and a clock of the test's own -----------------------------------

/// A clock the test moves by hand; nothing is scheduled on it.
class HandClock : public pc::Clock {
public:
    uint64_t now() const override { return now_; }
    void schedule(uint64_t, std::function<void()>) override { ADD_FAILURE() << "scheduled"; }
    uint64_t now_ = 0;
};

TEST(PitAlone, ProgrammedCountSetsTheNextInterruptAndReadsBackCountingDown) {
    pc::PortBus bus;
    HandClock clock;
    clock.now_ = 1000;
    int reprogrammed = 0;
    pc::Pit pit(bus, clock, [&] { ++reprogrammed; });
    // At power-on: the standard rate, the first interrupt a full period away
    EXPECT_EQ(pit.next_irq(), 1000u + 65536);
    EXPECT_FALSE(pit.fast());
    // Mode 3, low then high byte: 108
    bus.out(0x43, 0x36);
    bus.out(0x40, 108);
    EXPECT_EQ(reprogrammed, 0);  // half a count is no count
    bus.out(0x40, 0);
    EXPECT_EQ(reprogrammed, 1);
    EXPECT_TRUE(pit.fast());
    EXPECT_EQ(pit.next_irq(), 1000u + 108);
    pit.tick();
    EXPECT_EQ(pit.next_irq(), 1000u + 216);
    // Latched 30 clocks after the reload: 108 - 30 = 78, low byte first
    clock.now_ = 1030;
    bus.out(0x43, 0x00);
    EXPECT_EQ(bus.in(0x40), 78);
    EXPECT_EQ(bus.in(0x40), 0);
    // Other channels drive nothing
    bus.out(0x43, 0x76);
    EXPECT_EQ(reprogrammed, 1);
}

TEST(PicAlone, DeliversARequestOnceUntilItsEndOfInterrupt) {
    pc::PortBus bus;
    pc::Pic pic(bus);
    EXPECT_EQ(pic.ready(), -1);
    pic.request(0);
    ASSERT_EQ(pic.ready(), 0);
    pic.acknowledge(0);
    pic.request(0);
    EXPECT_EQ(pic.ready(), -1);  // in service
    bus.out(0x20, 0x0B);
    EXPECT_EQ(bus.in(0x20), 0x01);
    bus.out(0x20, 0x20);  // end of interrupt
    EXPECT_EQ(pic.ready(), 0);
    bus.out(0x21, 0x01);  // masked
    EXPECT_EQ(pic.ready(), -1);
    EXPECT_EQ(bus.in(0x21), 0x01);
}

TEST(PicAlone, ATimerTickTakesIrqZeroAtOnceOrKeepsItWaitingOnce) {
    pc::PortBus bus;
    pc::Pic pic(bus);
    // Taken at once: in service, nothing left requested
    EXPECT_TRUE(pic.raise_irq0(true));
    EXPECT_FALSE(pic.requested());
    // In service, or with the processor's flag clear, it waits
    EXPECT_FALSE(pic.raise_irq0(true));
    bus.out(0x20, 0x20);
    EXPECT_FALSE(pic.raise_irq0(false));
    EXPECT_TRUE(pic.requested());
    // Masked meanwhile, then unmasked: the next tick takes it, the one waiting with it
    bus.out(0x21, 0x01);
    EXPECT_FALSE(pic.raise_irq0(true));
    bus.out(0x21, 0x00);
    EXPECT_TRUE(pic.raise_irq0(true));
    EXPECT_FALSE(pic.requested());
    EXPECT_EQ(pic.ready(), -1);
}

/// Every call a device gets.
class Recorder : public pc::PortDevice {
public:
    uint8_t in(uint16_t port) override {
        calls.push_back("in " + std::to_string(port));
        return 0x42;
    }
    void out(uint16_t port, uint8_t value) override {
        calls.push_back("out " + std::to_string(port) + " " + std::to_string(value));
    }
    std::vector<std::string> calls;
};

TEST(PortBus, ALatchedPortIsStoredWithoutACallAndReadFromTheDevice) {
    pc::PortBus bus;
    Recorder dev;
    pc::Latch reg;
    {
        pc::PortBus::Attachment ports = bus.attach(0x300, 0x301, dev);
        bus.latch(0x300, reg);
        bus.latch(0x302, reg);  // not the device's: stays unattached
        bus.out(0x300, 7);
        EXPECT_EQ(reg.value, 7);
        EXPECT_TRUE(reg.written);
        bus.out(0x301, 8);
        EXPECT_EQ(bus.in(0x300), 0x42);
        bus.out(0x302, 9);
        EXPECT_EQ(bus.in(0x302), 0xFF);
        EXPECT_EQ(dev.calls, (std::vector<std::string>{"out 769 8", "in 768"}));
    }
    // Detached with the device: the latch is no longer written
    reg = pc::Latch{};
    bus.out(0x300, 5);
    EXPECT_FALSE(reg.written);
    EXPECT_EQ(bus.in(0x300), 0xFF);
}

TEST(PortBus, AnAttachmentDetachesItselfAndAnEmptyPortReadsAllOnes) {
    pc::PortBus bus;
    {
        pc::Pic pic(bus);
        bus.out(0x21, 0x5A);
        EXPECT_EQ(bus.in(0x21), 0x5A);
    }
    EXPECT_EQ(bus.in(0x21), 0xFF);
    bus.out(0x21, 0x00);  // nobody there: nothing happens
    EXPECT_EQ(bus.in(0x3FF), 0xFF);
    EXPECT_EQ(bus.in(0x400), 0xFF);
}

TEST(Interrupts, CliHoldsTheTimerBackUntilSti) {
    TempDir dir;
    MachineFixture f(dir, traced(dir));
    g_ticks = 0;
    pc::isr_t saved = pc::getvect(8);
    pc::setvect(8, count_tick);

    // Given interrupts disabled, when three timer periods pass
    pc::disable();
    pc::cpu_idle();
    pc::cpu_idle();
    pc::cpu_idle();
    // Then nothing was delivered; the controller keeps one request, delivered at sti
    EXPECT_EQ(g_ticks, 0);
    pc::enable();
    EXPECT_EQ(g_ticks, 1);
    pc::cpu_idle();
    EXPECT_EQ(g_ticks, 2);
    pc::setvect(8, saved);
    f.machine().trace().flush();

    std::vector<std::string> expected = {"setvect 08",  "cli",    "sti",         "int 08",
                                         "out 0020 20", "int 08", "out 0020 20", "setvect 08"};
    EXPECT_EQ(read_lines(dir / "trace"), expected);
}

TEST(Interrupts, WithoutEndOfInterruptNoFurtherTimerInterrupt) {
    TempDir dir;
    MachineFixture f(dir);
    static std::atomic<int> calls{0};
    calls = 0;
    pc::setvect(8, [] { ++calls; });
    pc::cpu_idle();
    pc::cpu_idle();
    EXPECT_EQ(calls, 1);  // the first is still in service
    pc::outportb(0x20, 0x20);
    pc::cpu_idle();
    EXPECT_EQ(calls, 2);
}

TEST(Bios, TimerHandlerCountsTicksAtTheStandardRate) {
    TempDir dir;
    MachineFixture f(dir);
    for (int i = 0; i < 10; ++i) pc::cpu_idle();
    EXPECT_EQ(pc::bios_ticks(), 10u);
    EXPECT_EQ(f.machine().now(), 10u * 65536);
}

TEST(Bios, ChainedHandlerCountsTooWhileTheTimerRunsFast) {
    TempDir dir;
    MachineFixture f(dir);
    static pc::isr_t old;
    static std::atomic<int> n{0};
    n = 0;
    old = pc::getvect(8);
    pc::setvect(8, [] {
        pc::outportb(0x20, 0x20);
        if (++n % 4 == 0) pc::chain_interrupt(old);
    });
    pc::outportb(0x43, 0x36);
    pc::outportb(0x40, 100);
    pc::outportb(0x40, 0);
    for (int i = 0; i < 40; ++i) pc::cpu_idle();
    EXPECT_EQ(pc::bios_ticks(), 10u);
    pc::setvect(8, old);
}

TEST(Keyboard, ScriptedKeysArriveAtTheirTimerCount) {
    TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.keys = {0, 3};
    MachineFixture f(dir, s);
    // A key waiting at start stays waiting: service 1 does not take it
    EXPECT_NE(pc::bioskey(1), 0);
    EXPECT_NE(pc::bioskey(1), 0);
    EXPECT_NE(pc::bioskey(0), 0);
    EXPECT_EQ(pc::bioskey(1), 0);
    pc::cpu_idle();
    pc::cpu_idle();
    EXPECT_EQ(pc::bioskey(1), 0);
    pc::cpu_idle();  // the third timer interrupt
    EXPECT_NE(pc::bioskey(1), 0);
}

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

TEST(Trace, PortBusLinesHaveTheirForms) {
    TempDir dir;
    {
        MachineFixture f(dir, traced(dir));
        // A short program that touches the port bus the way the players do
        pc::outportb(0x37A, 0x04);
        uint8_t status = pc::inportb(0x379);
        pc::disable();
        pc::isr_t old = pc::getvect(8);
        pc::setvect(8, old);
        pc::enable();
        pc::outportb(0x43, 0x36);
        pc::outportb(0x40, 107);
        pc::outportb(0x40, 0);
        pc::cpu_idle();
        void* p = dos::malloc(50001);
        dos::free(p);
        EXPECT_EQ(status, 0x78);
    }
    std::vector<std::string> expected = {
        "out 037a 04",      "in 0379 78",  "cli",         "setvect 08", "sti",
        "out 0043 36",      "out 0040 6b", "out 0040 00", "int 08",     "out 0020 20",
        "alloc 0801 50016", "free 0801"};
    EXPECT_EQ(read_lines(dir / "trace"), expected);
}

TEST(Trace, NothingIsWrittenWhileNotRecording) {
    TempDir dir;
    {
        MachineFixture f(dir, traced(dir));
        f.machine().trace().set_recording(false);
        pc::outportb(0x378, 1);
    }
    EXPECT_TRUE(read_lines(dir / "trace").empty());
}

// ---- the parallel port ---------------------------------------------------------------------

TEST(Lpt, RegistersSurviveBetweenRuns) {
    TempDir dir;
    {
        MachineFixture f(dir);
        pc::outportb(0x378, 0x42);
        pc::outportb(0x37A, 0x04);
    }
    MachineFixture f(dir);
    EXPECT_EQ(pc::inportb(0x378), 0x42);
    EXPECT_EQ(pc::inportb(0x37A) & 0x3F, 0x04);
}

}  // namespace
