// libsndfile and libsoxr, opened at run time by the runs that need them: linked in, they and
// the codec and thread libraries they bring would be mapped by every program's start. And
// the look, before libpulse is opened, for a sound server that could answer.
#pragma once

#include <sndfile.h>

#include <string>

#include "platform/sound/soxr_lib.h"

namespace pc {

/// Opens one library at run time and binds its functions by name; the first failure is kept.
/// The one way the host edge binds a library.
class Binder {
public:
    explicit Binder(const char* lib);

    /// Sets `fn` to the library's function `name`, unless a failure came first.
    template <typename F>
    void operator()(F& fn, const char* name) {
        if (void* sym = symbol(name)) fn = reinterpret_cast<F>(sym);
    }

    bool ok() const { return handle_ && why_.empty(); }
    const std::string& why() const { return why_; }

private:
    void* symbol(const char* name);
    void fail();

    const char* lib_;
    void* handle_;
    std::string why_;
};

/// What the WAV sink calls.
struct SndfileLib {
    decltype(&::sf_open) sf_open;
    decltype(&::sf_writef_short) sf_writef_short;
    decltype(&::sf_command) sf_command;
    decltype(&::sf_close) sf_close;
    decltype(&::sf_strerror) sf_strerror;
};

/// The library, opened on the first call (any thread); nullptr when it can't be, with
/// `error` (when given) saying which library is missing.
const SndfileLib* sndfile_lib(std::string* error = nullptr);
const SoxrLib* soxr_lib(std::string* error = nullptr);

/// False when no sound server of libpulse's protocol can answer this process: no
/// PULSE_SERVER and no default-server in a client.conf that names anything but unix sockets,
/// and none of those sockets (or of the default ones: the runtime directory's, the
/// system-wide one) takes a connection. A few file looks and connects, so opening libpulse,
/// and the libraries it brings, is left to runs where a server is in sight. `system_socket`
/// is where the system-wide server listens.
bool pulse_server_may_answer(const char* system_socket = "/var/run/pulse/native");

}  // namespace pc
