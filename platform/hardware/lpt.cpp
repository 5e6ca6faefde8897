#include "platform/hardware/lpt.h"

#include "platform/hardware/dac.h"

namespace pc {

Lpt::Lpt(PortBus& bus, Dac* dac)
    : dac_(dac), ports_(bus.attach(kData, kControl, *this)) {
    if (dac_) {
        lines_ = &dac_->input();
        lines_->value = data_.value;
    }
    bus.latch(kData, *lines_);
    bus.latch(kControl, control_);
}

uint8_t Lpt::in(uint16_t port) {
    switch (port) {
        case kData:
            return data();
        case kStatus:
            return kStatusIdle;
        default:
            return control() | 0xC0;
    }
}

void Lpt::out(uint16_t port, uint8_t value) {
    // Only a direct call lands here: the bus stores the latched registers itself.
    Latch* reg = port == kData ? lines_ : port == kControl ? &control_ : nullptr;
    if (reg) *reg = Latch{value, true};
}

}  // namespace pc
