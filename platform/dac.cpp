/*
 * Counts ticks without a write and pushes them, as repeats of the previous value, only once a new
 * write arrives.
 */
#include "dac.h"

#include "lineout.h"

namespace pc {

void Dac::sound_tick() {
    if (!written_) {
        ++held_;
        return;
    }
    written_ = false;
    for (; held_ > 0; --held_) out_.push(held_value_, rate_hz_);
    out_.push(value_, rate_hz_);
    held_value_ = value_;
}

}  // namespace pc
