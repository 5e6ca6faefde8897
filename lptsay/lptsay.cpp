// lptsay's main: the command word and the play-list run.
#include "lptsay/lptsay.h"

#include <cstring>

#include "common/planner.h"
#include "common/playlist.h"
#include "common/yin.h"
#include "platform/runtime.h"

namespace {

// Binds the shared play routine to this program's pair of functions, GetFmt and the timer-paced
// drvplay.
int lptplay(const char* FILENAME, uint32_t From, uint32_t To) {
    static const clip_player player = {GetFmt, drvplay};
    return play(player, FILENAME, From, To);
}

void control_idle() {
    pc::outportb(kLptControl, kControlIdle);
}
void control_strobe() {
    pc::outportb(kLptControl, kControlStrobe);
}

}  // namespace

int lptsay_main(int argc, char** argv) {
    if (argc < 2) return pc::kExitOk;
    // The comparison is exact, so "on" in small letters is not this command and goes on to the
    // play-list run below.
    if (std::strcmp(argv[1], "ON") == 0) {
        control_idle();
        return pc::kExitOk;
    }
    if (std::strcmp(argv[1], "OFF") == 0) {
        control_strobe();
        return pc::kExitOk;
    }
    // Only the word "0" passes the two control functions along; any other word still runs the
    // play-list, with null for both.
    bool bracket = std::strcmp(argv[1], "0") == 0;
    return RunPlayList(lptplay, bracket ? control_idle : nullptr,
                       bracket ? control_strobe : nullptr);
}
