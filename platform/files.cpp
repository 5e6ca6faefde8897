// DOS files on the host file system: the path mapping, the handle table and the streams.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trace.h"

namespace pc {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Only A to Z change, whatever the locale, so a byte above 0x7F matches only itself when names are
// compared.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// An empty `dir` gives the bare name, which keeps relative paths relative, and a `dir` that ends
// in '/' gets no second one: "/" and "a" make "/a".
std::string join(const std::string& dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (!dir.empty() && dir.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as an
// entry.
bool exists_as_written(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without regard to case; the smallest one when
// several do, so the choice does not depend on the directory's order.
std::string find_without_case(const std::string& dir, std::string_view name) {
    // An empty `dir` is the start of a relative path, so the search runs in the current directory.
    // A directory that can't be opened gives the same empty answer as one without a match.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        // The assignment copies the name into `best`; `entry` only points into the dirent, which
        // the next readdir may overwrite.
        if (same_without_case(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    ::closedir(d);
    return best;
}

// "/x/a" gives "/x", "/a" gives "/" and "a" gives ".", so the result can always be passed to stat
// or open as a directory.
std::string parent_of(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

// stat follows links, so a symbolic link to a directory counts as a parent.
bool parent_exists(const std::string& host) {
    struct stat st;
    return ::stat(parent_of(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory's entries to the disk, so that a rename survives a crash. 0 or an errno.
int sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err == EINVAL ? 0 : err;  // a file system that has nothing to sync
}

}  // namespace

// Turns a DOS path into a host path in two steps: the text is split and its dots resolved without
// touching the disk, then case is matched against the disk if `look_up_case` is set. The result is
// empty only for an empty path. With drive C at "/c", "C:\A\..\..\B" gives "/c/B": the first ".."
// removes A and the second is dropped at the root.
std::string map_dos_path(std::string_view dos_path, const std::array<std::string, 26>& drives,
                         bool look_up_case) {
    // The path ends at the first NUL, even if the view is longer.
    std::string_view p = dos_path.substr(0, dos_path.find('\0'));
    if (p.empty()) return {};

    std::string root;
    bool rooted = false;
    char letter = ascii_lower(p[0]);
    if (p.size() >= 2 && p[1] == ':' && letter >= 'a' && letter <= 'z') {
        // "X:name" is taken from the drive's root too: the virtual PC keeps no current
        // directory per drive.
        root = drives[size_t(letter - 'a')];
        rooted = true;
        p.remove_prefix(2);
    } else if (is_separator(p[0])) {
        // A path that starts with a separator belongs to drive C, index 2 of the drive table.
        root = drives[2];
        rooted = true;
    }
    if (rooted) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (root.empty()) root.push_back('/');
    }

    // Components, with "." dropped and ".." resolved as DOS does: never above the root.
    std::vector<std::string_view> parts;
    while (!p.empty()) {
        size_t end = 0;
        while (end < p.size() && !is_separator(p[end])) ++end;
        std::string_view part = p.substr(0, end);
        // The separator goes with the component. Doubled or trailing separators therefore leave
        // empty components, which the next line drops.
        p.remove_prefix(end < p.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." removes the component before it only if that is a real name. In a relative
            // path leading ones pile up, so "..\..\B" stays "../../B"; in a rooted path they
            // vanish.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    std::string out = rooted ? root : std::string();
    // Most paths exist as written: one look at the whole path spares one per component.
    std::string direct = out;
    for (std::string_view part : parts) direct = join(direct, part);
    // Without `look_up_case` the path is returned with no look at the disk, and the caller finds
    // out whether it exists.
    if (!direct.empty() && (!look_up_case || exists_as_written(direct))) return direct;
    bool look_up = true;  // once a component is missing, nothing below it can exist
    for (std::string_view part : parts) {
        std::string candidate = join(out, part);
        // Case is matched one directory at a time, since each search needs the real name of the
        // directory above. If the host has "dir" but no "new.txt", then "DIR\new.txt" gives
        // "dir/new.txt": a missing name stays as the caller wrote it, which is what a create
        // needs.
        if (look_up && part != ".." && !exists_as_written(candidate)) {
            std::string found = find_without_case(out, part);
            if (found.empty())
                look_up = false;
            else
                candidate = join(out, found);
        }
        out = std::move(candidate);
    }
    // Paths such as "." or "A\.." leave no component at all; they mean the current directory.
    return out.empty() ? "." : out;
}

// ---- streams ---------------------------------------------------------------------------

/// A stream: the fast-path head plus its buffer. The buffer holds either input read from
/// file offset `base` (reading: [buf, read_end), next byte at `get`) or output due at
/// `base` (writing: [buf, put)). While idle the handle's position is `base`; while reading
/// it is `base` + (read_end - buf); while writing it is `base`.
struct Stream : dos::FILE {
    static constexpr size_t kBufferBytes = 64 * 1024;
    // While idle the buffer holds nothing of value and `base` alone is the position. A stream goes
    // from reading to writing or back only through idle, so the buffer never holds both kinds of
    // data.
    enum class State { kIdle, kReading, kWriting };

    // A number in the DOS handle table, not a host descriptor.
    int handle = -1;
    bool can_read = false;
    bool can_write = false;
    bool text = false;
    bool append = false;
    std::unique_ptr<uint8_t[]> buf;
    long long base = 0;
    State state = State::kIdle;
    // The true end of the input in `buf`. It is kept apart from `get_end`, which text mode holds
    // at `get` to shut the fast path.
    uint8_t* read_end = nullptr;
    // Set by a read that returns nothing or by Ctrl-Z in text mode, and cleared only by a
    // successful fseek. While it is set, fill doesn't ask the file again.
    bool eof = false;
    bool error = false;
    // Set when output was lost and never cleared, so that fclose can report the loss even if its
    // own flush succeeds.
    bool write_failed = false;
};

namespace {

// Valid only for pointers that attach returned, because the cast checks nothing.
Stream& stream_of(dos::FILE* f) {
    return *static_cast<Stream*>(f);
}

// Repeats a system call that a signal interrupted. Any other failure comes back with errno
// untouched for the caller to translate.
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

}  // namespace

FileTable::FileTable(const Settings& settings, Trace& trace)
    : impl_(std::make_unique<Impl>(settings, trace)) {}

FileTable::~FileTable() {
    impl_->close_all();
}

size_t FileTable::open_count() const {
    return impl_->open_count();
}

FileTable::Impl::Impl(const Settings& settings, Trace& t) : trace(t), drives(settings.drives) {}

FileTable::Impl::~Impl() = default;

// A null path becomes an empty host path, which the callers turn into a DOS error before any
// system call.
std::string FileTable::Impl::host_path(const char* dos_path) const {
    return dos_path ? map_dos_path(dos_path, drives) : std::string();
}

// Records the DOS error and gives -1, so a caller can return the result directly or ignore it when
// it has a short count to report.
int FileTable::Impl::fail(int code) {
    doserrno = code;
    return -1;
}

// Translates a host errno into a DOS error. `host` is the path involved, or empty for a call on an
// open handle. The errno comes in as an argument because calls made in between, parent_exists
// among them, can overwrite the global one.
int FileTable::Impl::fail_errno(int err, const std::string& host) {
    switch (err) {
        case ENOENT:
            // DOS tells a missing file from a missing directory where the host has one errno for
            // both, so the parent is looked at to choose.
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

// Null for a number out of range or a slot that isn't open. The handle calls begin with this
// check.
FileTable::Impl::Handle* FileTable::Impl::handle(int h) {
    return is_open(h) ? &handles_[size_t(h)] : nullptr;
}

bool FileTable::Impl::is_open(int h) const {
    return h >= kFirstHandle && h < kHandles && handles_[size_t(h)].fd >= 0;
}

size_t FileTable::Impl::open_count() const {
    return size_t(
        std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.fd >= 0; }));
}

void FileTable::Impl::close_all() {
    // The streams are flushed while their handles are still open, because flush writes through the
    // handle table. Only then are the descriptors closed.
    for (auto& s : streams_) flush(*s);
    streams_.clear();
    for (auto& h : handles_) {
        if (h.fd >= 0) ::close(h.fd);
        h = Handle{};
    }
}

// ---- handles ---------------------------------------------------------------------------

int FileTable::Impl::open(const char* path, int access, Disposition how, bool* created) {
    // Set at once, so every failure below leaves it false.
    if (created) *created = false;
    if (access != dos::kRead && access != dos::kWrite && access != dos::kReadWrite)
        return fail(kErrInvalidAccess);
    // The lowest free slot is taken, as DOS does. It is found before the host is touched, so a
    // full table can't leave a newly created file behind.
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
        host = map_dos_path(path, drives, false);
        if (!host.empty()) {
            fd = retry_eintr([&] { return ::open(host.c_str(), flags); });
            // Only "no such file" and "not a directory" can be cured by another spelling. Any
            // other failure is final, and `host` is kept for its translation.
            opened = fd >= 0 || (errno != ENOENT && errno != ENOTDIR);
        }
        // An empty `host` sends the path through the full mapping below, this time with the
        // look-up of case.
        if (!opened) host.clear();
    }
    if (host.empty()) host = host_path(path);
    if (host.empty()) return fail(kErrFileNotFound);

    if (opened) {
        // as written
    } else if (how == Disposition::kOpenExisting) {
        fd = retry_eintr([&] { return ::open(host.c_str(), flags); });
    } else {
        // O_EXCL makes the host tell whether this call created the file. If the name is already
        // there, the file is opened as it stands, except for kCreateNew, which must fail.
        fd = retry_eintr([&] { return ::open(host.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        if (fd >= 0)
            made = true;
        else if (errno == EEXIST && how != Disposition::kCreateNew)
            fd = retry_eintr([&] { return ::open(host.c_str(), flags); });
    }
    if (fd < 0) {
        // This case has its own DOS error; fail_errno would turn EEXIST into access denied.
        if (how == Disposition::kCreateNew && errno == EEXIST) return fail(kErrFileExists);
        return fail_errno(errno, host);
    }

    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // errno is saved first, because close may overwrite it.
        int err = errno;
        ::close(fd);
        return fail_errno(err, host);
    }
    bool regular = S_ISREG(st.st_mode);
    // Character devices (/dev/null, /dev/full) take output as DOS's NUL device does; they
    // are never read, and nothing else that is not a plain file is opened at all.
    bool device_out = S_ISCHR(st.st_mode) && access != dos::kRead;
    if (!regular && !device_out) {
        ::close(fd);
        return fail(kErrAccessDenied);
    }
    // The file is emptied only after fstat has shown it to be a plain one, which is why O_TRUNC is
    // not among the open flags.
    if (how == Disposition::kCreateTruncate && regular && !made) {
        if (::ftruncate(fd, 0) != 0) {
            int err = errno;
            ::close(fd);
            return fail_errno(err, host);
        }
        // An emptied file counts as created, so `created` becomes true for it too.
        made = true;
    }
    ::fcntl(fd, F_SETFL, 0);  // blocking again: O_NONBLOCK is the only status flag set

    // A device opened for reading and writing gets a handle that can only write.
    handles_[size_t(slot)] = Handle{fd, regular && access != dos::kWrite, access != dos::kRead};
    if (created) *created = made;
    return slot;
}

// The slot is free again whatever the host's close reports. A stream on the handle is not told;
// fclose checks for that case.
int FileTable::Impl::close(int h) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    int fd = hd->fd;
    *hd = Handle{};
    // Linux releases the descriptor even when close reports an error, so never retry.
    if (::close(fd) != 0 && errno != EINTR) return fail_errno(errno, {});
    return 0;
}

// Reads until `len` bytes are there, so a short count means the end of the file or an error, never
// just a slow read. An error after some data gives the count, with the DOS error recorded; -1
// means that nothing was read.
int FileTable::Impl::read(int h, void* buf, unsigned len) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    if (!hd->can_read) return fail(kErrAccessDenied);
    // The count is returned as an int, so larger requests are cut to INT_MAX.
    size_t want = std::min<size_t>(len, INT_MAX), got = 0;
    auto* out = static_cast<char*>(buf);
    while (got < want) {
        ssize_t n = ::read(hd->fd, out + got, want - got);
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
    return int(got);
}

int FileTable::Impl::write(int h, const void* buf, unsigned len) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    if (!hd->can_write) return fail(kErrAccessDenied);
    // A count of 0 would truncate the file in DOS; that surprise is not kept.
    size_t want = std::min<size_t>(len, INT_MAX), done = 0;
    const auto* in = static_cast<const char*>(buf);
    while (done < want) {
        ssize_t n = ::write(hd->fd, in + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // A full disk is a short count, as DOS reports it; other failures are -1
            // unless something was written.
            if (done == 0 && !disk_full(err)) return fail_errno(err, {});
            // Only records the DOS error; the caller still gets the count of bytes written.
            fail_errno(err, {});
            break;
        }
        // A write that takes nothing and reports no error would otherwise repeat for ever.
        if (n == 0) {
            fail(kErrDiskFull);
            break;
        }
        done += size_t(n);
    }
    return int(done);
}

// Works out the target itself and moves the handle only once it is known to be valid. In a file of
// 10 bytes, -20 from the end gives -10, which fails with kErrSeek and leaves the position alone. A
// target beyond the end is allowed.
long FileTable::Impl::lseek(int h, long offset, int whence) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    long from = 0;
    switch (whence) {
        case dos::kSeekSet:
            break;
        case dos::kSeekCur:
            from = ::lseek(hd->fd, 0, SEEK_CUR);
            break;
        case dos::kSeekEnd: {
            struct stat st;
            // The end comes from the file's size rather than from a host seek, which would already
            // have moved the handle.
            from = ::fstat(hd->fd, &st) == 0 ? long(st.st_size) : -1;
            break;
        }
        default:
            return fail(kErrInvalidFunction);
    }
    if (from < 0) return fail_errno(errno, {});
    long target;
    if (__builtin_add_overflow(from, offset, &target) || target < 0) return fail(kErrSeek);
    off_t r = ::lseek(hd->fd, target, SEEK_SET);
    if (r < 0) return fail_errno(errno, {});
    return long(r);
}

// The size as the host sees it. Output still in a stream's buffer is not in it, so fseek flushes
// before it asks.
long FileTable::Impl::filelength(int h) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    struct stat st;
    if (::fstat(hd->fd, &st) != 0) return fail_errno(errno, {});
    return long(st.st_size);
}

int FileTable::Impl::unlink(const char* path) {
    std::string host = host_path(path);
    if (host.empty()) return fail(kErrFileNotFound);
    struct stat st;
    // The host's unlink looks at the directory's permissions and not at the file's own, so the
    // type and the write bit have to be checked here first.
    if (::stat(host.c_str(), &st) != 0) return fail_errno(errno, host);
    // Only files are deleted, and DOS refuses to delete a read-only one.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return fail(kErrAccessDenied);
    if (::unlink(host.c_str()) != 0) return fail_errno(errno, host);
    return 0;
}

// Unlike the DOS call, this replaces an existing `to`, in one step of the host's rename. Both ends
// must be plain files.
int FileTable::Impl::rename(const char* from, const char* to) {
    std::string src = host_path(from), dst = host_path(to);
    if (src.empty() || dst.empty()) return fail(kErrFileNotFound);
    struct stat fs, ts;
    if (::stat(src.c_str(), &fs) != 0) return fail_errno(errno, src);
    if (!S_ISREG(fs.st_mode)) return fail(kErrAccessDenied);
    bool replace = ::stat(dst.c_str(), &ts) == 0;
    if (replace) {
        if (!S_ISREG(ts.st_mode)) return fail(kErrAccessDenied);
        // Both paths lead to the same file, so there is nothing to move, and its permissions must
        // not be touched.
        if (ts.st_dev == fs.st_dev && ts.st_ino == fs.st_ino) return 0;
        // The file takes the replaced one's permissions before it takes its name, so no
        // one sees `to` with other bits.
        if (::chmod(src.c_str(), ts.st_mode & 07777) != 0) return fail_errno(errno, src);
    }
    if (::rename(src.c_str(), dst.c_str()) != 0) {
        int err = errno;
        // The file keeps its old name, so it gets its old permissions back. The rename's errno was
        // saved first because chmod may change it.
        if (replace) ::chmod(src.c_str(), fs.st_mode & 07777);
        return fail_errno(err, dst);
    }
    // The directory synced: once it returns, a crash leaves the new name. A failure here is
    // reported although the rename stands.
    std::string to_dir = parent_of(dst), from_dir = parent_of(src);
    int err = sync_directory(to_dir);
    // A move between directories changes both, so the old one is synced as well, after the new
    // one.
    if (!err && from_dir != to_dir) err = sync_directory(from_dir);
    if (err) return fail_errno(err, {});
    return 0;
}

int FileTable::Impl::commit(int h) {
    Handle* hd = handle(h);
    if (!hd) return fail(kErrInvalidHandle);
    // What a stream still buffers is the program's to flush first, as in DOS.
    if (::fsync(hd->fd) != 0 && errno != EINVAL) return fail_errno(errno, {});  // EINVAL: a device
    return 0;
}

// Looks for the one entry that `path` names; no pattern is expanded here. The attributes come from
// the host's file type, then from an extended attribute if there is a valid one, then from the
// write permission, and only the final value is held against `attrib`.
int FileTable::Impl::findfirst(const char* path, dos::ffblk* blk, int attrib) {
    if (!blk) return fail(kErrInvalidFunction);
    std::string host = host_path(path);
    if (host.empty()) return fail(kErrNoMoreFiles);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        int err = errno;
        // A missing file in an existing directory is an empty search result, while a missing
        // directory is a path error.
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

    char value[16];
    // The last byte is kept for the terminator. An attribute that is missing, or too long for the
    // array, gives -1 and is ignored.
    ssize_t n = ::getxattr(host.c_str(), "user.dos.attrib", value, sizeof value - 1);
    if (n > 0) {
        value[n] = '\0';
        char* end = nullptr;
        errno = 0;
        unsigned long bits = std::strtoul(value, &end, 10);
        // Accepts a decimal number up to 255, with or without a newline after it. Anything else
        // leaves the attributes found so far.
        if (errno == 0 && end != value && (*end == '\0' || *end == '\n') && bits <= 0xFF) {
            constexpr uint8_t kFileBits =
                dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive;
            // The stored bits replace the default archive bit, so a stored 0 leaves a plain file
            // with none. The directory bit comes from the host alone and can't be set or cleared
            // this way.
            attr = uint8_t((attr & dos::kAttrDirectory) | (bits & kFileBits));
        }
    }
    // Added last, so a file the owner can't write is read-only whatever the stored bits say.
    if (!(st.st_mode & S_IWUSR)) attr |= dos::kAttrReadOnly;

    // As DOS searches: hidden, system and directory entries only when asked for.
    constexpr uint8_t kSpecial = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
    // What remains is a special bit that the file has and the caller didn't ask for. A directory
    // is passed over with `attrib` 0 and found with kAttrDirectory; read-only and archive never
    // hide an entry.
    if (attr & kSpecial & ~attrib) return fail(kErrNoMoreFiles);

    blk->ff_attrib = attr;
    // The field has 32 bits, so a file of 5 GiB reports 4294967295.
    blk->ff_fsize = uint32_t(std::min<unsigned long long>(st.st_size, UINT32_MAX));
    auto slash = host.rfind('/');
    // The name as the host spells it, which can differ in case from the one asked for. One too
    // long for the field is cut.
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    size_t len = std::min(name.size(), sizeof blk->ff_name - 1);
    std::memcpy(blk->ff_name, name.data(), len);
    blk->ff_name[len] = '\0';
    return 0;
}

// ---- streams ---------------------------------------------------------------------------

dos::FILE* FileTable::Impl::attach(int h, bool can_read, bool can_write, bool text, bool append) {
    // Puts a stream on the open handle `h`. The table owns the stream until fclose or close_all;
    // if there is no memory for the buffer the result is null and the handle stays open.
    auto s = std::make_unique<Stream>();
    s->buf.reset(new (std::nothrow) uint8_t[Stream::kBufferBytes]);
    if (!s->buf) {
        fail(kErrNotEnoughMemory);
        return nullptr;
    }
    s->handle = h;
    s->can_read = can_read;
    s->can_write = can_write;
    s->text = text;
    s->append = append;
    if (append) {
        long end = lseek(h, 0, dos::kSeekEnd);
        s->base = end > 0 ? end : 0;
    }
    streams_.push_back(std::move(s));
    return streams_.back().get();
}

// Sets the windows that the fast path may use without a call: [get, get_end) and [put, put_end).
// They must match the state, so this follows each change of it. At most one is open, and an empty
// one sends the caller to the slow routines.
void FileTable::Impl::set_windows(Stream& s) {
    switch (s.state) {
        case Stream::State::kReading:
            // Text-mode input goes byte by byte through the slow path, which drops the
            // carriage returns and stops at Ctrl-Z.
            s.get_end = s.text ? s.get : s.read_end;
            s.put = s.put_end = nullptr;
            break;
        case Stream::State::kWriting:
            s.put_end = s.buf.get() + Stream::kBufferBytes;
            s.get = s.get_end = nullptr;
            break;
        case Stream::State::kIdle:
            s.get = s.get_end = s.put = s.put_end = nullptr;
            break;
    }
}

// The offset of the next byte for the program, not that of the handle. With `base` 100 and 7 bytes
// taken from the buffer it is 107. In text mode dropped carriage returns count too.
long long FileTable::Impl::position(const Stream& s) const {
    switch (s.state) {
        case Stream::State::kReading:
            return s.base + (s.get - s.buf.get());
        case Stream::State::kWriting:
            return s.base + (s.put - s.buf.get());
        case Stream::State::kIdle:
            break;
    }
    return s.base;
}

// Writes out buffered output and leaves the stream idle; a stream that isn't writing is left
// alone. After a failure the bytes that didn't reach the file are dropped and both error flags are
// set. `written` tells fwrite how much got through.
int FileTable::Impl::flush(Stream& s, size_t* written) {
    if (written) *written = 0;
    if (s.state != Stream::State::kWriting) return 0;
    size_t pending = size_t(s.put - s.buf.get());
    // The end is looked up again for each flush, since the file may have grown through another
    // handle.
    if (s.append) {
        long end = lseek(s.handle, 0, dos::kSeekEnd);
        if (end >= 0) s.base = end;
    }
    int n = pending ? write(s.handle, s.buf.get(), unsigned(pending)) : 0;
    size_t done = n > 0 ? size_t(n) : 0;
    s.base += static_cast<long long>(done);
    s.state = Stream::State::kIdle;
    set_windows(s);
    if (written) *written = done;
    if (done < pending) {
        s.error = s.write_failed = true;
        return -1;
    }
    return 0;
}

// Reading ahead has left the handle beyond what the program has consumed. After 65536 bytes read
// from offset 0 and 10 taken, the handle goes back to 10, so that a following write lands where
// the program believes it is.
void FileTable::Impl::drop_read_buffer(Stream& s) {
    if (s.state != Stream::State::kReading) return;
    long long at = position(s);
    ::lseek(handles_[size_t(s.handle)].fd, off_t(at), SEEK_SET);
    s.base = at;
    s.state = Stream::State::kIdle;
    set_windows(s);
}

// Makes the stream idle and ready for the next read from the handle. Pending output is written
// first. Input in the buffer must be used up, because its whole length is added to `base`.
bool FileTable::Impl::start_reading(Stream& s) {
    if (!s.can_read) {
        s.error = true;
        fail(kErrAccessDenied);
        return false;
    }
    if (s.state == Stream::State::kWriting && flush(s) < 0) return false;
    if (s.state == Stream::State::kReading) {
        s.base += s.read_end - s.buf.get();
        s.state = Stream::State::kIdle;
        set_windows(s);
    }
    return true;
}

// Loads the next buffer: the number of bytes, 0 at the end of the file or -1 on an error. To be
// called only when the input in the buffer is used up.
int FileTable::Impl::fill(Stream& s) {
    if (!start_reading(s)) return -1;
    if (s.eof) return 0;
    int n = read(s.handle, s.buf.get(), unsigned(Stream::kBufferBytes));
    // The state is set even when nothing was read; the buffer is then empty and the position stays
    // at `base`.
    s.state = Stream::State::kReading;
    s.get = s.buf.get();
    s.read_end = s.get + (n > 0 ? n : 0);
    set_windows(s);
    if (n < 0) {
        s.error = true;
        return -1;
    }
    if (n == 0) s.eof = true;
    return n;
}

int FileTable::Impl::getc_slow(dos::FILE* f) {
    if (!f) return -1;
    Stream& s = stream_of(f);
    for (;;) {
        // Compares with `read_end` because in text mode `get_end` tells nothing about the bytes
        // left.
        if (s.state == Stream::State::kReading && s.get != s.read_end) {
            uint8_t c = *s.get;
            if (s.text && c == 0x1A) {  // Ctrl-Z ends a text file; it stays unread
                s.eof = true;
                // `get` may have passed carriage returns in this call, so the window has to be
                // closed again at its new place.
                set_windows(s);
                return -1;
            }
            ++s.get;
            // Every carriage return is dropped, not just one before a newline.
            if (s.text && c == '\r') continue;
            // For text this moves `get_end` along with `get`; left behind, it would differ from
            // `get` and the fast path would hand out raw bytes. For binary input it opens the rest
            // of the buffer to the fast path.
            set_windows(s);
            return c;
        }
        if (fill(s) <= 0) return -1;
    }
}

int FileTable::Impl::putc_slow(int c, dos::FILE* f) {
    if (!f) return -1;
    Stream& s = stream_of(f);
    if (!s.can_write) {
        s.error = true;
        return fail(kErrAccessDenied);
    }
    // Puts the handle back to the program's position before the buffer is used for output.
    if (s.state == Stream::State::kReading) drop_read_buffer(s);
    // A successful flush leaves the stream idle, so the next step starts an empty buffer at the
    // new `base`.
    if (s.state == Stream::State::kWriting && s.put == s.put_end && flush(s) < 0) return -1;
    if (s.state == Stream::State::kIdle) {
        s.state = Stream::State::kWriting;
        s.put = s.buf.get();
        set_windows(s);
    }
    *s.put++ = uint8_t(c);
    // The result is 0 to 255, so a byte of 0xFF can't be taken for the error value -1.
    return uint8_t(c);
}

// Reads up to n - 1 characters and stops after a newline, which it keeps. With `n` 1 there is no
// room for any, and the result is an empty string, not null.
char* FileTable::Impl::fgets(char* buf, int n, dos::FILE* f) {
    if (!buf || n <= 0 || !f) return nullptr;
    Stream& s = stream_of(f);
    // The error flag stays set once raised, so its earlier value is needed to tell whether this
    // call failed.
    bool failed_before = s.error;
    int i = 0, c = 0;
    while (i < n - 1) {
        c = s.get != s.get_end ? *s.get++ : getc_slow(f);
        if (c < 0) break;
        buf[i++] = char(c);
        if (c == '\n') break;
    }
    buf[i] = '\0';
    // A last line without a newline is still returned, and the call after it gives null. A new
    // read error gives null even if some characters had arrived.
    if (c < 0 && (i == 0 || (s.error && !failed_before))) return nullptr;
    return buf;
}

size_t FileTable::Impl::fread(void* buf, size_t size, size_t count, dos::FILE* f) {
    if (!buf || !f || size == 0 || count == 0) return 0;
    Stream& s = stream_of(f);
    // If the product would overflow, the total becomes the largest multiple of `size` that fits.
    size_t total = count > SIZE_MAX / size ? SIZE_MAX / size * size : size * count;
    auto* out = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < total) {
        if (s.text) {
            int c = getc_slow(f);
            if (c < 0) break;
            out[done++] = uint8_t(c);
        } else if (s.state == Stream::State::kReading && s.get != s.read_end) {
            size_t n = std::min(total - done, size_t(s.read_end - s.get));
            std::memcpy(out + done, s.get, n);
            s.get += n;
            done += n;
        } else if (total - done >= Stream::kBufferBytes) {
            // A whole buffer's worth or more goes straight to the caller.
            if (!start_reading(s) || s.eof) break;
            unsigned want = unsigned(std::min<size_t>(total - done, INT_MAX));
            int n = read(s.handle, out + done, want);
            if (n < 0) {
                s.error = true;
                break;
            }
            if (n == 0) {
                s.eof = true;
                break;
            }
            // start_reading has left the stream idle, so moving `base` is enough to keep the
            // position right.
            s.base += n;
            done += size_t(n);
        } else if (fill(s) <= 0) {
            break;
        }
    }
    // Only whole items count. With 10 bytes left and a size of 4 the result is 2, although all 10
    // bytes were copied and consumed.
    return done / size;
}

size_t FileTable::Impl::fwrite(const void* buf, size_t size, size_t count, dos::FILE* f) {
    if (!buf || !f || size == 0 || count == 0) return 0;
    Stream& s = stream_of(f);
    if (!s.can_write) {
        s.error = true;
        fail(kErrAccessDenied);
        return 0;
    }
    size_t total = count > SIZE_MAX / size ? SIZE_MAX / size * size : size * count;
    // Comes before the buffer is used, as in putc_slow.
    if (s.state == Stream::State::kReading) drop_read_buffer(s);
    // Bytes of this call that reached the file, bytes of it still in the buffer, and bytes
    // buffered before the call (a flush writes those first).
    size_t on_disk = 0, buffered = 0, before = 0;
    if (s.state == Stream::State::kWriting) before = size_t(s.put - s.buf.get());
    const auto* in = static_cast<const uint8_t*>(buf);
    size_t taken = 0;
    while (taken < total) {
        if (s.state == Stream::State::kIdle) {
            s.state = Stream::State::kWriting;
            s.put = s.buf.get();
            set_windows(s);
        }
        size_t room = size_t(s.put_end - s.put);
        // Only with an empty buffer, or these bytes would reach the file ahead of older ones.
        if (s.put == s.buf.get() && total - taken >= Stream::kBufferBytes) {
            // A whole buffer's worth or more goes straight to the file.
            if (s.append) {
                long end = lseek(s.handle, 0, dos::kSeekEnd);
                if (end >= 0) s.base = end;
            }
            unsigned want = unsigned(std::min<size_t>(total - taken, INT_MAX));
            int n = write(s.handle, in + taken, want);
            size_t written = n > 0 ? size_t(n) : 0;
            s.base += static_cast<long long>(written);
            on_disk += written;
            taken += written;
            if (written < want) {
                s.error = s.write_failed = true;
                return on_disk / size;
            }
            continue;
        }
        if (room == 0) {
            size_t written = 0;
            int r = flush(s, &written);
            // Earlier bytes leave the buffer first and don't belong to this call. With 100
            // buffered before, a write of 65500 fills the buffer with 65436; the flush writes
            // 65536, of which 65436 count, and the last 64 are buffered next. Had only 60 been
            // written, none would count.
            on_disk += written > before ? written - before : 0;
            before = buffered = 0;
            if (r < 0) return on_disk / size;
            continue;
        }
        size_t n = std::min(room, total - taken);
        std::memcpy(s.put, in + taken, n);
        s.put += n;
        taken += n;
        buffered += n;
    }
    // Buffered bytes count as written. If they are lost later, fflush or fclose reports it.
    return (on_disk + buffered) / size;
}

int FileTable::Impl::fseek(dos::FILE* f, long offset, int whence) {
    if (!f) return -1;
    Stream& s = stream_of(f);
    // Taken before the flush, which in append mode can move `base` to a new end of the file.
    long long here = position(s);
    if (flush(s) < 0) return -1;
    long long from = 0;
    switch (whence) {
        case dos::kSeekSet:
            break;
        case dos::kSeekCur:
            from = here;
            break;
        case dos::kSeekEnd:
            // The flush above has put pending output into the file, so the size includes it.
            from = filelength(s.handle);
            if (from < 0) return -1;
            break;
        default:
            return fail(kErrInvalidFunction);
    }
    long long target;
    if (__builtin_add_overflow(from, static_cast<long long>(offset), &target) || target < 0 ||
        target > LONG_MAX)
        return fail(kErrSeek);  // the stream stays where it was
    if (lseek(s.handle, long(target), dos::kSeekSet) < 0) return -1;
    // Going idle discards input read ahead, which belongs to the old position. A seek clears the
    // end-of-file mark but not the error flag.
    s.state = Stream::State::kIdle;
    s.base = target;
    s.eof = false;
    set_windows(s);
    return 0;
}

long FileTable::Impl::ftell(dos::FILE* f) {
    if (!f) return fail(kErrInvalidHandle);
    return long(position(stream_of(f)));
}

int FileTable::Impl::fflush(dos::FILE* f) {
    // Without a stream all of them are flushed, going on after a failure so that one bad file
    // doesn't hold back the others. Input streams keep what they have read ahead.
    if (!f) {
        int r = 0;
        for (auto& s : streams_)
            if (flush(*s) < 0) r = -1;
        return r;
    }
    Stream& s = stream_of(f);
    // As the DOS C library does, flushing an input stream drops what it had read ahead.
    drop_read_buffer(s);
    return flush(s) < 0 ? -1 : 0;
}

int FileTable::Impl::feof(dos::FILE* f) {
    return f && stream_of(f).eof ? 1 : 0;
}

int FileTable::Impl::ferror(dos::FILE* f) {
    return f && stream_of(f).error ? 1 : 0;
}

int FileTable::Impl::fileno(dos::FILE* f) {
    return f ? stream_of(f).handle : -1;
}

int FileTable::Impl::fclose(dos::FILE* f, int* closed_handle) {
    *closed_handle = -1;
    // The pointer is only compared, never followed, so one that was already closed or is unknown
    // gives an error instead of a use of freed memory.
    auto it = std::find_if(streams_.begin(), streams_.end(),
                           [f](const std::unique_ptr<Stream>& s) { return s.get() == f; });
    if (!f || it == streams_.end()) return fail(kErrInvalidHandle);
    Stream& s = **it;
    // An earlier failed flush lost output too: the file is not what was written.
    int r = flush(s) < 0 || s.write_failed ? -1 : 0;
    // Noted before the close, which frees the slot. It stays -1 if the program had already closed
    // the handle under the stream, and the close below then makes the result -1.
    if (is_open(s.handle)) *closed_handle = s.handle;
    if (close(s.handle) != 0) r = -1;
    // The stream goes even after a failure, so `f` must not be used again whatever the result.
    streams_.erase(it);
    return r;
}

}  // namespace pc
