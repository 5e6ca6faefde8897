/*
 * Keeps no running counter: a count is worked out from the clock's time since the last reload,
 * modulo the divisor. Port 0x43 sets the byte access or freezes a count, and port 0x40 reads
 * counts and loads divisors. A completed divisor restarts the period and then calls the callback.
 */
#include "platform/hardware/pit.h"

#include <utility>

namespace pc {

Pit::Pit(PortBus& bus, const Clock& clock, std::function<void()> reprogrammed)
    : clock_(clock), reprogrammed_(std::move(reprogrammed)), ports_(bus.attach(0x40, 0x43, *this)) {
    next_irq_ = clock_.now() + divisor_;
}

uint8_t Pit::in(uint16_t port) {
    if (port != 0x40) return 0xFF;
    uint16_t count;
    if (latched_) {
        count = latch_;
    } else {
        // Counting down from the divisor since the last reload.
        uint64_t elapsed = (clock_.now() - reload_time_) % divisor_;
        // A divisor of 65536 with nothing elapsed wraps to 0, mirroring the 0 that programs it.
        count = static_cast<uint16_t>(divisor_ - elapsed);
    }
    uint8_t value;
    if (!latch_high_next_) {
        value = count & 0xFF;
        latch_high_next_ = access_ == 3;
    } else {
        value = count >> 8;
        latch_high_next_ = false;
        latched_ = false;
    }
    if (access_ == 2) value = count >> 8;
    if (access_ != 3) latched_ = false;
    return value;
}

void Pit::out(uint16_t port, uint8_t value) {
    if (port == 0x43) {
        unsigned channel = value >> 6;
        if (channel != 0) return;  // channels 1 and 2 drive nothing here
        unsigned access = (value >> 4) & 3;
        // Access 0 freezes the count so that low and high byte reads share one value; access_
        // stays as set.
        if (access == 0) {
            uint64_t elapsed = (clock_.now() - reload_time_) % divisor_;
            latch_ = static_cast<uint16_t>(divisor_ - elapsed);
            latched_ = true;
            latch_high_next_ = false;
            return;
        }
        access_ = static_cast<uint8_t>(access);
        high_next_ = false;
        return;
    }
    if (port != 0x40) return;
    uint32_t count;
    if (access_ == 3) {
        if (!high_next_) {
            low_ = value;
            high_next_ = true;
            return;
        }
        high_next_ = false;
        // Low byte first: 0x34 then 0x12 gives 0x1234.
        count = low_ | (uint32_t(value) << 8);
    } else if (access_ == 1) {
        count = value;
    } else {
        count = uint32_t(value) << 8;
    }
    // A new count starts counting at once; the next IRQ0 comes one full period later.
    divisor_ = count == 0 ? 65536 : count;
    reload_time_ = clock_.now();
    next_irq_ = reload_time_ + divisor_;
    // Called last, so the callback finds the new divisor and times in place.
    if (reprogrammed_) reprogrammed_();
}

}  // namespace pc
