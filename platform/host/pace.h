// The real clock's paces (the interface is machine/host.h's `Pace`).
#pragma once

#include <memory>

#include "platform/machine/host.h"

namespace pc {

/// Paced by the host's monotonic clock, machine time 0 being now: for no sink or a WAV file.
std::unique_ptr<Pace> make_clock_pace(const HostClock& clock);
/// Paced by a live sink: while sound is pushed the machine runs ahead by as much as the sink
/// has room for, so the sound server's clock sets the pace; machine time beyond the end of
/// the sound passes by the monotonic clock, from when that end will be heard.
std::unique_ptr<Pace> make_sound_pace(const HostClock& clock);

}  // namespace pc
