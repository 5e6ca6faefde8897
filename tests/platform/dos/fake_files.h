// Host files in memory for the DOS calls (pc::HostFiles), recording every call: a test sees
// which system calls a DOS call makes and can give the host's failures at will.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/host_files.h"

namespace test {

// Answers host file calls from two tables: a flat map from full path to file, and a map from
// descriptor to path and position. Tests fill the first directly, which is not recorded; the
// overrides then look a file up, change it in place and report as the system calls do, with -1 and
// errno. Each override records its call before checking anything, so refused calls are in the
// record too. Descriptors hold a path rather than a file, so what they reach depends on what is at
// that path when they are used.
class FakeFiles final : public pc::HostFiles {
public:
    // A directory is an entry too, told apart only by the type bits in `mode`; what it holds
    // follows from the other entries' paths.
    struct File {
        std::string bytes;
        mode_t mode = S_IFREG | 0644;
        std::string attrib;  // user.dos.attrib; empty: none
        ino_t ino = 0;
    };

    /// Every call, one line each: the call and its arguments ("read 3 4 @6").
    std::vector<std::string> calls;
    /// What a write may still add to the disk before it is full (ENOSPC).
    size_t room = SIZE_MAX;

    // Makes this one entry and no parents; open() can create a file only where the parent has its
    // own entry.
    void add_dir(const std::string& path) { add(path, File{{}, S_IFDIR | 0755, {}, 0}); }
    void add_file(const std::string& path, const std::string& bytes, mode_t perms = 0644) {
        add(path, File{bytes, S_IFREG | perms, {}, 0});
    }
    /// The file at `path`, or nullptr.
    const File* file(const std::string& path) const {
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : &it->second;
    }
    // The pointer stays good while other files come and go, until this entry is erased.
    File* file(const std::string& path) {
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : &it->second;
    }

    // Permission bits are not enforced: a 0444 file opens for writing here, so the code under test
    // must find out from fstat or the attribute that it is read-only.
    int open(const char* path, int flags, mode_t mode) override {
        const int acc = flags & O_ACCMODE;
        log("open " + std::string(path) +
            (acc == O_RDONLY   ? " r"
             : acc == O_WRONLY ? " w"
                               : " rw") +
            ((flags & O_CREAT) ? " creat" : "") + ((flags & O_EXCL) ? " excl" : ""));
        File* f = file(path);
        if (f && (flags & O_CREAT) && (flags & O_EXCL)) return fail(EEXIST);
        if (!f) {
            if (!(flags & O_CREAT)) return fail(ENOENT);
            if (!file(parent(path))) return fail(ENOENT);
            // Takes off group and other write as a umask of 022 would: 0666 becomes 0644.
            f = add(path, File{{}, mode_t(S_IFREG | (mode & 0777 & ~0022)), {}, 0});
        }
        if (S_ISDIR(f->mode) && acc != O_RDONLY) return fail(EISDIR);
        // Numbers start at 3 and are not reused after a close, so a test can foretell them.
        const int fd = next_fd_++;
        open_[fd] = Open{path, 0};
        return fd;
    }
    int close(int fd) override {
        log("close " + std::to_string(fd));
        return open_.erase(fd) ? 0 : fail(EBADF);
    }
    // A `pos` of 0 or more reads there and leaves the descriptor's own position alone, like pread;
    // a negative one reads at that position and moves it on.
    ssize_t read(int fd, void* buf, size_t n, off_t pos) override {
        log("read " + std::to_string(fd) + " " + std::to_string(n) + at(pos));
        File* f = opened(fd);
        if (!f) return fail(EBADF);
        off_t& own = open_[fd].pos;
        const off_t from = pos >= 0 ? pos : own;
        if (from >= off_t(f->bytes.size())) return 0;
        const size_t got = std::min(n, f->bytes.size() - size_t(from));
        std::memcpy(buf, f->bytes.data() + from, got);
        if (pos < 0) own += off_t(got);
        return ssize_t(got);
    }
    ssize_t write(int fd, const void* buf, size_t n, off_t pos) override {
        log("write " + std::to_string(fd) + " " + std::to_string(n) + at(pos));
        File* f = opened(fd);
        if (!f) return fail(EBADF);
        off_t& own = open_[fd].pos;
        const size_t from = size_t(pos >= 0 ? pos : own);
        // Only bytes past the present end use up room: 2 bytes written at 7 of a 10-byte file cost
        // nothing.
        const size_t grows = from + n > f->bytes.size() ? from + n - f->bytes.size() : 0;
        size_t put = n;
        if (grows > room) {
            if (room == 0) return fail(ENOSPC);
            // Writes what still fits. With room 4, 10 bytes at 0 of an empty file give 10 - (10 -
            // 4) = 4; the next try finds room 0 and fails with ENOSPC.
            put = n - (grows - room);
        }
        if (from + put > f->bytes.size()) {
            room -= from + put - f->bytes.size();
            // A gap between the old end and `from` is filled with zeros.
            f->bytes.resize(from + put);
        }
        std::memcpy(f->bytes.data() + from, buf, put);
        if (pos < 0) own += off_t(put);
        return ssize_t(put);
    }
    off_t seek(int fd, off_t offset, int whence) override {
        log("seek " + std::to_string(fd) + " " + std::to_string(offset) + " " +
            std::to_string(whence));
        File* f = opened(fd);
        if (!f) return fail(EBADF);
        off_t& own = open_[fd].pos;
        // Going past the end is allowed and does not lengthen the file; a later write does.
        own = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? own : off_t(f->bytes.size())) + offset;
        return own;
    }
    int truncate(int fd) override {
        log("truncate " + std::to_string(fd));
        File* f = opened(fd);
        if (!f) return fail(EBADF);
        f->bytes.clear();
        return 0;
    }
    int set_blocking(int fd) override {
        log("set_blocking " + std::to_string(fd));
        return 0;
    }
    int fsync(int fd) override {
        log("fsync " + std::to_string(fd));
        return opened(fd) ? 0 : fail(EBADF);
    }
    int fstat(int fd, struct stat* st) override {
        log("fstat " + std::to_string(fd));
        File* f = opened(fd);
        return f ? fill(*f, st) : fail(EBADF);
    }
    int stat(const char* path, struct stat* st) override {
        log("stat " + std::string(path));
        File* f = file(path);
        return f ? fill(*f, st) : fail(ENOENT);
    }
    int lstat(const char* path, struct stat* st) override {
        log("lstat " + std::string(path));
        File* f = file(path);
        return f ? fill(*f, st) : fail(ENOENT);
    }
    // There are no symbolic links here, and EINVAL is the system's answer for a path that is not
    // one.
    ssize_t readlink(const char* path, char*, size_t) override {
        log("readlink " + std::string(path));
        return fail(EINVAL);
    }
    bool list(const std::string& dir, std::vector<std::string>* names) override {
        log("list " + dir);
        const File* d = file(dir);
        if (!d || !S_ISDIR(d->mode)) return false;
        for (const auto& [path, f] : files_)
            if (path != dir && parent(path) == dir)
                names->push_back(path.substr(path.rfind('/') + 1));
        return true;
    }
    int unlink(const char* path) override {
        log("unlink " + std::string(path));
        return files_.erase(path) ? 0 : fail(ENOENT);
    }
    int rename(const char* from, const char* to) override {
        log("rename " + std::string(from) + " " + to);
        auto it = files_.find(from);
        if (it == files_.end()) return fail(ENOENT);
        // Copied out first, because the erase ends the life of what `it` points to. Mode,
        // attribute and inode number move along with the bytes.
        File moved = it->second;
        files_.erase(it);
        files_[to] = moved;
        return 0;
    }
    // Changes nothing: fill() reports the running user as the owner of every file.
    int chown(const char* path, uid_t uid, gid_t gid) override {
        log("chown " + std::string(path) + " " + std::to_string(uid) + " " + std::to_string(gid));
        return file(path) ? 0 : fail(ENOENT);
    }
    int chmod(const char* path, mode_t mode) override {
        // Enough for six octal digits, as in 100644, and the closing NUL.
        char octal[8];
        std::snprintf(octal, sizeof octal, "%o", unsigned(mode));
        log("chmod " + std::string(path) + " " + octal);
        File* f = file(path);
        if (!f) return fail(ENOENT);
        // The type bits stay, so a directory remains one whatever mode is given.
        f->mode = (f->mode & S_IFMT) | (mode & 07777);
        return 0;
    }
    // The attribute's name is not looked at; any name gets `attrib`.
    ssize_t getxattr(const char* path, const char*, char* value, size_t n) override {
        log("getxattr " + std::string(path));
        File* f = file(path);
        return f ? attrib(*f, value, n) : fail(ENOENT);
    }
    ssize_t fgetxattr(int fd, const char*, char* value, size_t n) override {
        log("fgetxattr " + std::to_string(fd));
        File* f = opened(fd);
        return f ? attrib(*f, value, n) : fail(EBADF);
    }
    // Returns the error number itself, not -1, and leaves errno alone.
    int sync_directory(const std::string& dir) override {
        log("sync " + dir);
        return file(dir) ? 0 : ENOENT;
    }

private:
    struct Open {
        std::string path;
        off_t pos;
    };

