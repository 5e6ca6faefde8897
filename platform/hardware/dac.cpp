#include "platform/hardware/dac.h"

namespace pc {

void Dac::sound_held() {
    for (; held_ > 0; --held_) out_.put(held_value_, rate_hz_);
}

}  // namespace pc
