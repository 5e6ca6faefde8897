// The yinclip command line: its commands and their exit statuses.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace yinclip {

enum ExitStatus {
    kExitSuccess = 0,
    kExitFailure = 1,  ///< a file could not be read or written, or a clip would not play
    kExitUsage = 2,
};

/// Runs yinclip with `args` (without the program name). Progress lines go to `err` only when
/// `progress` is set (standard error is a terminal).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

}  // namespace yinclip
