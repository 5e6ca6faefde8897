// The handle table on host descriptors, and the DOS errors of the host's failures.
#include "platform/dos/handles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos/host_files.h"

namespace pc {

using enum dos::Error;
namespace {

template <typename F>
auto retry_eintr(F f) {
    for (;;) {
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

bool disk_full(int err) {
    return err == ENOSPC || err == EFBIG || err == EDQUOT;
}

constexpr const char* kAttribName = "user.dos.attrib";

// The attribute byte a host file keeps in its extended attribute (decimal), or -1.
int parse_attrib(char* value, ssize_t n) {
    if (n <= 0) return -1;
    value[n] = '\0';
    char* end = nullptr;
    errno = 0;
    unsigned long bits = std::strtoul(value, &end, 10);
    if (errno != 0 || end == value || (*end != '\0' && *end != '\n') || bits > 0xFF) return -1;
    return int(bits);
}

int stored_attrib(HostFiles& files, const std::string& host) {
    char value[16];
    return parse_attrib(value, files.getxattr(host.c_str(), kAttribName, value, sizeof value - 1));
}

int stored_attrib(HostFiles& files, int fd) {
    char value[16];
    return parse_attrib(value, files.fgetxattr(fd, kAttribName, value, sizeof value - 1));
}

// Read-only as DOS has it: the attribute's bit, or a file its owner may not write. The DOS
// layer checks it itself, since the host lets root write anything.
bool read_only(const struct stat& st, int attrib) {
    return !(st.st_mode & S_IWUSR) || (attrib >= 0 && (attrib & dos::kAttrReadOnly));
}

// Where a chain of symbolic links from `path` ends (`path` itself when it is none): what a
// rename onto the link replaces, so that the link stays a link.
std::string link_target(HostFiles& files, std::string path) {
    for (int hops = 0; hops < 40 && !path.empty(); ++hops) {
        struct stat st;
        if (files.lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string to(size_t(st.st_size ? st.st_size : PATH_MAX), '\0');
        ssize_t n = files.readlink(path.c_str(), to.data(), to.size());
        if (n <= 0) break;
        to.resize(size_t(n));
        if (to[0] != '/') {
            auto slash = path.rfind('/');
            to = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + to;
        }
        path = to;
    }
    return path;
}

}  // namespace

Handles::Handles(const Drives& drives, Trace& t, HostFiles& files)
    : trace_(t), files_(files), drives_(drives) {}

Handles::~Handles() {
    close_all();
}

std::string Handles::host_path(const char* dos_path) const {
    return dos_path ? map_dos_path(dos_path, drives_, files_) : std::string();
}

bool Handles::parent_exists(const std::string& host) {
    struct stat st;
    return files_.stat(parent_of(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Handles::fail(int code) {
    doserrno_ = code;
    return -1;
}

int Handles::fail_errno(int err, const std::string& host) {
    switch (err) {
        case ENOENT:
            return fail(host.empty() || parent_exists(host) ? kErrFileNotFound : kErrPathNotFound);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return fail(kErrPathNotFound);
        case EMFILE:
        case ENFILE:
            return fail(kErrTooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
        case EEXIST:
        case EBUSY:
        case ENXIO:
        case ENODEV:
            return fail(kErrAccessDenied);
        case EBADF:
            return fail(kErrInvalidHandle);
        case ENOMEM:
            return fail(kErrNotEnoughMemory);
        case EXDEV:
            return fail(kErrNotSameDevice);
        case EINVAL:
            return fail(kErrInvalidFunction);
        default:
            return fail(disk_full(err) ? kErrDiskFull : kErrGeneralFailure);
    }
}

Handles::Handle* Handles::handle(int h) {
    return is_open(h) ? &handles_[size_t(h)] : nullptr;
}

bool Handles::is_open(int h) const {
    return h >= kFirstHandle && h < kHandles && handles_[size_t(h)].fd >= 0;
}

size_t Handles::open_count() const {
    return size_t(
        std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.fd >= 0; }));
}

// ---- handles ---------------------------------------------------------------------------

int Handles::open(const char* path, int access, Disposition how, bool* created) {
    if (created) *created = false;
    if (access != dos::kRead && access != dos::kWrite && access != dos::kReadWrite)
        return fail(kErrInvalidAccess);
    int slot = kFirstHandle;
    while (slot < kHandles && handles_[size_t(slot)].fd >= 0) ++slot;
    if (slot == kHandles) return fail(kErrTooManyOpenFiles);
    // Non-blocking, so that a FIFO can't hang the open before it is turned away.
    int flags = (access == dos::kRead    ? O_RDONLY
                 : access == dos::kWrite ? O_WRONLY
                                         : O_RDWR) |
                O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool made = false;
    int fd = -1;
    std::string host;
    bool opened = false;  // tried, with its answer in fd and errno
    if (how == Disposition::kOpenExisting && path) {
        // Most paths exist as written: the open itself finds that out, and only a path it
        // doesn't find is looked up without regard to case.
        host = map_dos_path(path, drives_, files_, false);
        if (!host.empty()) {
            fd = retry_eintr([&] { return files_.open(host.c_str(), flags, 0); });
            opened = fd >= 0 || (errno != ENOENT && errno != ENOTDIR);
        }
        if (!opened) host.clear();
    }
    if (host.empty()) host = host_path(path);
    if (host.empty()) return fail(kErrFileNotFound);

    if (opened) {
        // as written
    } else if (how == Disposition::kOpenExisting) {
        fd = retry_eintr([&] { return files_.open(host.c_str(), flags, 0); });
    } else {
        fd = retry_eintr([&] { return files_.open(host.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        if (fd >= 0)
            made = true;
        else if (errno == EEXIST && how != Disposition::kCreateNew)
            fd = retry_eintr([&] { return files_.open(host.c_str(), flags, 0); });
    }
    if (fd < 0) {
        if (how == Disposition::kCreateNew && errno == EEXIST) return fail(kErrFileExists);
        return fail_errno(errno, host);
    }

    struct stat st;
    if (files_.fstat(fd, &st) != 0) {
        int err = errno;
        files_.close(fd);
        return fail_errno(err, host);
    }
    bool regular = S_ISREG(st.st_mode);
    // Character devices (/dev/null, /dev/full) take output as DOS's NUL device does; they
    // are never read, and nothing else that is not a plain file is opened at all.
    bool device_out = S_ISCHR(st.st_mode) && access != dos::kRead;
    if ((!regular && !device_out) ||
        (regular && !made && access != dos::kRead && read_only(st, stored_attrib(files_, fd)))) {
        files_.close(fd);
        return fail(kErrAccessDenied);
    }
    if (how == Disposition::kCreateTruncate && regular && !made) {
        if (files_.truncate(fd) != 0) {
            int err = errno;
            files_.close(fd);
            return fail_errno(err, host);
        }
        made = true;
    }
    // Blocking again (O_NONBLOCK is the only status flag set); a plain file never blocks.
    if (!regular) files_.set_blocking(fd);

    handles_[size_t(slot)] =
        Handle{fd, regular && access != dos::kWrite, access != dos::kRead, regular ? 0 : -1};
    if (created) *created = made;
    return slot;
}

int Handles::close(int h) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    int fd = hd->fd;
    *hd = Handle{};
    // Linux releases the descriptor even when close reports an error, so never retry.
    if (files_.close(fd) != 0 && errno != EINTR) return fail_errno(errno, {});
    return 0;
}

int Handles::read(int h, void* buf, unsigned len) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    if (!hd->can_read) return fail(kErrAccessDenied);
    size_t want = std::min<size_t>(len, INT_MAX), got = 0;
    auto* out = static_cast<char*>(buf);
    while (got < want) {
        ssize_t n = files_.read(hd->fd, out + got, want - got,
                                hd->pos >= 0 ? off_t(hd->pos) + off_t(got) : off_t(-1));
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (got == 0) return fail_errno(err, {});
            fail_errno(err, {});
            break;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    if (hd->pos >= 0) hd->pos += long(got);
    return int(got);
}

int Handles::write(int h, const void* buf, unsigned len) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    if (!hd->can_write) return fail(kErrAccessDenied);
    // A count of 0 would truncate the file in DOS; that surprise is not kept.
    size_t want = std::min<size_t>(len, INT_MAX), done = 0;
    const auto* in = static_cast<const char*>(buf);
    while (done < want) {
        ssize_t n = files_.write(hd->fd, in + done, want - done,
                                 hd->pos >= 0 ? off_t(hd->pos) + off_t(done) : off_t(-1));
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // A full disk is a short count, as DOS reports it; other failures are -1
            // unless something was written.
            if (done == 0 && !disk_full(err)) return fail_errno(err, {});
            fail_errno(err, {});
            break;
        }
        if (n == 0) {
            fail(kErrDiskFull);
            break;
        }
        done += size_t(n);
    }
    if (hd->pos >= 0) hd->pos += long(done);
    return int(done);
}

long Handles::lseek(int h, long offset, int whence) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    long from = 0;
    switch (whence) {
        case dos::kSeekSet:
            break;
        case dos::kSeekCur:
            from = hd->pos >= 0 ? hd->pos : files_.seek(hd->fd, 0, SEEK_CUR);
            break;
        case dos::kSeekEnd: {
            struct stat st;
            from = files_.fstat(hd->fd, &st) == 0 ? long(st.st_size) : -1;
            break;
        }
        default:
            return fail(kErrInvalidFunction);
    }
    if (from < 0) return fail_errno(errno, {});
    long target;
    if (__builtin_add_overflow(from, offset, &target) || target < 0) return fail(kErrSeek);
    if (hd->pos >= 0) {
        hd->pos = target;
        return target;
    }
    off_t r = files_.seek(hd->fd, target, SEEK_SET);
    if (r < 0) return fail_errno(errno, {});
    return long(r);
}

long Handles::filelength(int h) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    struct stat st;
    if (files_.fstat(hd->fd, &st) != 0) return fail_errno(errno, {});
    return long(st.st_size);
}

int Handles::unlink(const char* path) {
    std::string host = host_path(path);
    if (host.empty()) return fail(kErrFileNotFound);
    struct stat st;
    if (files_.stat(host.c_str(), &st) != 0) return fail_errno(errno, host);
    // Only files are deleted, and DOS refuses to delete a read-only one.
    if (!S_ISREG(st.st_mode) || read_only(st, stored_attrib(files_, host)))
        return fail(kErrAccessDenied);
    if (files_.unlink(host.c_str()) != 0) return fail_errno(errno, host);
    return 0;
}

int Handles::rename(const char* from, const char* to) {
    std::string src = host_path(from), dst = link_target(files_, host_path(to));
    if (src.empty() || dst.empty()) return fail(kErrFileNotFound);
    struct stat fs, ts;
    if (files_.stat(src.c_str(), &fs) != 0) return fail_errno(errno, src);
    if (!S_ISREG(fs.st_mode) || read_only(fs, stored_attrib(files_, src)))
        return fail(kErrAccessDenied);
    bool replace = files_.stat(dst.c_str(), &ts) == 0;
    if (replace) {
        if (!S_ISREG(ts.st_mode) || read_only(ts, stored_attrib(files_, dst)))
            return fail(kErrAccessDenied);
        if (ts.st_dev == fs.st_dev && ts.st_ino == fs.st_ino) return 0;
        // The other names of a file with several would keep the old text: not replaced.
        if (ts.st_nlink > 1) return fail(kErrAccessDenied);
        // The file takes the replaced one's owner, group and permissions before it takes its
        // name, so no one sees `to` as anyone else's or with other bits (chown first: it
        // may clear the set-id bits).
        if ((ts.st_uid != fs.st_uid || ts.st_gid != fs.st_gid) &&
            files_.chown(src.c_str(), ts.st_uid, ts.st_gid) != 0)
            return fail_errno(errno, src);
        if (files_.chmod(src.c_str(), ts.st_mode & 07777) != 0) return fail_errno(errno, src);
    }
    if (files_.rename(src.c_str(), dst.c_str()) != 0) {
        int err = errno;
        if (replace) files_.chmod(src.c_str(), fs.st_mode & 07777);
        return fail_errno(err, dst);
    }
    // The directory synced: once it returns, a crash leaves the new name. A failure here is
    // reported although the rename stands.
    std::string to_dir = parent_of(dst), from_dir = parent_of(src);
    int err = files_.sync_directory(to_dir);
    if (!err && from_dir != to_dir) err = files_.sync_directory(from_dir);
    if (err) return fail_errno(err, {});
    return 0;
}

int Handles::commit(int h) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    // What a stream still buffers is the program's to flush first, as in DOS.
    if (files_.fsync(hd->fd) != 0 && errno != EINVAL)
        return fail_errno(errno, {});  // EINVAL: a device
    return 0;
}

int Handles::findfirst(const char* path, dos::ffblk* blk, int attrib) {
    if (!blk) return fail(kErrInvalidFunction);
    std::string host = host_path(path);
    if (host.empty()) return fail(kErrNoMoreFiles);
    struct stat st;
    if (files_.stat(host.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT && parent_exists(host)) return fail(kErrNoMoreFiles);
        return fail_errno(err, host);
    }
    uint8_t attr;
    if (S_ISDIR(st.st_mode))
        attr = dos::kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        attr = dos::kAttrArchive;
    else
        return fail(kErrNoMoreFiles);  // devices, FIFOs and sockets are not DOS files

    if (int bits = stored_attrib(files_, host); bits >= 0) {
        constexpr uint8_t kFileBits =
            dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive;
        attr = uint8_t((attr & dos::kAttrDirectory) | (bits & kFileBits));
    }
    if (!(st.st_mode & S_IWUSR)) attr |= dos::kAttrReadOnly;

    // As DOS searches: hidden, system and directory entries only when asked for.
    constexpr uint8_t kSpecial = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
    if (attr & kSpecial & ~attrib) return fail(kErrNoMoreFiles);

    blk->ff_attrib = attr;
    blk->ff_fsize = uint32_t(std::min<unsigned long long>(st.st_size, UINT32_MAX));
    auto slash = host.rfind('/');
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    size_t len = std::min(name.size(), sizeof blk->ff_name - 1);
    std::memcpy(blk->ff_name, name.data(), len);
    blk->ff_name[len] = '\0';
    return 0;
}

void Handles::close_all() {
    for (auto& h : handles_) {
        if (h.fd >= 0) files_.close(h.fd);
        h = Handle{};
    }
}

}  // namespace pc
