// LPT1, the first parallel port; what sits on its data lines (a DAC) is given to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hardware/bus.h"

namespace pc {

class Dac;

class Lpt : public PortDevice {
public:
    static constexpr uint16_t kData = 0x378;
    static constexpr uint16_t kStatus = 0x379;
    static constexpr uint16_t kControl = 0x37A;

    /// On `bus` at 0x378 to 0x37A, the data lines driving `dac` (may be null). Loads the
    /// registers a previous run left in `state_dir` (a real port keeps them until power-off).
    Lpt(PortBus& bus, Dac* dac, std::string state_dir);
    Lpt(const Lpt&) = delete;  // the bus holds pointers to its registers
    Lpt& operator=(const Lpt&) = delete;
    /// Saves the registers for the next run.
    void save() const;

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
    std::string state_file_;
    // The data lines: the DAC's input when there is one, else a register of the port's. The
    // timer handler writes them and the control register several times a tick: both are
    // latches, stored by the bus with no call here.
    Latch data_{0x80};
    Latch* lines_ = &data_;
    Latch control_{0x0C};
    // What the state file holds (when it could be read): an unchanged port is not rewritten,
    // which would cost a rename, most of a start on some file systems.
    bool on_file_ = false;
    uint8_t file_data_ = 0;
    uint8_t file_control_ = 0;
};

}  // namespace pc
