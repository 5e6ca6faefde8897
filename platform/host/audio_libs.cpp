/*
 * Opens libsndfile and libsoxr at run time and judges whether a PulseAudio server could answer.
 * sndfile_lib and soxr_lib each fill a static table of function pointers through a Binder, once,
 * and hand it out only if all its functions were bound. pulse_server_may_answer takes its
 * candidates from PULSE_SERVER, else from the client.conf files, else from the default sockets,
 * and tries unix sockets with a real connect. An entry it can't check this way counts as a
 * possible server.
 */
#include "platform/host/audio_libs.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace pc {
namespace {

// Opens one library and binds its functions by name; the first failure is kept.
class Binder {
public:
    // RTLD_NOW resolves the library's own references here, so a missing dependency shows up as a
    // failed open and not at a later call. The handle is never closed: the bound pointers outlive
    // the Binder.
    explicit Binder(const char* lib) : lib_(lib), handle_(dlopen(lib, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) fail();
    }

    template <typename F>
    void operator()(F& fn, const char* name) {
        // After a failure the later binds do nothing, so why_ keeps naming the first one.
        if (!ok()) return;
        void* sym = dlsym(handle_, name);
        if (!sym) return fail();
        fn = reinterpret_cast<F>(sym);
    }

    bool ok() const { return handle_ && why_.empty(); }
    const std::string& why() const { return why_; }

private:
    void fail() {
        // dlerror may return null; the library's name then keeps why_ from staying empty, which
        // ok() would read as success.
        const char* e = dlerror();
        why_ = e ? e : lib_;
    }

    const char* lib_;
    void* handle_;
    std::string why_;
};

// A unix socket that takes a connection now. A full backlog still means a server.
bool socket_accepts(const std::string& path) {
    sockaddr_un addr{};
    // The path must leave room for a terminating zero, which the zeroed addr supplies since copy()
    // adds none: with Linux's 108-byte sun_path, 107 characters still fit.
    if (path.size() >= sizeof(addr.sun_path)) return true;  // libpulse's to judge
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    // Non-blocking, so a busy server can't hold up the start. errno is read here, before close()
    // could change it.
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
              errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return ok;
}

// A server list as PULSE_SERVER and default-server give it (blank-separated, each entry
// optionally "{machine-id}" first): only unix sockets are checked, the rest (tcp, host names)
// is libpulse's to try.
bool list_may_answer(std::string_view list) {
    constexpr std::string_view kBlanks = " \t\r\n";
    // For "{id}unix:/run/a tcp:box" the first entry is cut down to /run/a and connected to; if
    // that is refused, "tcp:box" is no path and gives true. An empty or blank list gives false.
    while (!list.empty()) {
        size_t start = list.find_first_not_of(kBlanks);
        if (start == std::string_view::npos) break;
        list.remove_prefix(start);
        std::string_view entry = list.substr(0, list.find_first_of(kBlanks));
        list.remove_prefix(entry.size());
        if (entry.front() == '{') {
            size_t close = entry.find('}');
            if (close == std::string_view::npos) return true;
            entry.remove_prefix(close + 1);
        }
        if (entry.starts_with("unix:"))
            entry.remove_prefix(5);
        else if (!entry.starts_with("/"))
            return true;
        if (socket_accepts(std::string(entry))) return true;
    }
    return false;
}

// The default-server lines of a client.conf (pulse-client.conf(5): ';' and '#' comment).
void read_default_servers(const std::string& path, std::vector<std::string>& out) {
    // Plain reads: iostreams would be a first use of their code at every start.
    std::string text;
    // A file that can't be opened leaves the text empty and so adds no servers.
    if (int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
        ::close(fd);
    }
    for (size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the text's size; `at` then goes one past it and
        // the loop stops.
        size_t end = std::min(text.size(), text.find('\n', at));
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Without a comment the position is clamped to the line's size, where erase removes
        // nothing; npos itself would throw.
        line.erase(std::min(line.size(), line.find_first_of(";#")));
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto trim = [](std::string_view v) {
            size_t b = v.find_first_not_of(" \t\r");
            if (b == std::string_view::npos) return std::string_view{};
            return v.substr(b, v.find_last_not_of(" \t\r") - b + 1);
        };
        std::string_view kv(line);
        // " default-server = /run/p ; x" adds "/run/p". An empty value is added too, and the
        // caller skips it.
        if (trim(kv.substr(0, eq)) == "default-server") out.emplace_back(trim(kv.substr(eq + 1)));
    }
}

// A variable set to nothing counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

struct Loaded {
    bool ok = false;
    std::string error;
};

}  // namespace

