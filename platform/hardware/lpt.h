// LPT1, the first parallel port; what sits on its data lines (a DAC) is given to it.
#pragma once

#include <cstdint>

#include "platform/hardware/bus.h"

namespace pc {

class Dac;

class Lpt : public PortDevice {
public:
    static constexpr uint16_t kData = 0x378;
    static constexpr uint16_t kStatus = 0x379;
    static constexpr uint16_t kControl = 0x37A;

    /// What a port keeps until power-off: the data lines and the control register.
    struct Registers {
        uint8_t data = 0x80;
        uint8_t control = 0x0C;
        bool operator==(const Registers&) const = default;
    };

    /// On `bus` at 0x378 to 0x37A, the data lines driving `dac` (may be null).
    Lpt(PortBus& bus, Dac* dac);
    Lpt(const Lpt&) = delete;  // the bus holds pointers to its registers
    Lpt& operator=(const Lpt&) = delete;

    Registers registers() const { return {data(), control()}; }
    /// Puts back what a previous run left (the machine keeps it between runs).
    void restore(Registers regs) {
        lines_->value = regs.data;
        control_.value = regs.control;
    }

    /// The value on the data lines: what the DAC converts.
    uint8_t data() const { return lines_->value; }
    uint8_t control() const { return control_.value; }

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

private:
    // Status, port 0x379 (read only), with nothing but a DAC attached:
    //   bit 7 /BUSY = 0, bit 6 /ACK = 1, bit 5 PAPER OUT = 1, bit 4 SELECT = 1,
    //   bit 3 /ERROR = 1, bits 2-0 reserved = 0           -> 0x78
    // Control, port 0x37A: bit 0 STROBE, bit 1 AUTOFEED, bit 2 /INIT, bit 3 SELECT IN,
    //   bit 4 IRQ enable, bit 5 direction; reads back with bits 7-6 set.
    static constexpr uint8_t kStatusIdle = 0x78;

    Dac* dac_;
    PortBus::Attachment ports_;
    // The data lines: the DAC's input when there is one, else a register of the port's. The
    // timer handler writes them and the control register several times a tick: both are
    // latches, stored by the bus with no call here.
    Latch data_{Registers{}.data};
    Latch* lines_ = &data_;
    Latch control_{Registers{}.control};
};

}  // namespace pc
