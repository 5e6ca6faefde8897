// PC hardware and BIOS services of the virtual PC, as a DOS compiler's library offers them.
#pragma once

#include <cstdint>

// The calls a timer handler and a wait loop make on every tick are inline on the current
// machine's board: a port write is a store into a latch or a jump to the device.
#include "platform/machine/board.h"

namespace pc {

// isr_t, an interrupt handler: board.h.

inline void outportb(unsigned port, uint8_t value) {
    board().out(static_cast<uint16_t>(port), value);
}
inline uint8_t inportb(unsigned port) {
    return board().in(static_cast<uint16_t>(port));
}

isr_t getvect(int vector);
/// Set a vector with interrupts disabled if a handler may fire meanwhile.
void setvect(int vector, isr_t handler);

/// CLI / STI. `enable` delivers what `disable` held back.
void disable();
void enable();

/// Calls a saved handler as an interrupt would (flags pushed, interrupts disabled) and
/// returns to the caller afterwards.
void chain_interrupt(isr_t handler);

/// The HLT of a wait loop: returns after the next interrupt or keystroke. On the virtual
/// clock this is where time passes.
inline void cpu_idle() {
    board().cpu_idle();
}

namespace detail {
int bioskey(Board& b, int service);
}

/// BIOS keyboard service, int 16h. Service 1: non-zero when a keystroke is waiting (it is
/// not removed). Service 0: waits for a keystroke and takes it.
inline int bioskey(int service) {
    Board& b = board();
    if (service == 1 && b.keyboard_quiet()) return 0;
    return detail::bioskey(b, service);
}

/// The BIOS tick count at 0040:006C.
uint32_t bios_ticks();

}  // namespace pc
