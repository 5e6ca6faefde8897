// The clipsay command line.
#pragma once

#include <string>
#include <vector>

#include "tools/exit_status.h"

namespace clipsay {

using tools::ExitStatus;
using tools::kExitFailure;
using tools::kExitSuccess;
using tools::kExitUsage;

/// Runs clipsay with `args` (without the program name); `self` is the path of this
/// program, beside which the players are found.
int run(const std::vector<std::string>& args, const std::string& self);

}  // namespace clipsay
