// libsndfile and libsoxr, opened at run time by the runs that need them: linked in, they and
// the codec and OpenMP libraries they bring would be mapped by every start, rowfix's too. And
// the look, before libpulse is opened, for a sound server that could answer.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <string>

namespace pc {

/// What the WAV sink calls.
struct SndfileLib {
    decltype(&::sf_open) sf_open;
    decltype(&::sf_writef_short) sf_writef_short;
    decltype(&::sf_command) sf_command;
    decltype(&::sf_close) sf_close;
    decltype(&::sf_strerror) sf_strerror;
};

/// What the line-out's resampler calls.
struct SoxrLib {
    decltype(&::soxr_io_spec) soxr_io_spec;
    decltype(&::soxr_quality_spec) soxr_quality_spec;
    decltype(&::soxr_runtime_spec) soxr_runtime_spec;
    decltype(&::soxr_create) soxr_create;
    decltype(&::soxr_process) soxr_process;
    decltype(&::soxr_clear) soxr_clear;
    decltype(&::soxr_delete) soxr_delete;
};

/// The library, opened on the first call (any thread); nullptr when it can't be, with
/// `error` (when given) saying which library is missing.
const SndfileLib* sndfile_lib(std::string* error = nullptr);
const SoxrLib* soxr_lib(std::string* error = nullptr);

/// False when no PulseAudio server can answer this process: no PULSE_SERVER and no
/// default-server in a client.conf that names anything but unix sockets, and none of those
/// sockets (or of the default ones: the runtime directory's, the system-wide one) takes a
/// connection. Cheap (a few file looks and connects), so opening libpulse, and its dozen
/// libraries, is left to runs where a server is in sight. `system_socket` is where the
/// system-wide server listens.
bool pulse_server_may_answer(const char* system_socket = "/var/run/pulse/native");

}  // namespace pc
