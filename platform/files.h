// The DOS file services' host side: path mapping, the handle table and the streams.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "settings.h"

namespace dos {

/// The head of every stream: what a per-byte read or write needs without a call. Bytes
/// [get, get_end) are input ready to hand out, [put, put_end) is room for output. A window
/// is empty whenever the byte must go the slow way (text-mode input, a switch between
/// reading and writing, a buffer to refill or flush), so these two lines are the whole
/// fast path:
///
///   c = f->get != f->get_end ? *f->get++ : detail::fgetc_slow(f);
///   c = f->put != f->put_end ? (*f->put++ = uint8_t(c)) : detail::fputc_slow(c, f);
struct FILE {
    uint8_t* get = nullptr;
    uint8_t* get_end = nullptr;
    uint8_t* put = nullptr;
    uint8_t* put_end = nullptr;
};

namespace detail {
/// fgetc once its window is empty: refills, or takes a text-mode byte.
int fgetc_slow(FILE* f);
/// fputc once its window is full or closed: flushes, or switches to writing.
int fputc_slow(int c, FILE* f);
}  // namespace detail

}  // namespace dos

namespace pc {

class Trace;

/// The host path of a DOS path. `drives` gives the host directory of each drive letter
/// (empty: the host root). A relative DOS path stays relative to the host's current
/// directory. Components that don't exist as written are matched without regard to case
/// (the first match in sorted order). ".." never climbs above a drive's directory. The empty
/// path maps to the empty host path, which never opens. Without `look_up_case` the path is
/// taken as written.
std::string map_dos_path(std::string_view dos_path, const std::array<std::string, 26>& drives,
                         bool look_up_case = true);

/// The open DOS handles and streams of one machine.
class FileTable {
public:
    FileTable(const Settings& settings, Trace& trace);
    ~FileTable();  ///< flushes and closes what the program left open (not traced)
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    /// Handles still open (a stream holds one).
    size_t open_count() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

/// DOS error codes that the file services report through dos::doserrno().
enum DosError : int {
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrInvalidAccess = 12,
    kErrNotSameDevice = 17,
    kErrNoMoreFiles = 18,
    kErrSeek = 25,
    kErrGeneralFailure = 31,
    kErrDiskFull = 39,
    kErrFileExists = 80,
};

struct Stream;

/// How an open treats the file: open it as it is, create or empty it, create it if missing
/// and keep what it holds, or create it where nothing is.
enum class Disposition { kOpenExisting, kCreateTruncate, kOpenOrCreate, kCreateNew };

/// The state behind the dos:: file functions. They check signals, call these and trace.
struct FileTable::Impl {
    /// A process's handle table holds 20 entries; 0 to 4 are the standard devices.
    static constexpr int kHandles = 20;
    static constexpr int kFirstHandle = 5;

    Impl(const Settings& settings, Trace& trace);
    ~Impl();

    Trace& trace;
    std::array<std::string, 26> drives;
    int doserrno = 0;

    std::string host_path(const char* dos_path) const;

    // ---- handles; each returns -1 on failure with doserrno set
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
    int commit(int handle);

    // ---- streams
    /// Wraps an open handle in a stream. nullptr (handle left open) when out of memory.
    dos::FILE* attach(int handle, bool can_read, bool can_write, bool text, bool append);
    /// Flushes and closes. `*handle` gets the handle that was closed, or -1.
    int fclose(dos::FILE* f, int* handle);
    int getc_slow(dos::FILE* f);
    int putc_slow(int c, dos::FILE* f);
    char* fgets(char* buf, int n, dos::FILE* f);
    size_t fread(void* buf, size_t size, size_t count, dos::FILE* f);
    size_t fwrite(const void* buf, size_t size, size_t count, dos::FILE* f);
    int fseek(dos::FILE* f, long offset, int whence);
    long ftell(dos::FILE* f);
    int fflush(dos::FILE* f);  ///< nullptr: every stream
    int feof(dos::FILE* f);
    int ferror(dos::FILE* f);
    int fileno(dos::FILE* f);

    bool is_open(int handle) const;
    size_t open_count() const;
    /// The teardown: flushes streams and closes handles without a trace.
    void close_all();

private:
    struct Handle {
        int fd = -1;
        bool can_read = false;
        bool can_write = false;
    };
    Handle* handle(int h);
    int fail(int code);
    int fail_errno(int err, const std::string& host);
    bool start_reading(Stream& s);
    int fill(Stream& s);
    int flush(Stream& s, size_t* written = nullptr);
    void drop_read_buffer(Stream& s);
    void set_windows(Stream& s);
    long long position(const Stream& s) const;

    std::array<Handle, kHandles> handles_;
    std::vector<std::unique_ptr<Stream>> streams_;
};

}  // namespace pc
