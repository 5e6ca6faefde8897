/*
 * Appends text lines to a file through a 64 KiB buffer. After open, lines are dropped until
 * recording is turned on; a write error sets failed_ and stops recording until the next open. The
 * mutex keeps the pieces of one line together.
 */
#include "platform/machine/trace.h"

#include <cstdarg>

namespace pc {

Trace::~Trace() {
    close();
}

bool Trace::open(const std::string& path) {
    close();
    // Cleared after close, which may have set it for the previous file.
    failed_ = false;
    file_ = std::fopen(path.c_str(), "a");
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    return file_ != nullptr;
}

void Trace::close() {
    std::lock_guard lock(mutex_);
    recording_ = false;
    // fclose writes out the rest of the buffer, so a full disk may show only here.
    if (file_ && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
}

void Trace::line(const char* fmt, ...) {
    if (!recording_) return;
    std::lock_guard lock(mutex_);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(file_, fmt, args);
    va_end(args);
    std::fputc('\n', file_);
    check_written();
}

void Trace::line_with_bytes(std::string_view head, const uint8_t* bytes, size_t n) {
    if (!recording_) return;
    static const char digits[] = "0123456789abcdef";
    std::lock_guard lock(mutex_);
    std::fwrite(head.data(), 1, head.size(), file_);
    char buf[512];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        buf[used++] = digits[bytes[i] >> 4];
        buf[used++] = digits[bytes[i] & 15];
        // Two digits a byte keep used even, so it meets 512 exactly, after 256 bytes.
        if (used == sizeof buf) {
            std::fwrite(buf, 1, used, file_);
            used = 0;
        }
    }
    std::fwrite(buf, 1, used, file_);
    std::fputc('\n', file_);
    check_written();
}

bool Trace::flush() {
    std::lock_guard lock(mutex_);
    if (file_ && std::fflush(file_) != 0) failed_ = true;
    check_written();
    return !failed_;
}

// The buffer went out and failed: whatever follows would leave a hole in the trace.
void Trace::check_written() {
    if (!file_ || !std::ferror(file_)) return;
    failed_ = true;
    recording_ = false;
}

}  // namespace pc
