// The virtual PC: one object holds the memory, the port bus, the interrupt vectors and flag,
// the clock and the devices. The program-facing functions of dos.h, pc.h, digplay.h and
// sbkit.h work on the current machine; tests build a fresh one for each case.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hardware/bus.h"
#include "platform/hardware/keyboard.h"
#include "platform/hardware/pic.h"
#include "platform/hardware/pit.h"
#include "platform/machine/settings.h"
#include "platform/host/terminal.h"
#include "platform/machine/trace.h"

namespace pc {

/// An interrupt handler. It runs with interrupts disabled, as the processor enters it.
using isr_t = void (*)();

class LineOut;
class FileTable;
class Lpt;
class Dac;
class Pace;
class Sink;

/// What the run-time gives a machine of the host.
struct Host {
    std::unique_ptr<Sink> sink;          ///< where the line-out goes; null: nowhere
    std::unique_ptr<Terminal> terminal;  ///< the keyboard's terminal; null: none
    std::unique_ptr<Pace> pace;          ///< the real clock's pace; null: the virtual clock
};

/// The host a run's settings ask for: sink, standard input's terminal, pace. SetupError
/// when the sink can't be had.
Host make_host(const Settings& settings);

/// The machine could not be powered on (a trace or WAV file that can't be opened...).
class SetupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Thrown from a machine call once a terminating signal arrived, to unwind to pc::run.
struct Interrupted {
    int signal;
};

/// Heap and DOS memory blocks in conventional memory, in paragraphs. Each block is preceded
/// by a one-paragraph arena header, as DOS keeps them.
class Memory {
public:
    static constexpr uint32_t kBytes = 1u << 20;
    static constexpr uint16_t kDataSegment = 0x0100;   ///< the program's data segment
    static constexpr uint16_t kArenaSegment = 0x0800;  ///< first paragraph of free memory

    explicit Memory(unsigned free_kib);
    uint8_t* bytes() { return bytes_.get(); }
    /// Allocates `paragraphs`; the block's segment, or 0 when refused.
    uint16_t allocate(uint32_t paragraphs);
    /// false when `segment` is not an allocated block.
    bool release(uint16_t segment);
    /// The largest block that could be allocated now, in paragraphs.
    uint32_t largest_free() const;
    size_t blocks_in_use() const { return used_.size(); }
    void* static_alloc(size_t bytes);

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // calloc'd: pages the program never touches are never faulted in (a quarter of a start).
    std::unique_ptr<uint8_t[], Free> bytes_;
    uint32_t arena_end_;                 // one past the last free paragraph
    std::map<uint16_t, uint32_t> used_;  // block segment -> paragraphs (header excluded)
    uint32_t static_used_ = 0;
};

class Machine final : public Clock {
public:
    /// Powers on with the host the settings ask for; SetupError on failure.
    explicit Machine(const Settings& settings);
    Machine(const Settings& settings, Host host);
    ~Machine() override;  ///< power off: state saved, sound flushed
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Settings& settings() const { return settings_; }
    Memory& memory() { return memory_; }
    Trace& trace() { return trace_; }
    LineOut& lineout() { return *lineout_; }
    FileTable& files() { return *files_; }
    Keyboard& keyboard() { return keyboard_; }
    Pit& pit() { return pit_; }
    Lpt& lpt() { return *lpt_; }
    Dac& dac() { return *dac_; }
    bool real_clock() const { return pace_ != nullptr; }

    // ---- port bus
    // The traced forms are calls of their own, so that an untraced access is a jump to the
    // device and no more.
    void out(uint16_t port, uint8_t value) {
        if (trace_.on()) [[unlikely]]
            return traced_out(port, value);
        // The 8259 is the motherboard's, never replaced on the bus: its command port (the end
        // of interrupt a timer handler writes on every tick) is decoded here, with no call.
        if (port == Pic::kCommandPort) return pic_.command(value);
        bus_.out(port, value);
    }
    uint8_t in(uint16_t port) {
        if (trace_.on()) [[unlikely]]
            return traced_in(port);
        return bus_.in(port);
    }

    // ---- interrupts
    isr_t getvect(int vector) const { return vectors_[vector & 0xFF]; }
    void setvect(int vector, isr_t handler);
    void disable();
    void enable();
    bool interrupts_enabled() const { return if_flag_; }
    /// Runs `handler` as the processor would for an interrupt: flag cleared, restored after.
    void call_handler(isr_t handler);

