// The PC hardware and BIOS services of pc.h, on the current machine.
#include "platform/pc.h"

#include <cstring>

#include "platform/hardware/keyboard.h"
#include "platform/machine/machine.h"

namespace pc {

isr_t getvect(int vector) {
    return current().getvect(vector);
}
void setvect(int vector, isr_t handler) {
    current().setvect(vector, handler);
}

void disable() {
    current().disable();
}
void enable() {
    current().enable();
}

void chain_interrupt(isr_t handler) {
    current().call_handler(handler);
}

namespace {

// Scan code and ASCII of the Enter key: what a keystroke reads as.
constexpr int kEnter = 0x1C0D;

// Kept apart from the check a wait loop makes on every timer tick.
[[gnu::noinline]] int wait_for_key(Machine& m) {
    Keyboard& k = m.keyboard();
    // Waits on the clock; a virtual machine with no keystroke to come would wait forever,
    // so it gives up after a day of virtual time.
    constexpr uint64_t kDay = uint64_t(kPitInputHz) * 86400;
    uint64_t limit = m.now() + kDay;
    while (!k.take()) {
        if (!m.real_clock() && m.now() >= limit) return 0;
        m.cpu_idle();
        m.look_at_terminal();
    }
    m.key_seen();
    return kEnter;
}

}  // namespace

int detail::bioskey(Board& b, int service) {
    Machine& m = static_cast<Machine&>(b);
    m.check_signals();
    m.look_at_terminal();
    if (service == 1 || service == 0x11) {
        if (!m.keyboard().peek()) return 0;
        m.key_seen();
        return kEnter;
    }
    if (service == 0 || service == 0x10) return wait_for_key(m);
    return 0;
}

uint32_t bios_ticks() {
    uint32_t ticks;
    std::memcpy(&ticks, current().memory().bytes() + kBiosTickWord, 4);
    return ticks;
}

}  // namespace pc
