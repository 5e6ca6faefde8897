#include "platform/wiring/computer.h"

#include "platform/dos/dos_machine.h"
#include "platform/dos/files.h"
#include "platform/drivers/digplay_driver.h"
#include "platform/host/posix_files.h"
#include "platform/host/state_files.h"

namespace pc {

Computer::Computer(const Settings& settings, Host host, HostFiles* files)
    : Machine(settings, std::move(host)) {
    files_ = std::make_unique<FileTable>(this->settings(), trace(), files ? *files : posix_files());
    if (!this->settings().state_dir.empty()) {
        Lpt::Registers regs;
        if (read_state_file(lpt_state_file(), &regs, sizeof regs) == long(sizeof regs)) {
            lpt().restore(regs);
            lpt_on_file_ = regs;
        }
    }
    install_digplay(*this);
}

Computer::~Computer() {
    // What a program left open is closed without trace lines.
    trace().set_recording(false);
    files_.reset();
    save_lpt();
}

std::string Computer::lpt_state_file() const {
    return settings().state_dir + "/lpt1";
}

void Computer::save_lpt() {
    if (settings().state_dir.empty()) return;
    // Unchanged registers are not written again.
    const Lpt::Registers regs = lpt().registers();
    if (lpt_on_file_ && *lpt_on_file_ == regs) return;
    // Lost registers only mean a port at its power-on values next time: no failure of the run.
    write_state_file(lpt_state_file(), &regs, sizeof regs);
}

// What the DOS calls reach of the machine (dos/dos_machine.h): only a Computer is current.
FileTable& dos_file_table() {
    return static_cast<Computer&>(current()).files();
}

Memory& dos_memory() {
    return current().memory();
}

Trace& dos_trace() {
    return current().trace();
}

void dos_check_signals() {
    board().check_signals();
}

}  // namespace pc
