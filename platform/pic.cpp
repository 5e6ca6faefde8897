#include "pic.h"

namespace pc {

Pic::Pic(PortBus& bus) : ports_(bus.attach(0x20, 0x21, *this)) {}

int Pic::ready() const {
    for (unsigned irq = 0; irq < 8; ++irq) {
        uint8_t bit = uint8_t(1u << irq);
        if (isr_ & bit) return -1;
        if ((irr_ & bit) && !(imr_ & bit)) return static_cast<int>(irq);
    }
    return -1;
}

void Pic::acknowledge(unsigned irq) {
    irr_ &= uint8_t(~(1u << irq));
    isr_ |= uint8_t(1u << irq);
}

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
        for (unsigned irq = 0; irq < 8; ++irq) {
            if (isr_ & (1u << irq)) {
                isr_ &= uint8_t(~(1u << irq));
                break;
            }
        }
    } else if (value == 0x0A) {
        read_isr_ = false;
    } else if (value == 0x0B) {
        read_isr_ = true;
    }
}

}  // namespace pc
