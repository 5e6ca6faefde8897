// sd_clipvoice: a speech-dispatcher output module. It speaks the module protocol on standard
// input and output, renders each message through a player on the virtual clock and hands
// the audio to the server a piece at a time, with the index marks between the pieces (or,
// when the server takes no audio, has the player speak live).
#pragma once

#include <string>
#include <vector>

namespace sdmod {

/// Runs the module; `self` is this program's path, `args` its arguments (the configuration
/// file's path). The exit status.
int run(const std::vector<std::string>& args, const std::string& self);

}  // namespace sdmod
