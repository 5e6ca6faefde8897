/*
 * Passes the file operations of the HostFiles interface to the system calls, through one shared
 * object that keeps no state. Most methods hand back the call's own result and leave errno for the
 * caller; list and sync_directory take several calls and report in their own way.
 */
#include "platform/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pc {
namespace {

class PosixFiles final : public HostFiles {
public:
    int open(const char* path, int flags, mode_t mode) override {
        return ::open(path, flags, mode);
    }
    int close(int fd) override { return ::close(fd); }
    ssize_t read(int fd, void* buf, size_t n, off_t pos) override {
        // A negative `pos` means the descriptor's own offset, which read then advances; pread
        // leaves that offset alone.
        return pos >= 0 ? ::pread(fd, buf, n, pos) : ::read(fd, buf, n);
    }
    ssize_t write(int fd, const void* buf, size_t n, off_t pos) override {
        return pos >= 0 ? ::pwrite(fd, buf, n, pos) : ::write(fd, buf, n);
    }
    off_t seek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
    // The offset stays where it was: a plain write after this lands there, with zeros before it,
    // unless the caller seeks first.
    int truncate(int fd) override { return ::ftruncate(fd, 0); }
    // Setting the flags to 0 clears O_NONBLOCK, but O_APPEND too.
    int set_blocking(int fd) override { return ::fcntl(fd, F_SETFL, 0); }
    int fsync(int fd) override { return ::fsync(fd); }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }

    int stat(const char* path, struct stat* st) override { return ::stat(path, st); }
    int lstat(const char* path, struct stat* st) override { return ::lstat(path, st); }
    ssize_t readlink(const char* path, char* buf, size_t n) override {
        return ::readlink(path, buf, n);
    }
    bool list(const std::string& dir, std::vector<std::string>* names) override {
        DIR* d = ::opendir(dir.c_str());
        // `names` is added to, not cleared, and a directory that can't be opened leaves it as it
        // was.
        if (!d) return false;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") names->emplace_back(name);
        }
        ::closedir(d);
        return true;
    }
    int unlink(const char* path) override { return ::unlink(path); }
    int rename(const char* from, const char* to) override { return ::rename(from, to); }
    int chown(const char* path, uid_t uid, gid_t gid) override { return ::chown(path, uid, gid); }
    int chmod(const char* path, mode_t mode) override { return ::chmod(path, mode); }
    ssize_t getxattr(const char* path, const char* name, char* value, size_t n) override {
        return ::getxattr(path, name, value, n);
    }
    ssize_t fgetxattr(int fd, const char* name, char* value, size_t n) override {
        return ::fgetxattr(fd, name, value, n);
    }
    int sync_directory(const std::string& dir) override {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Gives the error number itself, not -1 with errno set.
        if (fd < 0) return errno;
        // Saved before close(), which may change errno.
        int err = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return err == EINVAL ? 0 : err;  // a file system that has nothing to sync
    }
};

}  // namespace

HostFiles& posix_files() {
    static PosixFiles files;
    return files;
}

}  // namespace pc
