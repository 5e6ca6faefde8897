/*
 * Catches up on held ticks with the previous value and passes on timer rate changes.
 */
#include "platform/hardware/dac.h"

#include "platform/hardware/pit.h"

namespace pc {

void Dac::sound_held() {
    for (; held_ > 0; --held_) out_.put(held_value_, rate_hz_);
}

void Dac::attach(Pit& pit) {
    pit.on_reprogrammed([this, &pit] { retime(pit.fast() ? pit.rate_hz() : 0); });
}

}  // namespace pc
