// Machine time, as a device keeps it: in input clocks of the timer, since power-on.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

inline constexpr uint32_t kPitInputHz = 1193180;

/// Machine time, in PIT input clocks since power-on.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now() const = 0;
    /// Runs `event` at machine time `at` (never before now), on the main flow, as a device's
    /// interrupt would; events at one time run in the order they were scheduled.
    virtual void schedule(uint64_t at, std::function<void()> event) = 0;
};

}  // namespace pc
