// The yinclip command line: its commands and their exit statuses.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/exit_status.h"

namespace yinclip {

using tools::ExitStatus;
using tools::kExitFailure;
using tools::kExitSuccess;
using tools::kExitUsage;

/// Runs yinclip with `args` (without the program name). Progress lines go to `err` only when
/// `progress` is set (standard error is a terminal).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

}  // namespace yinclip
