// The real clock: a host timer at the PIT's rate that preempts the main flow with a signal,
// as IRQ0 preempts a DOS program between any two instructions.
#pragma once

#include <csignal>
#include <cstdint>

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
    /// Sleeps until a signal arrives (a timer interrupt, SIGINT...) or `timeout_clocks`
    /// pass, with the timer signal let through for the wait only.
    void sleep(uint64_t timeout_clocks);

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
    void* timer_ = nullptr;
    int64_t start_ns_;
    struct sigaction old_action_ {};
};

}  // namespace pc