const SndfileLib* sndfile_lib(std::string* error) {
    static SndfileLib fns{};
    // A static's initializer runs once even with several threads calling, and a failure is kept as
    // well: later calls don't try again.
    static const Loaded loaded = [] {
        Binder bind("libsndfile.so.1");
        bind(fns.sf_open, "sf_open");
        bind(fns.sf_writef_short, "sf_writef_short");
        bind(fns.sf_command, "sf_command");
        bind(fns.sf_close, "sf_close");
        bind(fns.sf_strerror, "sf_strerror");
        if (bind.ok()) return Loaded{true, {}};
        return Loaded{false, "no WAV file library (libsndfile.so.1): " + bind.why()};
    }();
    // The message is given on each failing call, not just the first; on success `error` is left
    // untouched.
    if (!loaded.ok && error) *error = loaded.error;
    return loaded.ok ? &fns : nullptr;
}

const SoxrLib* soxr_lib(std::string* error) {
    static SoxrLib fns{};
    static const Loaded loaded = [] {
        Binder bind("libsoxr.so.0");
        bind(fns.soxr_io_spec, "soxr_io_spec");
        bind(fns.soxr_quality_spec, "soxr_quality_spec");
        bind(fns.soxr_runtime_spec, "soxr_runtime_spec");
        bind(fns.soxr_create, "soxr_create");
        bind(fns.soxr_process, "soxr_process");
        bind(fns.soxr_clear, "soxr_clear");
        bind(fns.soxr_delete, "soxr_delete");
        if (bind.ok()) return Loaded{true, {}};
        return Loaded{false, "no resampling library (libsoxr.so.0): " + bind.why()};
    }();
    // One missing function is enough for nullptr, so a caller never sees a table with gaps.
    if (!loaded.ok && error) *error = loaded.error;
    return loaded.ok ? &fns : nullptr;
}

bool pulse_server_may_answer(const char* system_socket) {
    // A PULSE_SERVER that isn't empty decides alone: neither the files nor the default sockets are
    // looked at after it.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server)
        return list_may_answer(server);

    // Every client.conf that libpulse may read.
    const std::string home = env_or("HOME", "");
    // Stays empty when neither XDG_CONFIG_HOME nor HOME is set; the per-user places below are then
    // skipped.
    const std::string config = env_or("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
    std::vector<std::string> servers;
    if (const char* conf = std::getenv("PULSE_CLIENTCONFIG"); conf && *conf) {
        read_default_servers(conf, servers);
    } else {
        read_default_servers("/etc/pulse/client.conf", servers);
        if (DIR* d = ::opendir("/etc/pulse/client.conf.d")) {
            while (const dirent* e = ::readdir(d)) {
                std::string_view name(e->d_name);
                if (name.ends_with(".conf"))
                    read_default_servers("/etc/pulse/client.conf.d/" + std::string(name), servers);
            }
            ::closedir(d);
        }
        if (!config.empty()) read_default_servers(config + "/pulse/client.conf", servers);
    }
    // libpulse reads one of them (the first that exists); any of them answering is enough
    // to let it try. A server named anywhere replaces the default sockets.
    bool named = false;
    for (const std::string& s : servers) {
        // An empty default-server names nothing, so it doesn't keep the default sockets from being
        // tried.
        if (s.empty()) continue;
        if (list_may_answer(s)) return true;
        named = true;
    }
    if (named) return false;

    // The default sockets: the runtime directory's, then the system-wide server's.
    std::string runtime = env_or("PULSE_RUNTIME_PATH", "");
    // PULSE_RUNTIME_PATH is the socket's directory itself, while XDG_RUNTIME_DIR needs "/pulse"
    // added.
    if (runtime.empty()) {
        if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
            runtime = std::string(xdg) + "/pulse";
    }
    if (!runtime.empty() && socket_accepts(runtime + "/native")) return true;
    if (runtime.empty() && !config.empty()) {
        // Without a runtime directory libpulse keeps its socket under
        // ~/.config/pulse/MACHINE-ID-runtime.
        if (DIR* d = ::opendir((config + "/pulse").c_str())) {
            // The result is carried out of the loop so that the directory is closed before
            // returning.
            bool found = false;
            while (const dirent* e = ::readdir(d)) {
                std::string_view name(e->d_name);
                if (name.ends_with("-runtime") &&
                    socket_accepts(config + "/pulse/" + std::string(name) + "/native")) {
                    found = true;
                    break;
                }
            }
            ::closedir(d);
            if (found) return true;
        }
    }
    return socket_accepts(system_socket);
}

}  // namespace pc
