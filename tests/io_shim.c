// Preloaded into a program under test, to reach what it does with its files:
//   SHIM_FILE    the name (last path component) of the file whose reads are meddled with
//   SHIM_FROM    the offset from which its reads fail with EIO, as on a bad sector; a read
//                that starts before it delivers the bytes up to it
//   SHIM_SIGNAL  instead of failing, the first read there raises this signal and goes on
//   SHIM_LOG     a file that gets a line "fsync PATH" and "rename FROM TO" for each such call
//   SHIM_FULL    a directory whose file system is full: writes to a file under it fail with
//                ENOSPC, and statvfs there says no block is free
//   SHIM_NO_TMPFILE  open with O_TMPFILE fails with EOPNOTSUPP, as on a file system without it
//   SHIM_RENAME_SIGNAL  a rename raises this signal before it is done
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef int (*fsync_fn)(int);
typedef int (*rename_fn)(const char*, const char*);

static int fd_path(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return 1;
}

static int is_target(int fd) {
    const char* name = getenv("SHIM_FILE");
    char path[4096];
    if (!name || !*name || !fd_path(fd, path, sizeof path)) return 0;
    const char* base = strrchr(path, '/');
    return strcmp(base ? base + 1 : path, name) == 0;
}

static void log_line(const char* what, const char* a, const char* b) {
    const char* log = getenv("SHIM_LOG");
    if (!log || !*log) return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[8300];
    int n = snprintf(line, sizeof line, b ? "%s %s %s\n" : "%s %s\n", what, a, b);
    if (n > 0) {
        ssize_t w = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        (void)w;
    }
    close(fd);
}

// How much of a read of `len` bytes at `at` of the target file gets through; -1: it fails
// with EIO.
static ssize_t meddle(off_t at, size_t len) {
    static int raised;
    const char* from_text = getenv("SHIM_FROM");
    if (from_text) {
        off_t from = (off_t)strtoll(from_text, NULL, 10);
        const char* sig = getenv("SHIM_SIGNAL");
        if (at >= 0 && sig && *sig) {
            if (at + (off_t)len > from && !raised) {
                raised = 1;
                raise(atoi(sig));
            }
        } else if (at >= 0) {
            if (at >= from) {
                errno = EIO;
                return -1;
            }
            if ((off_t)len > from - at) len = (size_t)(from - at);
        }
    }
    return (ssize_t)len;
}

static ssize_t shim_read(int fd, void* buf, size_t len) {
    static read_fn real;
    if (!real) real = (read_fn)dlsym(RTLD_NEXT, "read");
    ssize_t n = is_target(fd) ? meddle(lseek(fd, 0, SEEK_CUR), len) : (ssize_t)len;
    if (n < 0) return -1;
    return real(fd, buf, (size_t)n);
}

static ssize_t shim_pread(int fd, void* buf, size_t len, off_t at) {
    static pread_fn real;
    if (!real) real = (pread_fn)dlsym(RTLD_NEXT, "pread64");
    ssize_t n = is_target(fd) ? meddle(at, len) : (ssize_t)len;
    if (n < 0) return -1;
    return real(fd, buf, (size_t)n, at);
}

ssize_t read(int fd, void* buf, size_t len) {
    return shim_read(fd, buf, len);
}

ssize_t __read_chk(int fd, void* buf, size_t len, size_t size) {
    (void)size;
    return shim_read(fd, buf, len);
}

ssize_t pread(int fd, void* buf, size_t len, off_t at) {
    return shim_pread(fd, buf, len, at);
}

ssize_t pread64(int fd, void* buf, size_t len, off_t at) {
    return shim_pread(fd, buf, len, at);
}

ssize_t __pread64_chk(int fd, void* buf, size_t len, off_t at, size_t size) {
    (void)size;
    return shim_pread(fd, buf, len, at);
}

int fsync(int fd) {
    static fsync_fn real;
    if (!real) real = (fsync_fn)dlsym(RTLD_NEXT, "fsync");
    char path[4096];
    if (fd_path(fd, path, sizeof path)) log_line("fsync", path, NULL);
    return real(fd);
}

int rename(const char* from, const char* to) {
    static rename_fn real;
    if (!real) real = (rename_fn)dlsym(RTLD_NEXT, "rename");
    const char* sig = getenv("SHIM_RENAME_SIGNAL");
    if (sig && *sig) raise(atoi(sig));
    int r = real(from, to);
    if (r == 0) log_line("rename", from, to);
    return r;
}

// ---- A full file system ------------------------------------------------------------------------

static int under_full(const char* path) {
    const char* dir = getenv("SHIM_FULL");
    size_t n = dir ? strlen(dir) : 0;
    return n > 0 && strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static int full_fd(int fd) {
    char path[4096];
    return getenv("SHIM_FULL") && fd_path(fd, path, sizeof path) && under_full(path);
}

#define FULL_OR(fd, call)   \
    do {                    \
        if (full_fd(fd)) {  \
            errno = ENOSPC; \
            return -1;      \
        }                   \
        return call;        \
    } while (0)

#define REAL(fn)                 \
    static __typeof__(&fn) real; \
    if (!real) real = (__typeof__(&fn))dlsym(RTLD_NEXT, #fn)

ssize_t write(int fd, const void* buf, size_t len) {
    REAL(write);
    FULL_OR(fd, real(fd, buf, len));
}

ssize_t pwrite(int fd, const void* buf, size_t len, off_t at) {
    REAL(pwrite);
    FULL_OR(fd, real(fd, buf, len, at));
}

ssize_t pwrite64(int fd, const void* buf, size_t len, off_t at) {
    REAL(pwrite64);
    FULL_OR(fd, real(fd, buf, len, at));
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
    REAL(writev);
    FULL_OR(fd, real(fd, iov, n));
}

ssize_t sendfile(int to, int from, off_t* at, size_t n) {
    REAL(sendfile);
    FULL_OR(to, real(to, from, at, n));
}

ssize_t sendfile64(int to, int from, off_t* at, size_t n) {
    REAL(sendfile64);
    FULL_OR(to, real(to, from, at, n));
}

ssize_t copy_file_range(int from, off_t* from_at, int to, off_t* to_at, size_t n, unsigned flags) {
    REAL(copy_file_range);
    FULL_OR(to, real(from, from_at, to, to_at, n, flags));
}

int fallocate(int fd, int mode, off_t at, off_t len) {
    REAL(fallocate);
    FULL_OR(fd, real(fd, mode, at, len));
}

static void no_room(struct statvfs* v) {
    v->f_bfree = v->f_bavail = 0;
}

int statvfs(const char* path, struct statvfs* v) {
    REAL(statvfs);
    int r = real(path, v);
    if (r == 0 && under_full(path)) no_room(v);
    return r;
}

int statvfs64(const char* path, struct statvfs64* v) {
    REAL(statvfs64);
    int r = real(path, v);
    if (r == 0 && under_full(path)) v->f_bfree = v->f_bavail = 0;
    return r;
}

int fstatvfs(int fd, struct statvfs* v) {
    REAL(fstatvfs);
    int r = real(fd, v);
    if (r == 0 && full_fd(fd)) no_room(v);
    return r;
}

// ---- No O_TMPFILE ----------------------------------------------------------------------------

static int shim_open(const char* name, const char* path, int flags, mode_t mode) {
    typedef int (*open_fn)(const char*, int, ...);
    open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
    const char* no = getenv("SHIM_NO_TMPFILE");
    if (no && *no && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return shim_open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return shim_open("open64", path, flags, mode);
}
