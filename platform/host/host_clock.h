// The host's time, for what waits on it (the real clock's pace, the terminal look, a live
// sink). Handed to them as an interface, so that a test can run them on a clock of its own.
#pragma once

#include <cstdint>

namespace pc {

class HostClock {
public:
    virtual ~HostClock() = default;
    /// Monotonic nanoseconds, from an arbitrary start.
    virtual int64_t now_ns() const = 0;
    /// Sleeps `ns`; a signal may cut it short.
    virtual void sleep_ns(int64_t ns) const = 0;
};

/// The host's monotonic clock.
const HostClock& host_clock();

/// host_clock().now_ns(), with no virtual call.
int64_t monotonic_ns();

}  // namespace pc
