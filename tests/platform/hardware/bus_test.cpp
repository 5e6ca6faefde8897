// The port bus: latches, attachments, ports nobody attached.
#include "platform/hardware/bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hardware/pic.h"

namespace {

// Checks how the port bus routes reads and writes, using a device that logs its calls in order.
// Writes to a latched port go to the latch while reads still reach the device, and both routes end
// with the attachment's scope.
class Recorder : public pc::PortDevice {
public:
    uint8_t in(uint16_t port) override {
        calls.push_back("in " + std::to_string(port));
        // Differs from the latched 7 and from an empty port's 0xFF, so a read's value shows where
        // it came from.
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
        // Ports are logged in decimal: 769 is 0x301, 768 is 0x300. The write of 7 is absent
        // because the latch took it.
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
    // One past the largest 10-bit port number, 0x3FF.
    EXPECT_EQ(bus.in(0x400), 0xFF);
}

}  // namespace
