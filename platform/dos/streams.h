// DOS C library streams over the handle calls: 64 KiB buffers, text and binary modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos/handles.h"

namespace dos {

/// The head of every stream: what a per-byte read or write needs without a call. Bytes
/// [get, get_end) are input ready to hand out, [put, put_end) is room for output. A window
/// is empty whenever the byte must go the slow way (text-mode input, a switch between
/// reading and writing, a buffer to refill or flush), so these two lines are the whole
/// fast path:
///
///   c = f->get != f->get_end ? *f->get++ : streams.getc_slow(f);
///   c = f->put != f->put_end ? (*f->put++ = uint8_t(c)) : streams.putc_slow(c, f);
struct FILE {
    uint8_t* get = nullptr;
    uint8_t* get_end = nullptr;
    uint8_t* put = nullptr;
    uint8_t* put_end = nullptr;
};

}  // namespace dos

namespace pc {

struct Stream;

/// The open streams of one machine, each on a handle of `handles`. Failures are the C
/// library's (-1, nullptr, a short count, the stream's error flag), with the DOS error in
/// the handles' `doserrno`; nothing here traces or throws.
class Streams {
public:
    explicit Streams(Handles& handles);
    ~Streams();  ///< flushes what is still open (the handles stay open)
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    /// Wraps an open handle in a stream. nullptr (handle left open) when out of memory.
    dos::FILE* attach(int handle, bool can_read, bool can_write, bool text, bool append);
    /// Flushes and closes. `*handle` gets the handle that was closed, or -1.
    int fclose(dos::FILE* f, int* handle);
    /// fgetc once its window is empty: refills, or takes a text-mode byte.
    int getc_slow(dos::FILE* f);
    /// fputc once its window is full or closed: flushes, or switches to writing.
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

    /// The power-off: flushes every stream and forgets it, leaving its handle to be closed.
    void flush_all();

private:
    bool start_reading(Stream& s);
    int fill(Stream& s);
    int flush(Stream& s, size_t* written = nullptr);
    void drop_read_buffer(Stream& s);
    void set_windows(Stream& s);
    long long position(const Stream& s) const;
    int fail(int code) { return handles_.fail(code); }

    Handles& handles_;
    std::vector<std::unique_ptr<Stream>> streams_;
};

}  // namespace pc
