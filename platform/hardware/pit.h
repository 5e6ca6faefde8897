// Intel 8253 programmable interval timer, channel 0 (the system timer on IRQ0).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/hardware/bus.h"
#include "platform/hardware/clock.h"

namespace pc {

class Pit : public PortDevice {
public:
    /// On `bus` at 0x40 to 0x43; `reprogrammed` runs after channel 0 got a new divisor.
    Pit(PortBus& bus, const Clock& clock, std::function<void()> reprogrammed = {});

    /// `reprogrammed` runs after channel 0 got a new divisor, instead of the one given before.
    void on_reprogrammed(std::function<void()> reprogrammed) { reprogrammed_ = std::move(reprogrammed); }

    /// The channel 0 divisor, 1 to 65536 (a programmed 0 counts as 65536).
    uint32_t divisor() const { return divisor_; }
    /// Interrupts per second on IRQ0.
    double rate_hz() const { return static_cast<double>(kPitInputHz) / divisor_; }
    /// True while the timer runs faster than the standard 18.2 ticks a second.
    bool fast() const { return divisor_ < 65536; }
    /// Virtual time (PIT input clocks) of the next IRQ0.
    uint64_t next_irq() const { return next_irq_; }
    /// Called by the clock when IRQ0's time has come: schedules the one after.
    void tick() { next_irq_ += divisor_; }

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

private:
    // Mode/command register, port 0x43:
    //   bits 7-6  channel (0-2; 3 = read-back, unsupported)
    //   bits 5-4  access: 00 latch count, 01 low byte, 10 high byte, 11 low then high
    //   bits 3-1  mode (3 = square wave, what the BIOS and the programs use)
    //   bit 0     BCD counting (not emulated: the count is taken as binary)
    const Clock& clock_;
    std::function<void()> reprogrammed_;
    PortBus::Attachment ports_;
    uint32_t divisor_ = 65536;
    uint64_t reload_time_ = 0;
    uint64_t next_irq_ = 65536;
    uint8_t access_ = 3;
    bool high_next_ = false;  // low/high flip-flop
    uint8_t low_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool latch_high_next_ = false;
};

}  // namespace pc
