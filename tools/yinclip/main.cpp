// yinclip: makes and inspects YIN clips on the host. An ordinary Linux tool, not a DOS program.
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli.h"
#include "convert.h"

namespace {

// An interrupted encode leaves no half-written clip behind.
void on_signal(int sig) {
    yinclip::remove_pending_file();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, on_signal);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = yinclip::run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "yinclip: standard output: write error\n";
        return yinclip::kExitFailure;
    }
    return status;
}
