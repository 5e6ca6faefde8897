// What a machine is given of the host it runs on, as interfaces: host time, the real clock's
// pace, the terminal as keyboard, where the sound goes. host/ serves them, the wiring
// (wiring/computer.h) hands them over, and a test or a fuzzer may give its own or none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

class LineOut;
class Sink;
struct SoxrLib;

/// The host's time, for what waits on it (the real clock's pace, the terminal look, a live
/// sink), so that a test can run them on a clock of its own.
class HostClock {
public:
    virtual ~HostClock() = default;
    /// Monotonic nanoseconds, from an arbitrary start.
    virtual int64_t now_ns() const = 0;
    /// Sleeps `ns`; a signal may cut it short.
    virtual void sleep_ns(int64_t ns) const = 0;
};

/// The real clock's pace: machine time passes only where the machine idles, and on the real
/// clock no faster than it is heard. Before machine time passes T, the machine asks its pace.
class Pace {
public:
    /// Looks at the keyboard and for a signal while the pace waits; true ends the wait early.
    using Look = std::function<bool()>;

    virtual ~Pace() = default;
    /// Returns true once machine time `t` is due; false when `look` ended the wait first.
    /// `keys`: a keyboard is attached, so the wait looks every 10 ms (else only for signals,
    /// less often). Between waits the machine runs ahead in steps with no host call per tick.
    virtual bool until(uint64_t t, LineOut& out, const Look& look, bool keys) = 0;
};

/// The terminal the keyboard is typed on. Keystrokes are looked at, not read.
class HostTerminal {
public:
    virtual ~HostTerminal() = default;
    /// Takes the terminal over for key presses; false when there is no keyboard to be had
    /// (no terminal, or this process not in its foreground).
    virtual bool attach() = 0;
    /// True unless attach was tried and found no keyboard.
    virtual bool may_attach() const = 0;
    /// Keystrokes waiting on the terminal; they stay there.
    virtual int waiting() const = 0;
    /// Takes one waiting keystroke; false when there is none.
    virtual bool take() = 0;
    /// The process was continued: the terminal is taken over again when that is due.
    virtual void resumed() = 0;
    /// Puts the terminal back as it was.
    virtual void restore() = 0;
};

/// What the run-time gives a machine of the host. Made and dropped without the full types of
/// its parts (a test's or a fuzzer's empty host).
struct Host {
    Host();
    ~Host();
    Host(Host&&) noexcept;
    Host& operator=(Host&&) noexcept;

    std::unique_ptr<Sink> sink;              ///< where the line-out goes; null: nowhere
    const SoxrLib* resampler = nullptr;      ///< the line-out's library; null: sink discards
    std::unique_ptr<HostTerminal> terminal;  ///< the keyboard's terminal; null: none
    std::unique_ptr<Pace> pace;              ///< the real clock's pace; null: the virtual clock
    const HostClock* clock = nullptr;        ///< what the terminal look times by (with one)
};

}  // namespace pc
