// The DOS handle table: handles 5 to 19 over host descriptors, the file calls that work by
// path (delete, rename, find-first), and the DOS error of the last failed call.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/dos.h"
#include "platform/dos/dospath.h"

namespace pc {

class HostFiles;
class Trace;

using DosError = dos::Error;

/// How an open treats the file: open it as it is, create or empty it, create it if missing
/// and keep what it holds, or create it where nothing is.
enum class Disposition { kOpenExisting, kCreateTruncate, kOpenOrCreate, kCreateNew };

/// The handles of one machine, on the host's files as `files` gives them. Every call that can
/// fail returns -1 with `doserrno` set; none traces (the dos:: calls do) and none throws.
class Handles {
public:
    /// A process's handle table holds 20 entries; 0 to 4 are the standard devices.
    static constexpr int kHandles = 20;
    static constexpr int kFirstHandle = 5;

    Handles(const Drives& drives, Trace& trace, HostFiles& files);
    ~Handles();  ///< closes what is still open, without a trace
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    /// Where the dos:: calls over these handles write their lines.
    Trace& trace() { return trace_; }
    /// The DOS error of the last call that failed.
    int doserrno() const { return doserrno_; }

    /// The host path of a DOS path (nullptr: the empty path).
    std::string host_path(const char* dos_path) const;

    /// `access` is dos::Access. `*created` tells whether a file was created or emptied.
    int open(const char* path, int access, Disposition how, bool* created);
    int close(int handle);
    int read(int handle, void* buf, unsigned len);
    int write(int handle, const void* buf, unsigned len);
    long lseek(int handle, long offset, int whence);
    long filelength(int handle);
    int unlink(const char* path);
    int rename(const char* from, const char* to);
    int findfirst(const char* path, dos::ffblk* blk, int attrib);
    /// What was written through the handle is on the disk when it returns.
    int commit(int handle);

    bool is_open(int handle) const;
    size_t open_count() const;
    /// Closes every handle without a trace (the power-off).
    void close_all();

    /// Records a DOS error: sets `doserrno`, returns -1.
    int fail(int code);

private:
    struct Handle {
        int fd = -1;
        bool can_read = false;
        bool can_write = false;
        // The file pointer of a plain file, kept here as DOS keeps it in the file's table
        // entry: a seek is no system call, a read or write a positioned one. -1: the host
        // keeps it (a device).
        long pos = -1;
    };
    Handle* handle(int h);
    /// Records the DOS error for a host errno; `host` tells a missing file from a missing path.
    int fail_errno(int err, const std::string& host);
    /// True when the directory `host` would be in exists.
    bool parent_exists(const std::string& host);

    Trace& trace_;
    HostFiles& files_;
    int doserrno_ = 0;
    Drives drives_;
    std::array<Handle, kHandles> handles_;
};

}  // namespace pc
