#include "platform/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/audio_libs.h"
#include "platform/host/host_clock.h"
#include "platform/host/pace.h"
#include "platform/host/pulse_sink.h"
#include "platform/host/terminal.h"
#include "platform/host/wav_sink.h"
#include "platform/machine/trace.h"
#include "platform/sound/lineout.h"
#include "platform/wiring/computer.h"

namespace pc {
namespace {

// Every signal whose default is to end the process: each ends a run the same way, with the
// machine put back. SIGXFSZ stays as it is: a full file is the DOS layer's to answer.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGQUIT, SIGHUP,    SIGPIPE,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

void on_signal(int sig) {
    int none = 0;
    pending_signal.compare_exchange_strong(none, sig);  // the first one ends the run
}

void on_continue(int) {
    Terminal::note_continued();
}

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: left ignored
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction cont {};
    cont.sa_handler = on_continue;
    cont.sa_flags = SA_RESTART;
    sigemptyset(&cont.sa_mask);
    sigaction(SIGCONT, &cont, nullptr);
}

// Set when the default audio found no sound server: a run that makes sound then says so.
bool g_unheard = false;

std::unique_ptr<Sink> make_sink(const Settings& s) {
    std::string error;
    switch (s.audio) {
        case AudioKind::kWav: {
            auto sink = make_wav_sink(s.wav_path, &error);
            if (!sink) throw SetupError("CLIPVOICE_AUDIO: " + error);
            return sink;
        }
        case AudioKind::kPulse: {
            auto sink = make_pulse_sink(&error);
            if (!sink) throw SetupError("CLIPVOICE_AUDIO: " + error);
            return sink;
        }
        case AudioKind::kAuto:
            if (auto sink = make_pulse_sink(&error)) return sink;
            g_unheard = true;
            break;
        case AudioKind::kNone:
            break;
    }
    return make_null_sink();
}

const char* program_name(char** argv) {
    const char* name = argv && argv[0] ? argv[0] : "clipvoice";
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

}  // namespace

Host make_host(const Settings& settings) {
    Host host;
    host.sink = make_sink(settings);
    if (!host.sink->discards()) {
        std::string error;
        host.resampler = soxr_lib(&error);
        if (!host.resampler) throw SetupError("CLIPVOICE_AUDIO: " + error);
    }
    host.clock = &host_clock();
    const bool live = host.sink->live();
    const bool real =
        settings.clock == ClockKind::kReal || (settings.clock == ClockKind::kAuto && live);
    if (real) host.pace = live ? make_sound_pace(host_clock()) : make_clock_pace(host_clock());
    // Standard input that is no terminal is never looked at: no keyboard to wait on.
    if (isatty(STDIN_FILENO)) host.terminal = std::make_unique<Terminal>(0);
    return host;
}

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

    install_signal_handlers();

    int status = kExitOk;
    int signal = 0;
    try {
        Computer machine(*settings, make_host(*settings));
        ScopedMachine scope(machine);
        machine.trace().set_recording(true);
        try {
            status = main(argc, argv);
        } catch (const Interrupted& i) {
            signal = i.signal;
        }
        // The sound ends first: its last writes may still wait for the server.
        machine.shut_down_sound();
        std::fflush(stdout);
        machine.trace().set_recording(false);
        if (g_unheard && machine.lineout().samples_in() > 0)
            std::fprintf(stderr,
                         "%s: no sound server: nothing is heard (set CLIPVOICE_AUDIO=wav:FILE to "
                         "record)\n",
                         name);
        if (machine.lineout().full()) {
            std::fprintf(stderr, "%s: the recording stops at 4 GiB, the most a WAV file holds\n",
                         name);
            if (status == kExitOk) status = kExitFailure;
        } else if (machine.lineout().failed()) {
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
    if (!signal) signal = pending_signal.load();
    if (signal) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

}  // namespace pc
