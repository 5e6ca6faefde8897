/*
 * Routes port 0x21 to the mask, port 0x20 to commands and the IRR or ISR readback they select.
 */
#include "platform/hardware/pic.h"

namespace pc {

Pic::Pic(PortBus& bus) : ports_(bus.attach(kCommandPort, kMaskPort, *this)) {}

uint8_t Pic::in(uint16_t port) {
    if (port == kMaskPort) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::out(uint16_t port, uint8_t value) {
    if (port == kMaskPort) {
        imr_ = value;
        return;
    }
    command(value);
}

}  // namespace pc
