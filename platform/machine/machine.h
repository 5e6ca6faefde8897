// The virtual PC: one object holds the memory, the port bus, the interrupt vectors and flag,
// the clock and the devices. The program-facing functions of dos.h, pc.h, digplay.h and
// sbkit.h work on the current machine; tests build a fresh one for each case. What only a
// whole PC has (its DOS files, its drivers, the state kept between runs) is put on in
// wiring/computer.h, the one machine there is to build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/board.h"
#include "platform/machine/host.h"
#include "platform/machine/memory.h"
#include "platform/machine/settings.h"
#include "platform/machine/setup_error.h"
#include "platform/machine/signals.h"

namespace pc {

class Fitted;
class Lpt;
class SampleOut;

/// The BIOS data area's time-of-day tick count (0040:006C), 32 bits.
inline constexpr uint32_t kBiosTickWord = 0x046C;

/// Only a Computer (wiring/computer.h) is one.
class Machine : public Board {
public:
    ~Machine() override;  ///< power off: sound flushed, the terminal put back

    const Settings& settings() const { return settings_; }
    Memory& memory() { return memory_; }
    LineOut& lineout() { return *lineout_; }
    /// The line-out, as what the sources sound into.
    SampleOut& sample_out();
    /// LPT1, whose registers the machine keeps between runs.
    Lpt& lpt();
    bool real_clock() const { return pace_ != nullptr; }

    // ---- interrupts
    void setvect(int vector, isr_t handler);
    void disable();
    void enable();
    /// Runs `handler` as the processor would for an interrupt: flag cleared, restored after.
    void call_handler(isr_t handler);

    // ---- clock
    /// Runs `event` at machine time `at` (PIT input clocks), from the clock, as a device's
    /// interrupt would run; events at the same time run in the order they were scheduled.
    void schedule(uint64_t at, std::function<void()> event) override;

    /// Keystrokes waiting on the terminal reach the keyboard (when standard input is one).
    /// Unless `now`, the terminal is looked at no more than every 10 ms of host time: a wait
    /// loop asks for keys on every timer tick. True when new ones came.
    bool look_at_terminal(bool now = false) {
        if (!terminal_look_due()) return false;
        return look_at_terminal_due(now);
    }
    /// The program saw a keystroke: when its sound stops, what a live sink has not sounded
    /// yet is dropped, so that the key silences it at once.
    void key_seen() { key_seen_ = true; }

    /// Plays out what the line-out holds (or, after a terminating signal, drops it at once)
    /// and closes it; the sound ends here.
    void shut_down_sound();

protected:
    /// Powers on with `host`; SetupError on failure.
    Machine(const Settings& settings, Host host);

private:
    friend class Board;
    void deliver_pending();
    void fire_next_event();
    void tick_timer(uint64_t at);
    void idle_until(uint64_t irq_at);
    bool look_at_terminal_due(bool now);
    void set_quiet_until();
    void press_keys();

    Settings settings_;
    Memory memory_;
    std::unique_ptr<LineOut> lineout_;
    std::unique_ptr<Fitted> fitted_;  // LPT1 and its DAC
    std::unique_ptr<Pace> pace_;
    std::function<bool()> pace_look_;  // what the pace calls while it waits
    std::unique_ptr<HostTerminal> terminal_;
    const HostClock* host_clock_;
    int64_t terminal_looked_ns_ = 0;
    bool terminal_looked_ = false;
    bool key_seen_ = false;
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

/// The machine the program-facing functions use.
inline Machine& current() {
    return static_cast<Machine&>(board());
}

/// Makes `m` the current machine for its lifetime.
class ScopedMachine {
public:
    explicit ScopedMachine(Machine& m);
    ~ScopedMachine();
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;

private:
    Board* previous_;
};

}  // namespace pc
