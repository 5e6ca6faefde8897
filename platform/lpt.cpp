#include "lpt.h"

#include <cstdio>

#include "dac.h"

namespace pc {

Lpt::Lpt(PortBus& bus, Dac* dac, std::string state_dir)
    : dac_(dac), ports_(bus.attach(kData, kControl, *this)) {
    if (!state_dir.empty()) state_file_ = state_dir + "/lpt1";
    if (state_file_.empty()) return;
    if (std::FILE* f = std::fopen(state_file_.c_str(), "rb")) {
        unsigned char regs[2];
        if (std::fread(regs, 1, 2, f) == 2) {
            data_ = regs[0];
            control_ = regs[1];
        }
        std::fclose(f);
    }
}

void Lpt::save() const {
    if (state_file_.empty()) return;
    std::string tmp = state_file_ + ".new";
    if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
        unsigned char regs[2] = {data_, control_};
        bool ok = std::fwrite(regs, 1, 2, f) == 2;
        ok = std::fclose(f) == 0 && ok;
        if (ok)
            std::rename(tmp.c_str(), state_file_.c_str());
        else
            std::remove(tmp.c_str());
    }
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
