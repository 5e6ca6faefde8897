// A sink on a sound server, through libpulse: any server that speaks its protocol will do.
#pragma once

#include <memory>
#include <string>

#include "platform/sound/lineout.h"

namespace pc {

/// A playback stream on the default server (PULSE_SERVER and the usual client settings
/// apply), or nullptr with `error` set when no server answers. Fails fast without a server.
std::unique_ptr<Sink> make_pulse_sink(std::string* error);

}  // namespace pc
