// The 8259 interrupt controller: alone on a bus, and the interrupt flag of the machine around it.
#include "platform/hardware/pic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/hardware/bus.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "support.h"

namespace {

using test::MachineFixture;
using test::TempDir;

std::atomic<int> g_ticks{0};
void count_tick() {
    ++g_ticks;
    pc::outportb(pc::Pic::kCommandPort, pc::Pic::kEndOfInterrupt);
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

TEST(Interrupts, CliHoldsTheTimerBackUntilSti) {
    TempDir dir;
    MachineFixture f(dir, test::traced_settings(dir));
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
    EXPECT_EQ(test::read_lines(dir / "trace"), expected);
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

}  // namespace
