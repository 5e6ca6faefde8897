#include "platform/hardware/lpt.h"

#include "platform/host/state.h"

#include "platform/hardware/dac.h"

namespace pc {

Lpt::Lpt(PortBus& bus, Dac* dac, std::string state_dir)
    : dac_(dac), ports_(bus.attach(kData, kControl, *this)) {
    if (dac_) {
        lines_ = &dac_->input();
        lines_->value = data_.value;
    }
    bus.latch(kData, *lines_);
    bus.latch(kControl, control_);
    if (!state_dir.empty()) state_file_ = state_dir + "/lpt1";
    if (state_file_.empty()) return;
    unsigned char regs[2];
    if (read_state_file(state_file_, regs, sizeof regs) == long(sizeof regs)) {
        lines_->value = file_data_ = regs[0];
        control_.value = file_control_ = regs[1];
        on_file_ = true;
    }
}

void Lpt::save() const {
    if (state_file_.empty()) return;
    // Unchanged registers are not written again: the rename costs more than the run.
    if (on_file_ && data() == file_data_ && control() == file_control_) return;
    // Lost registers only mean a port at its power-on values next time: no failure of the run.
    const unsigned char regs[2] = {data(), control()};
    write_state_file(state_file_, regs, sizeof regs);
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