    // Each add takes a new inode number, even when it replaces the file at the same path.
    File* add(const std::string& path, File f) {
        f.ino = ++last_ino_;
        return &(files_[path] = f);
    }
    void log(std::string call) { calls.push_back(std::move(call)); }
    static int fail(int err) {
        errno = err;
        return -1;
    }
    // Marks positioned calls only: 4 gives " @4", a negative position gives nothing.
    static std::string at(off_t pos) { return pos >= 0 ? " @" + std::to_string(pos) : ""; }
    static std::string parent(const std::string& path) {
        const auto slash = path.rfind('/');
        // "/c" has its only slash at 0, where the cut would leave an empty string instead of "/".
        return slash == 0 ? "/" : path.substr(0, slash);
    }
    // Looks the path up afresh: after an unlink an open descriptor finds no file, and after a
    // rename onto its path it finds the new one.
    File* opened(int fd) {
        auto it = open_.find(fd);
        return it == open_.end() ? nullptr : file(it->second.path);
    }
    static int fill(const File& f, struct stat* st) {
        *st = {};
        st->st_mode = f.mode;
        st->st_size = off_t(f.bytes.size());
        st->st_ino = f.ino;
        st->st_nlink = 1;
        st->st_uid = ::getuid();
        st->st_gid = ::getgid();
        return 0;
    }
    static ssize_t attrib(const File& f, char* value, size_t n) {
        // An empty value stands for no attribute, which the system reports as ENODATA.
        if (f.attrib.empty()) return fail(ENODATA);
        // Cuts the value to the caller's buffer and adds no NUL; the returned count is its only
        // end.
        const size_t len = std::min(n, f.attrib.size());
        std::memcpy(value, f.attrib.data(), len);
        return ssize_t(len);
    }

    // Sorted by path, which also gives list() a fixed order.
    std::map<std::string, File> files_;
    std::map<int, Open> open_;
    int next_fd_ = 3;
    ino_t last_ino_ = 0;
};

}  // namespace test
