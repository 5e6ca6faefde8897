#include "lpt.h"

#include <cstdio>

namespace pc {

Lpt::Lpt(Machine& machine, std::string state_dir) : machine_(machine) {
    if (!state_dir.empty()) state_file_ = state_dir + "/lpt1";
    for (uint16_t port = kData; port <= kControl; ++port) machine_.attach(port, this);
    if (state_file_.empty()) return;
    if (std::FILE* f = std::fopen(state_file_.c_str(), "rb")) {
        unsigned char regs[2];
        if (std::fread(regs, 1, 2, f) == 2) {
            data_ = file_data_ = regs[0];
            control_ = file_control_ = regs[1];
            on_file_ = true;
        }
        std::fclose(f);
    }
}

void Lpt::save() const {
    if (state_file_.empty()) return;
    if (on_file_ && data_ == file_data_ && control_ == file_control_) return;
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
    if (port == kData)
        data_ = value;
    else if (port == kControl)
        control_ = value;
}

}  // namespace pc
