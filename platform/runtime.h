// Running a DOS program on the virtual PC.
#pragma once

namespace pc {

/// Exit statuses of the programs (their DOS originals set none).
enum ExitStatus {
    kExitOk = 0,          ///< the run did all that it was asked
    kExitFailure = 1,     ///< a clip fell back, a file could not be written or a check failed
    kExitBadSetting = 2,  ///< a machine setting is malformed
};

using ProgramMain = int (*)(int argc, char** argv);

/// Powers on the virtual PC from the machine settings in the environment, runs `main` on it
/// with the trace on and powers it off again, also on SIGINT and SIGTERM (then the signal's
/// own status). A bad machine setting is one line on standard error and kExitBadSetting
/// before anything else is done.
int run(int argc, char** argv, ProgramMain main);

}  // namespace pc
