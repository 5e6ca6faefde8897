/*
 * Serves reads by position from a DOS handle, counting from where the handle stood at the first
 * length or read call. That base is fetched once and kept, and each read seeks from it. A failure
 * stores the DOS error code and gives -1.
 */
#include "platform/bytesource.h"

#include <algorithm>
#include <climits>

#include "platform/dos.h"

namespace pc {

DosFileSource::DosFileSource(int handle) : handle_(handle) {}

// The false is thrown away: callers write `failed(), -1` to record the error and return in one
// statement.
bool DosFileSource::failed() {
    error_ = dos::doserrno();
    return false;
}

int64_t DosFileSource::length() {
    const long file_len = dos::filelength(handle_);
    if (file_len < 0) return failed(), -1;
    if (base_ < 0) {
        base_ = dos::lseek(handle_, 0, dos::kSeekCur);
        if (base_ < 0) return failed(), -1;
    }
    // A 100-byte file with base 40 has length 60; a base at or past the end gives 0.
    return file_len > base_ ? file_len - base_ : 0;
}

int64_t DosFileSource::read(uint64_t pos, void* out, size_t n) {
    if (base_ < 0) {
        base_ = dos::lseek(handle_, 0, dos::kSeekCur);
        if (base_ < 0) return failed(), -1;
    }
    // Compared by subtraction, so that the sum on the next line can't overflow a long.
    if (pos > static_cast<uint64_t>(LONG_MAX - base_)) return 0;  // past any file's end
    const long at = base_ + static_cast<long>(pos);
    // Always seek: someone else may have moved the handle since the last read.
    if (dos::lseek(handle_, at, dos::kSeekSet) != at) return failed(), -1;
    const int got = dos::read(handle_, out, static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)));
    if (got < 0) return failed(), -1;
    return got;
}

}  // namespace pc
