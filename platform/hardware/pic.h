// Intel 8259 programmable interrupt controller, master only, reduced to what IRQ0 needs.
#pragma once

#include <cstdint>

#include "platform/hardware/bus.h"

namespace pc {

class Pic final : public PortDevice {
public:
    static constexpr uint16_t kCommandPort = 0x20;
    static constexpr uint16_t kMaskPort = 0x21;
    /// The non-specific end of interrupt, as a command.
    static constexpr uint8_t kEndOfInterrupt = 0x20;

    /// On `bus` at 0x20 and 0x21.
    explicit Pic(PortBus& bus);

    /// A write of the command port: 0x20 = non-specific end of interrupt (clears the
    /// highest-priority in-service bit), 0x0A/0x0B select IRR/ISR for reading back.
    void command(uint8_t value) {
        if (value == kEndOfInterrupt) {
            isr_ &= uint8_t(isr_ - 1);  // the highest priority in service is the lowest bit
        } else if (value == 0x0A) {
            read_isr_ = false;
        } else if (value == 0x0B) {
            read_isr_ = true;
        }
    }

    void request(unsigned irq) { irr_ |= uint8_t(1u << irq); }
    /// The IRQ to deliver now, or -1: requested, not masked, nothing of equal or higher
    /// priority in service.
    int ready() const {
        const unsigned wanted = irr_ & ~imr_ & 0xFFu;
        if (wanted == 0) return -1;
        const int irq = __builtin_ctz(wanted);  // IRQ 0 has the highest priority
        return isr_ & ((2u << irq) - 1) ? -1 : irq;
    }
    /// Something is requested (it may still be masked or held behind one in service).
    bool requested() const { return irr_ != 0; }
    /// IRQ 0 is raised, and taken at once when `deliverable` (the processor's interrupt flag
    /// is set) and nothing masks it or holds it back: request(0), ready() == 0 and
    /// acknowledge(0) in one.
    bool raise_irq0(bool deliverable) {
        if (deliverable && !((imr_ | isr_) & 1u)) {
            irr_ &= uint8_t(~1u);  // one that waited (masked until now) is this one
            isr_ |= 1u;
            return true;
        }
        irr_ |= 1u;
        return false;
    }
    /// The processor took `irq`: it moves from requested to in service.
    void acknowledge(unsigned irq) {
        irr_ &= uint8_t(~(1u << irq));
        isr_ |= uint8_t(1u << irq);
    }

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

private:
    // Port 0x20: command (command()). Port 0x21: the mask.
    PortBus::Attachment ports_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0;
    bool read_isr_ = false;
};

}  // namespace pc
