// How a run of any of the tools ends: one set of exit statuses for clipsay, yinclip and
// sd_clipvoice, as their manual pages give them.
#pragma once

namespace tools {

enum ExitStatus {
    kExitSuccess = 0,
    kExitFailure = 1,  ///< something asked was not done: a word unsaid, a file unwritten
    kExitUsage = 2,    ///< bad usage or a store that is not one: nothing was done
};

}  // namespace tools
