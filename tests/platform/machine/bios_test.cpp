// The BIOS services: the time-of-day count and the keyboard buffer.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "support.h"

namespace {

using test::MachineFixture;
using test::TempDir;

TEST(Bios, TimerHandlerCountsTicksAtTheStandardRate) {
    TempDir dir;
    MachineFixture f(dir);
    for (int i = 0; i < 10; ++i) pc::cpu_idle();
    EXPECT_EQ(pc::bios_ticks(), 10u);
    // Each idle moves the clock on to the next timer interrupt, 65536 counts away while the timer
    // isn't reprogrammed, so ten idles end at 655360.
    EXPECT_EQ(f.machine().now(), 10u * 65536);
}

TEST(Bios, ChainedHandlerCountsTooWhileTheTimerRunsFast) {
    TempDir dir;
    MachineFixture f(dir);
    // Static because the handler is a lambda without captures and can only reach variables of
    // static storage; n is set to 0 again below since it outlives a repeated run.
    static pc::isr_t old;
    static std::atomic<int> n{0};
    n = 0;
    old = pc::getvect(8);
    pc::setvect(8, [] {
        pc::outportb(0x20, 0x20);
        if (++n % 4 == 0) pc::chain_interrupt(old);
    });
    // Mode byte first, then the divisor's low and high bytes: 100 + 0 * 256 = 100 counts per
    // interrupt. Of the 40 interrupts every fourth is chained, so the BIOS count is 10.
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

}  // namespace
