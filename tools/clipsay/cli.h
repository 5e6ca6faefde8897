// The clipsay command line.
#pragma once

#include <string>
#include <vector>

namespace clipsay {

enum ExitStatus {
    kExitSuccess = 0,
    kExitFailure = 1,  ///< a word had no clip, a player failed, a file could not be written
    kExitUsage = 2,    ///< bad usage, or the store is not one
};

/// Runs clipsay with `args` (without the program name); `self` is the path of this
/// program, beside which the players are found.
int run(const std::vector<std::string>& args, const std::string& self);

}  // namespace clipsay
