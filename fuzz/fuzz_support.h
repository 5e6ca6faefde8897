// What the fuzz targets share: a scratch directory and a quiet virtual PC inside it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/dos/files.h"
#include "platform/machine/machine.h"
#include "platform/machine/settings.h"
#include "platform/wiring/computer.h"

namespace fuzz {

/// Stops the run with a message: libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

/// A fresh directory for this process; left behind on purpose when a run stops, so that a
/// crash can be looked at, and removed by run.sh.
inline const std::string& scratch() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/clipvoice-fuzz-XXXXXX";
        if (!mkdtemp(templ.data())) fail("mkdtemp");
        return templ;
    }();
    return dir;
}

/// Writes `n` bytes to `path`, replacing what it held (the inode stays, so hard links see it).
inline void put_file(const std::string& path, const uint8_t* data, size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) fail("open for writing");
    for (size_t done = 0; done < n;) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) fail("write");
        done += static_cast<size_t>(w);
    }
    ::close(fd);
}

inline void put_file(const std::string& path, const std::string& bytes) {
    put_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

/// A powered-on machine made current, without sound or trace, every drive on the scratch
/// directory, the scratch directory the current one. Built once: inputs share it, which
/// also shows a file or block that one input leaves behind.
/// Kept reachable, so that the leak check at exit does not report it.
inline pc::ScopedMachine* g_scope = nullptr;

inline pc::Computer& machine() {
    static pc::Computer* m = [] {
        const std::string& dir = scratch();
        if (::chdir(dir.c_str()) != 0) fail("chdir");
        pc::Settings s;
        s.audio = pc::AudioKind::kNone;
        s.clock = pc::ClockKind::kVirtual;
        s.state_dir = dir + "/.state";
        for (auto& d : s.drives) d = dir;
        std::string error;
        if (!pc::prepare_state_dir(s.state_dir, &error)) fail(error.c_str());
        auto* machine = new pc::Computer(s, pc::Host{});  // no sound, no terminal
        g_scope = new pc::ScopedMachine(*machine);
        return machine;
    }();
    return *m;
}

/// Stdout takes the programs' messages; the fuzzer's own output is on stderr.
inline void quiet_stdout() {
    if (!std::freopen("/dev/null", "w", stdout)) fail("freopen");
}

}  // namespace fuzz
