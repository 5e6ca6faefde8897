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

#include "pc.h"
#include "settings.h"

namespace pc {

class Trace;
class LineOut;
class FileTable;
class Keyboard;
class Pit;
class Pic;
class Lpt;
class RealClock;
class Terminal;

inline constexpr uint32_t kPitInputHz = 1193180;

/// A device's side of the port bus.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

/// The machine could not be powered on (a trace or WAV file that can't be opened...).
class SetupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Thrown from a machine call once SIGINT or SIGTERM arrived, to unwind to pc::run.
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

class Machine {
public:
    explicit Machine(const Settings& settings);  ///< power on; SetupError on failure
    ~Machine();                                  ///< power off: state saved, sound flushed
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Settings& settings() const { return settings_; }
    Memory& memory() { return memory_; }
    Trace& trace() { return *trace_; }
    LineOut& lineout() { return *lineout_; }
    FileTable& files() { return *files_; }
    Keyboard& keyboard() { return *keyboard_; }
    Pit& pit() { return *pit_; }
    Lpt& lpt() { return *lpt_; }
    bool real_clock() const { return real_clock_; }

    // ---- port bus
    void attach(uint16_t port, PortDevice* device);
    void detach(uint16_t port);
    void out(uint16_t port, uint8_t value);
    uint8_t in(uint16_t port);

    // ---- interrupts
    isr_t getvect(int vector) const { return vectors_[vector & 0xFF].load(); }
    void setvect(int vector, isr_t handler);
    void disable();
    void enable();
    bool interrupts_enabled() const { return if_flag_.load(); }
    /// Runs `handler` as the processor would for an interrupt: flag cleared, restored after.
    void call_handler(isr_t handler);

    // ---- clock
    /// Time in PIT input clocks since power-on: virtual, or from the host on the real clock.
    uint64_t now() const;
    /// The HLT: on the virtual clock, advances time to the next event and fires it.
    void cpu_idle();
    /// Runs `event` at virtual time `at` (PIT input clocks), from the clock, as a device's
    /// interrupt would run; events at the same time run in the order they were scheduled.
    void schedule(uint64_t at, std::function<void()> event);
    /// Timer interrupts raised since power-on.
    uint64_t irq0_count() const { return irq0_count_; }

    /// Raised by the PIT when its channel 0 counter wraps (on the real clock, from the
    /// host timer's signal).
    void raise_irq0();
    /// The real clock's host timer fired.
    void real_clock_expired();
    /// The PIT got a new channel 0 divisor.
    void timer_reprogrammed();
    /// Keystrokes typed on the terminal reach the keyboard (when standard input is one).
    /// Unless `now`, the terminal is read at most once per 10 ms of machine time: a wait
    /// loop asks for keys on every timer tick.
    void poll_terminal(bool now = false);

    /// Stops the clock and plays out what the line-out holds; the sound ends here.
    void shut_down_sound();

    /// Throws Interrupted once a terminating signal was seen.
    void check_signals() const;

    /// Set by the signal handler of pc::run.
    static std::atomic<int> pending_signal;

private:
    void deliver_pending();
    void fire_next_event();
    void drain_dac();
    void real_idle();
    void dac_tick();
    void dac_emit(uint8_t sample);

    Settings settings_;
    Memory memory_;
    std::unique_ptr<Trace> trace_;
    std::unique_ptr<LineOut> lineout_;
    std::unique_ptr<FileTable> files_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Pic> pic_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Lpt> lpt_;
    std::array<PortDevice*, 0x400> ports_{};
    std::array<std::atomic<isr_t>, 256> vectors_{};
    std::atomic<bool> if_flag_{true};
    std::atomic<bool> irq0_pending_{false};
    bool real_clock_ = false;
    std::unique_ptr<RealClock> clock_;
    std::unique_ptr<Terminal> terminal_;
    // DAC samples taken in the real clock's signal handler, for the main flow to play.
    std::array<uint8_t, 1 << 16> dac_ring_{};
    std::atomic<uint32_t> dac_head_{0};
    std::atomic<uint32_t> dac_tail_{0};
    double dac_rate_hz_ = 0;
    uint64_t terminal_read_at_ = 0;
    bool terminal_read_ = false;
    // Fast ticks since the last write to the data lines: they sound only if another write
    // follows before the timer is slowed down.
    uint32_t dac_held_ = 0;
    uint8_t dac_held_value_ = 0;
    bool dac_written_ = false;
    uint64_t now_ = 0;
    uint64_t irq0_count_ = 0;
    size_t next_key_ = 0;
    struct Event {
        uint64_t at;
        uint64_t seq;
        std::function<void()> run;
    };
    std::vector<Event> events_;
    uint64_t event_seq_ = 0;
};

/// The machine the program-facing functions use.
Machine& current();
bool has_current();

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
