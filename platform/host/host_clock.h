// The host's own clock: monotonic time and sleeps (the interface is machine/host.h's).
#pragma once

#include <cstdint>

#include "platform/machine/host.h"

namespace pc {

/// The host's monotonic clock.
const HostClock& host_clock();

/// host_clock().now_ns(), with no virtual call.
int64_t monotonic_ns();

}  // namespace pc
