// What the DOS calls ask of the host's files: the few system calls the handle table and the
// path mapping make, each answering as the system call does (-1, or a negative count, with errno
// set). The host serves the real ones (host/posix_files.h); a test hands the handle table a fake
// that keeps files in memory and records every call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pc {

class HostFiles {
public:
    virtual ~HostFiles() = default;

    virtual int open(const char* path, int flags, mode_t mode) = 0;
    virtual int close(int fd) = 0;
    /// At `pos` (a positioned read), or, for a negative `pos`, at the descriptor's own.
    virtual ssize_t read(int fd, void* buf, size_t n, off_t pos) = 0;
    virtual ssize_t write(int fd, const void* buf, size_t n, off_t pos) = 0;
    virtual off_t seek(int fd, off_t offset, int whence) = 0;
    /// Empties the file.
    virtual int truncate(int fd) = 0;
    /// Clears O_NONBLOCK, the one status flag an open sets.
    virtual int set_blocking(int fd) = 0;
    virtual int fsync(int fd) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;

    virtual int stat(const char* path, struct stat* st) = 0;
    virtual int lstat(const char* path, struct stat* st) = 0;
    virtual ssize_t readlink(const char* path, char* buf, size_t n) = 0;
    /// The names in the directory `dir`, "." and ".." left out; false when it can't be read.
    virtual bool list(const std::string& dir, std::vector<std::string>* names) = 0;
    virtual int unlink(const char* path) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int chown(const char* path, uid_t uid, gid_t gid) = 0;
    virtual int chmod(const char* path, mode_t mode) = 0;
    /// The extended attribute `name` of a path or a descriptor, as getxattr gives it.
    virtual ssize_t getxattr(const char* path, const char* name, char* value, size_t n) = 0;
    virtual ssize_t fgetxattr(int fd, const char* name, char* value, size_t n) = 0;
    /// Syncs the directory `dir`, so that a rename in it survives a crash: 0, or the errno.
    virtual int sync_directory(const std::string& dir) = 0;
};

}  // namespace pc
