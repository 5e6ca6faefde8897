#include "runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lineout.h"
#include "machine.h"
#include "trace.h"

namespace pc {
namespace {

void on_signal(int sig) {
    Machine::pending_signal.store(sig);
}

const char* program_name(char** argv) {
    const char* name = argv && argv[0] ? argv[0] : "clipvoice";
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

}  // namespace

int run(int argc, char** argv, ProgramMain main) {
    // A closed standard descriptor would be taken by the next file opened (the trace, the
    // WAV), and messages would land in it: /dev/null stands in for each one first.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return kExitFailure;
    }
    const char* name = program_name(argv);
    std::string error;
    auto settings = parse_settings([](const char* var) { return std::getenv(var); }, &error);
    if (!settings || !prepare_state_dir(settings->state_dir, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return kExitBadSetting;
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int status = kExitOk;
    int signal = 0;
    try {
        Machine machine(*settings);
        ScopedMachine scope(machine);
        machine.trace().set_recording(true);
        try {
            status = main(argc, argv);
        } catch (const Interrupted& i) {
            signal = i.signal;
        }
        // The clock stops first, so no interrupt runs once the trace is closed.
        machine.shut_down_sound();
        std::fflush(stdout);
        machine.trace().set_recording(false);
        if (machine.lineout().failed()) {
            std::fprintf(stderr, "%s: the sound could not be written out\n", name);
            if (status == kExitOk) status = kExitFailure;
        }
        if (!machine.trace().flush()) {
            std::fprintf(stderr, "%s: the trace could not be written out\n", name);
            if (status == kExitOk) status = kExitFailure;
        }
    } catch (const SetupError& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return kExitBadSetting;
    }
    // The machine is off: timer, vectors, files and sound are put back. Now die of the
    // signal as the caller expects.
    if (!signal) signal = Machine::pending_signal.load();
    if (signal) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

}  // namespace pc
