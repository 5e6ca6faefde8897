// The 8253 timer: on a machine, and alone on a bus and a clock of the test's own.
#include "platform/hardware/pit.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/hardware/bus.h"
#include "platform/hardware/clock.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "support.h"

namespace {

using test::MachineFixture;
using test::TempDir;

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

}  // namespace
