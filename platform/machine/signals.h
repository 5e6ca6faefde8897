// Terminating signals, as the run-time's handler leaves them for the machine and the host
// edge to see: the handler only sets a flag, and the flows look at it where they wait.
#pragma once

#include <atomic>
#include <csignal>

namespace pc {

/// The first terminating signal that arrived, 0 until one did. Set by pc::run's handler.
inline std::atomic<int> pending_signal{0};

/// True once a terminating signal arrived.
inline bool signalled() {
    return pending_signal.load(std::memory_order_relaxed) != 0;
}

/// Set by the SIGCONT handler: the process was continued, and the next look at the terminal
/// takes it over again (after a stop the shell may have put its own mode back).
inline volatile std::sig_atomic_t continued_flag = 0;

/// A SIGCONT came that the terminal look has not seen yet.
inline bool continued_pending() {
    return continued_flag != 0;
}

/// True once for each SIGCONT: the terminal look takes the terminal over again.
inline bool take_continued() {
    if (!continued_flag) return false;
    continued_flag = 0;
    return true;
}

/// Thrown from a machine call once a terminating signal arrived, to unwind to pc::run.
struct Interrupted {
    int signal;
};

}  // namespace pc
