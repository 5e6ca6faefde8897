#include "lpt.h"

#include "state.h"

#include "dac.h"

namespace pc {

Lpt::Lpt(PortBus& bus, Dac* dac, std::string state_dir)
    : dac_(dac), ports_(bus.attach(kData, kControl, *this)) {
    if (!state_dir.empty()) state_file_ = state_dir + "/lpt1";
    if (state_file_.empty()) return;
    unsigned char regs[2];
    if (read_state_file(state_file_, regs, sizeof regs) == long(sizeof regs)) {
        data_ = file_data_ = regs[0];
        control_ = file_control_ = regs[1];
        on_file_ = true;
    }
}

void Lpt::save() const {
    if (state_file_.empty()) return;
    // Unchanged registers are not written again: the rename costs more than the run.
    if (on_file_ && data_ == file_data_ && control_ == file_control_) return;
    // Lost registers only mean a port at its power-on values next time: no failure of the run.
    const unsigned char regs[2] = {data_, control_};
    write_state_file(state_file_, regs, sizeof regs);
}

uint8_t Lpt::in(uint16_t port) {
    switch (port) {
        case kData:
            return data_;
        case kStatus:
            return kStatusIdle;
        default:
            return control_ | 0xC0;
    }
}

void Lpt::out(uint16_t port, uint8_t value) {
    if (port == kData) {
        data_ = value;
        if (dac_) dac_->write(value);
    } else if (port == kControl)
        control_ = value;
}

}  // namespace pc
