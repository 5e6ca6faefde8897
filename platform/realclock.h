// The real clock: a host timer at the PIT's rate that preempts the main flow with a signal,
// as IRQ0 preempts a DOS program between any two instructions.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>

namespace pc {

class Machine;

class RealClock {
public:
    /// Starts the host timer at the standard rate; the signal goes to the calling thread.
    explicit RealClock(Machine& machine);
    ~RealClock();  ///< stops the timer and puts the signal handler back
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;

    /// PIT input clocks since power-on, from the host's monotonic clock.
    uint64_t now() const;
    /// The timer's period changed: the next interrupt comes one period from now.
    void set_divisor(uint32_t divisor);
    /// From the host timer's signal: raises every IRQ0 due by now.
    void expired();
    /// Sleeps until a signal arrives (a timer interrupt, SIGINT...), `wake_fd` (when not
    /// -1) can be read, or `timeout_clocks` pass; the timer signal is let through for the
    /// wait only.
    void sleep(uint64_t timeout_clocks, int wake_fd = -1);

    /// Holds the timer interrupt back while the main flow touches the machine: an `out`
    /// instruction is not split by an interrupt. A no-op inside the handler itself.
    class Hold {
    public:
        Hold();
        ~Hold();

    private:
        sigset_t old_;
        bool held_;
    };

    static int signal_number();

private:
    Machine& machine_;
    timer_t timer_{};
    bool has_timer_ = false;  // a valid timer_t may be 0 (the first timer of a process)
    int64_t start_ns_;
    // The PIT's ticks since its last reload: at 11 kHz a signal each would cost more than
    // the program, so the host timer wakes at most every millisecond and the ticks due since
    // then are raised together. Touched only with the signal held back or inside it.
    int64_t reload_ns_ = 0;
    double period_ns_ = 0;
    uint64_t raised_ = 0;
    struct sigaction old_action_ {};
};

}  // namespace pc