    // ---- clock
    /// Machine time in PIT input clocks since power-on. It stands still while the program
    /// computes and passes in cpu_idle, on either clock.
    uint64_t now() const override { return now_; }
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
    /// Runs `event` at machine time `at` (PIT input clocks), from the clock, as a device's
    /// interrupt would run; events at the same time run in the order they were scheduled.
    void schedule(uint64_t at, std::function<void()> event) override;
    /// Timer interrupts raised since power-on.
    uint64_t irq0_count() const { return irq0_count_; }

    /// The PIT's channel 0 counter wrapped.
    void raise_irq0();
    /// Keystrokes waiting on the terminal reach the keyboard (when standard input is one).
    /// Unless `now`, the terminal is looked at no more than every 10 ms of host time: a wait
    /// loop asks for keys on every timer tick. True when new ones came.
    bool poll_terminal(bool now = false) {
        if (!terminal_to_look_at()) return false;
        return look_at_terminal(now);
    }
    /// Nothing for keyboard service 1 to see or do: no signal, no terminal to look at, no
    /// keystroke waiting. What a wait loop asks on every timer tick, without a call.
    bool keyboard_quiet() const {
        return pending_signal.load(std::memory_order_relaxed) == 0 && !terminal_to_look_at() &&
               !keyboard_.peek();
    }
    /// The program saw a keystroke: when its sound stops, what a live sink has not sounded
    /// yet is dropped, so that the key silences it at once.
    void key_seen() { key_seen_ = true; }

    /// Plays out what the line-out holds (or, after a terminating signal, drops it at once)
    /// and closes it; the sound ends here.
    void shut_down_sound();

    /// Throws Interrupted once a terminating signal was seen. Only once: the clean-up a
    /// program does while it unwinds (a temporary file closed and deleted) makes its calls.
    void check_signals() const {
        if (int sig = pending_signal.load(std::memory_order_relaxed); sig != 0 && !unwinding_) {
            unwinding_ = true;
            throw Interrupted{sig};
        }
    }

    /// Set by the signal handler of pc::run.
    static std::atomic<int> pending_signal;

private:
    bool terminal_to_look_at() const {
        return terminal_may_look_ || Terminal::continued_pending();
    }
    void deliver_pending();
    void fire_next_event();
    void timer_reprogrammed();
    /// Time passes to the timer's next tick at `at`, which is delivered.
    void timer_tick(uint64_t at);
    /// The rest of the HLT: a device event due first, or the real clock's pace.
    void idle_until_due(uint64_t irq_at);
    bool look_at_terminal(bool now);
    /// The time before which only timer ticks happen (the next event), kept for cpu_idle;
    /// 0 on the real clock, whose pace is asked before every tick.
    void set_quiet_until();
    void press_keys();
    void traced_out(uint16_t port, uint8_t value);
    uint8_t traced_in(uint16_t port);

    mutable bool unwinding_ = false;  // Interrupted was thrown
    Settings settings_;
    Memory memory_;
    Trace trace_;
    std::unique_ptr<LineOut> lineout_;
    std::unique_ptr<FileTable> files_;
    Keyboard keyboard_;
    uint64_t now_ = 0;  // before the PIT, which starts counting from it
    PortBus bus_;
    Pic pic_{bus_};
    Pit pit_{bus_, *this, [this] { timer_reprogrammed(); }};
    std::unique_ptr<Dac> dac_;
    std::unique_ptr<Lpt> lpt_;
    std::array<isr_t, 256> vectors_{};
    bool if_flag_ = true;
    std::unique_ptr<Pace> pace_;
    std::function<bool()> look_;  // what the pace calls while it waits
    std::unique_ptr<Terminal> terminal_;
    // False once the terminal was found not to be one to look at (no terminal, or not in
    // the foreground), until a SIGCONT: the keyboard check of every tick ends there.
    bool terminal_may_look_ = false;
    int64_t terminal_looked_ns_ = 0;
    bool terminal_looked_ = false;
    bool key_seen_ = false;
    uint64_t quiet_until_ = 0;
    uint64_t irq0_count_ = 0;
    size_t next_key_ = 0;
    uint64_t next_key_at_ = UINT64_MAX;  // the IRQ0 count of the next scripted key
    struct Event {
        uint64_t at;
        uint64_t seq;
        std::function<void()> run;
    };
    std::vector<Event> events_;
    uint64_t event_seq_ = 0;
};

namespace detail {
extern Machine* current_machine;
}

/// The machine the program-facing functions use.
inline Machine& current() {
    Machine* m = detail::current_machine;
    if (!m) std::abort();  // a DOS service called with no machine powered on
    return *m;
}
inline bool has_current() {
    return detail::current_machine != nullptr;
}

/// Makes `m` the current machine for its lifetime.
class ScopedMachine {
public:
    explicit ScopedMachine(Machine& m);
    ~ScopedMachine();
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;

private:
    Machine* previous_;
};

}  // namespace pc
