// The 8-bit DAC on LPT1's data lines: it holds the last value written and sounds it once per
// fast timer tick.
#pragma once

#include <cstdint>

#include "platform/hardware/bus.h"
#include "platform/hardware/irq_hook.h"
#include "platform/hardware/sample_out.h"

namespace pc {

class Pit;

/// Stepped by the timer's interrupt line (IrqHook) once its handler ran.
class Dac final : public IrqHook {
public:
    /// Sounds on `out`; silent until the timer runs fast.
    explicit Dac(SampleOut& out) : out_(out) {}

    /// Runs at the rate of `pit`, retimed whenever it is reprogrammed.
    void attach(Pit& pit);
    void handled() override { tick(); }

    /// The data lines were written.
    void write(uint8_t value) {
        input_.value = value;
        input_.written = true;
    }
    /// Its input: what write() sets, for a port to latch straight into.
    Latch& input() { return input_; }
    /// The timer's rate changed: `rate_hz` ticks a second, or 0 at the standard rate, whose
    /// ticks don't sound. Held ticks of the old rate are dropped.
    void retime(double rate_hz) {
        rate_hz_ = rate_hz;
        sounding_ = rate_hz > 0;
        held_ = 0;
    }
    /// One timer tick, after its handler ran.
    void tick() {
        if (!sounding_) return;
        if (!input_.written) {
            ++held_;
            return;
        }
        input_.written = false;
        if (held_ > 0) sound_held();
        out_.put(input_.value, rate_hz_);
        held_value_ = input_.value;
    }
    double rate_hz() const { return rate_hz_; }
    /// Ticks since the last write, not sounded yet.
    uint32_t held() const { return held_; }

private:
    void sound_held();

    SampleOut& out_;
    double rate_hz_ = 0;
    bool sounding_ = false;  // rate_hz_ > 0
    Latch input_;
    // Fast ticks since the last write sound only if another write follows before the timer
    // is slowed down: they are the time the program takes to stop the timer, not sound.
    uint8_t held_value_ = 0;
    uint32_t held_ = 0;
};

}  // namespace pc
