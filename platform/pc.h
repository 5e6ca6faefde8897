// PC hardware and BIOS services of the virtual PC, as a DOS compiler's library offers them.
#pragma once

#include <cstdint>

namespace pc {

/// An interrupt handler. It runs with interrupts disabled, as the processor enters it.
using isr_t = void (*)();

void outportb(unsigned port, uint8_t value);
uint8_t inportb(unsigned port);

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
void cpu_idle();

/// BIOS keyboard service, int 16h. Service 1: non-zero when a keystroke is waiting (it is
/// not removed). Service 0: waits for a keystroke and takes it.
int bioskey(int service);

/// The BIOS tick count at 0040:006C.
uint32_t bios_ticks();

}  // namespace pc
