#include "pic.h"

namespace pc {

Pic::Pic(PortBus& bus) : ports_(bus.attach(0x20, 0x21, *this)) {}

uint8_t Pic::in(uint16_t port) {
    if (port == 0x21) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::out(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        imr_ = value;
        return;
    }
    if (value == 0x20) {
        isr_ &= uint8_t(isr_ - 1);  // the highest priority in service is the lowest bit
    } else if (value == 0x0A) {
        read_isr_ = false;
    } else if (value == 0x0B) {
        read_isr_ = true;
    }
}

}  // namespace pc
