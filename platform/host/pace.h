// The real clock's pace: machine time passes only where the machine idles, and on the real
// clock no faster than it is heard. Before machine time passes T, the machine asks its pace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

class HostClock;
class LineOut;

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

/// Paced by the host's monotonic clock, machine time 0 being now: for no sink or a WAV file.
std::unique_ptr<Pace> make_clock_pace(const HostClock& clock);
/// Paced by a live sink: while sound is pushed the machine runs ahead by as much as the sink
/// has room for, so the sound server's clock sets the pace; machine time beyond the end of
/// the sound passes by the monotonic clock, from when that end will be heard.
std::unique_ptr<Pace> make_sound_pace(const HostClock& clock);

}  // namespace pc
