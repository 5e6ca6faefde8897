// What the inline calls of pc.h read on every timer tick: the port bus, the interrupt
// controller, the timer, the keyboard buffer, the trace and the interrupt flag. The rest of
// the machine (machine.h) is out of the programs' sight.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/hardware/bus.h"
#include "platform/hardware/clock.h"
#include "platform/hardware/irq_hook.h"
#include "platform/hardware/keyboard.h"
#include "platform/hardware/pic.h"
#include "platform/hardware/pit.h"
#include "platform/machine/signals.h"
#include "platform/machine/trace.h"

namespace pc {

/// An interrupt handler. It runs with interrupts disabled, as the processor enters it.
using isr_t = void (*)();

/// The machine's hot part; only a Machine is one (machine.h).
class Board : public Clock, public IrqLines {
public:
    /// Interrupt vector of IRQ 0; IRQ n is on kIrqBaseVector + n.
    static constexpr int kIrqBaseVector = 0x08;

    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Trace& trace() { return trace_; }
    Keyboard& keyboard() { return keyboard_; }
    Pit& pit() { return pit_; }

    /// Machine time in PIT input clocks since power-on. It stands still while the program
    /// computes and passes in cpu_idle, on either clock.
    uint64_t now() const override { return now_; }

    // ---- port bus
    // The traced forms are calls of their own, so that an untraced access is a jump to the
    // device and no more; both decode the port the same way.
    void out(uint16_t port, uint8_t value) {
        if (trace_.on()) [[unlikely]]
            return traced_out(port, value);
        decode_out(port, value);
    }
    uint8_t in(uint16_t port) {
        if (trace_.on()) [[unlikely]]
            return traced_in(port);
        return bus_.in(port);
    }

    // ---- interrupts
    isr_t getvect(int vector) const { return vectors_[vector & 0xFF]; }
    void add_irq_hook(unsigned irq, IrqHook& hook) final;

    /// The HLT: advances time to the next timer interrupt or device event, whichever comes
    /// first, and delivers it; on the real clock once its pace says that time is due (a
    /// keystroke wakes it earlier, with no time passed).
    void cpu_idle() {
        check_signals();
        const uint64_t irq_at = pit_.next_irq();
        // Nothing but the timer before its next tick, on the virtual clock: no more to ask.
        if (irq_at < quiet_until_) {
            timer_tick(irq_at);
            return;
        }
        idle_until_due(irq_at);
    }

    /// Nothing for keyboard service 1 to see or do: no signal, no terminal to look at, no
    /// keystroke waiting. What a wait loop asks on every timer tick, without a call.
    bool nothing_to_look_at() const {
        return !signalled() && !terminal_look_due() && !keyboard_.peek();
    }

    /// Throws Interrupted once a terminating signal was seen. Only once: the clean-up a
    /// program does while it unwinds (a temporary file closed and deleted) makes its calls.
    void check_signals() const {
        if (int sig = pending_signal.load(std::memory_order_relaxed); sig != 0 && !unwinding_) {
            unwinding_ = true;
            throw Interrupted{sig};
        }
    }

protected:
    Board() = default;
    ~Board() override = default;

    bool terminal_look_due() const { return terminal_look_ || continued_pending(); }
    /// Time passes to the timer's next tick at `at`, which is delivered.
    void timer_tick(uint64_t at);
    /// The rest of the HLT: a device event due first, or the real clock's pace.
    void idle_until_due(uint64_t irq_at);
    /// Delivers IRQ `irq`, which the controller moved in service: its handler runs with
    /// the flag cleared, then the devices stepped by its line.
    void interrupt(unsigned irq) {
        if (trace_.on()) [[unlikely]]
            trace_.line("int %02x", kIrqBaseVector + irq);
        if_flag_ = false;
        vectors_[kIrqBaseVector + irq]();
        if_flag_ = true;
        if (IrqHook* hook = hooks_[irq]) hook->handled();
    }

    Trace trace_;
    uint64_t now_ = 0;  // before the PIT, which starts counting from it
    PortBus bus_;
    Pic pic_{bus_};
    Pit pit_{bus_, *this};
    Keyboard keyboard_;
    std::array<isr_t, 256> vectors_{};
    bool if_flag_ = true;
    // The device stepped after an interrupt of each line, if any.
    static constexpr unsigned kIrqLines = 8;
    std::array<IrqHook*, kIrqLines> hooks_{};
    // False once the terminal was found not to be one to look at (no terminal, or not in
    // the foreground), until a SIGCONT: the keyboard check of every tick ends there.
    bool terminal_look_ = false;
    // The time before which only timer ticks happen (the next event), kept for cpu_idle;
    // 0 on the real clock, whose pace is asked before every tick.
    uint64_t quiet_until_ = 0;
    mutable bool unwinding_ = false;  // Interrupted was thrown

private:
    /// The 8259 is the board's own, never replaced on the bus: its command port (the end of
    /// interrupt a timer handler writes on every tick) is decoded here, with no call.
    void decode_out(uint16_t port, uint8_t value) {
        if (port == Pic::kCommandPort) return pic_.command(value);
        bus_.out(port, value);
    }
    void traced_out(uint16_t port, uint8_t value);
    uint8_t traced_in(uint16_t port);
};

namespace detail {
extern Board* current_board;
}

/// The board of the machine the program-facing functions use.
inline Board& board() {
    Board* b = detail::current_board;
    if (!b) std::abort();  // a DOS or BIOS service called with no machine powered on
    return *b;
}

}  // namespace pc
