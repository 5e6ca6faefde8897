// Streams: a buffer over a handle, the text mode, and the C library's error flags.
#include "platform/dos/streams.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace pc {

/// A stream: the fast-path head plus its buffer. The buffer holds either input read from
/// file offset `base` (reading: [buf, read_end), next byte at `get`) or output due at
/// `base` (writing: [buf, put)). While idle the handle's position is `base`; while reading
/// it is `base` + (read_end - buf); while writing it is `base`.
struct Stream : dos::FILE {
    static constexpr size_t kBufferBytes = 64 * 1024;
    // One buffer serves both directions, so a stream is in one state at a time. A change of state
    // must be followed by set_windows, or the inline fast path would use the wrong window.
    enum class State { kIdle, kReading, kWriting };

    int handle = -1;
    bool can_read = false;
    bool can_write = false;
    bool text = false;
    bool append = false;
    std::unique_ptr<uint8_t[]> buf;
    long long base = 0;
    State state = State::kIdle;
    // End of the input in the buffer. In text mode get_end is held at get to keep the fast path
    // shut, so tests for unread input compare get with this instead.
    uint8_t* read_end = nullptr;
    // Sticky: fill reads no more while it is set, and a successful fseek clears it.
    bool eof = false;
    bool error = false;
    // Kept apart from error, which failed reads set too, so that fclose can report output lost
    // earlier.
    bool write_failed = false;
};

namespace {

Stream& stream_of(dos::FILE* f) {
    // The cast holds because attach makes each dos::FILE as the base of a Stream; a pointer from
    // elsewhere must not get here.
    return *static_cast<Stream*>(f);
}

}  // namespace

Streams::Streams(Handles& handles) : handles_(handles) {}

Streams::~Streams() {
    // The flush writes through the handles_ reference, so the Handles object must outlive this
    // one.
    flush_all();
}

void Streams::flush_all() {
    for (auto& s : streams_) flush(*s);
    streams_.clear();
}

// Without append the offset counts from 0, so the handle is expected at the start of its file. The
// vector holds unique_ptrs, so the returned pointer stays valid as the vector grows, until fclose
// or flush_all.
dos::FILE* Streams::attach(int h, bool can_read, bool can_write, bool text, bool append) {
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
        long end = handles_.lseek(h, 0, dos::kSeekEnd);
        s->base = end > 0 ? end : 0;
    }
    streams_.push_back(std::move(s));
    return streams_.back().get();
}

// Callers set the state and its pointers first. In text mode this must run again after get moves:
// a get_end left behind would differ from get and open the fast path.
void Streams::set_windows(Stream& s) {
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

// Counts raw file bytes, so carriage returns dropped in text mode are included. With base 65536
// and 10 bytes taken from the buffer it gives 65546, even though the handle already stands after
// the read-ahead.
long long Streams::position(const Stream& s) const {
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

// Leaves a writing stream idle whether or not the write succeeds; bytes the handle did not take
// are not kept for another try. In the other states it does nothing and returns 0.
int Streams::flush(Stream& s, size_t* written) {
    if (written) *written = 0;
    if (s.state != Stream::State::kWriting) return 0;
    size_t pending = size_t(s.put - s.buf.get());
    // The file may have grown since the last write, so the end is looked up for each flush, and
    // base follows it to keep position right.
    if (s.append) {
        long end = handles_.lseek(s.handle, 0, dos::kSeekEnd);
        if (end >= 0) s.base = end;
    }
    int n = pending ? handles_.write(s.handle, s.buf.get(), unsigned(pending)) : 0;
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

// Moves the handle back over input nobody has taken. If 100 of 65536 bytes read from offset 0 were
// used, the handle goes from 65536 to 100, where a following write must land.
void Streams::drop_read_buffer(Stream& s) {
    if (s.state != Stream::State::kReading) return;
    long long at = position(s);
    handles_.lseek(s.handle, long(at), dos::kSeekSet);
    s.base = at;
    s.state = Stream::State::kIdle;
    set_windows(s);
}

bool Streams::start_reading(Stream& s) {
    if (!s.can_read) {
        s.error = true;
        fail(kErrAccessDenied);
        return false;
    }
    if (s.state == Stream::State::kWriting && flush(s) < 0) return false;
    // The whole buffer counts as consumed, so callers come here only with get at read_end. Base
    // then equals the handle's position, as the idle state requires.
    if (s.state == Stream::State::kReading) {
        s.base += s.read_end - s.buf.get();
        s.state = Stream::State::kIdle;
        set_windows(s);
    }
    return true;
}

int Streams::fill(Stream& s) {
    if (!start_reading(s)) return -1;
    if (s.eof) return 0;
    int n = handles_.read(s.handle, s.buf.get(), unsigned(Stream::kBufferBytes));
    // Set even when the read gave nothing: the window is then empty and position still yields
    // base.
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

// In text mode the bytes A, CR, LF, 0x1A come out as A, LF, -1, and -1 again on later calls, since
// get stays on the 0x1A.
int Streams::getc_slow(dos::FILE* f) {
    if (!f) return -1;
    Stream& s = stream_of(f);
    for (;;) {
        if (s.state == Stream::State::kReading && s.get != s.read_end) {
            uint8_t c = *s.get;
            if (s.text && c == 0x1A) {  // Ctrl-Z ends a text file; it stays unread
                s.eof = true;
                set_windows(s);
                return -1;
            }
            ++s.get;
            // Carriage returns are dropped wherever they stand, not just before a line feed. The
            // windows are brought up to date by the next pass, on its return or in fill.
            if (s.text && c == '\r') continue;
            set_windows(s);
            return c;
        }
        if (fill(s) <= 0) return -1;
    }
}

int Streams::putc_slow(int c, dos::FILE* f) {
    if (!f) return -1;
    Stream& s = stream_of(f);
    if (!s.can_write) {
        s.error = true;
        return fail(kErrAccessDenied);
    }
    if (s.state == Stream::State::kReading) drop_read_buffer(s);
    // A successful flush leaves the stream idle, so the next test reopens the empty buffer for
    // this byte.
    if (s.state == Stream::State::kWriting && s.put == s.put_end && flush(s) < 0) return -1;
    if (s.state == Stream::State::kIdle) {
        s.state = Stream::State::kWriting;
        s.put = s.buf.get();
        set_windows(s);
    }
    *s.put++ = uint8_t(c);
    return uint8_t(c);
}

char* Streams::fgets(char* buf, int n, dos::FILE* f) {
    if (!buf || n <= 0 || !f) return nullptr;
    Stream& s = stream_of(f);
    // An error flag left from before must not turn a good partial line into nullptr; only an error
    // raised during this call does.
    bool failed_before = s.error;
    int i = 0, c = 0;
    while (i < n - 1) {
        c = s.get != s.get_end ? *s.get++ : getc_slow(f);
        if (c < 0) break;
        buf[i++] = char(c);
        if (c == '\n') break;
    }
    buf[i] = '\0';
    if (c < 0 && (i == 0 || (s.error && !failed_before))) return nullptr;
    return buf;
}

size_t Streams::fread(void* buf, size_t size, size_t count, dos::FILE* f) {
    if (!buf || !f || size == 0 || count == 0) return 0;
    Stream& s = stream_of(f);
    // When the product would overflow, the total is the largest multiple of size that fits in
    // size_t.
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
            int n = handles_.read(s.handle, out + done, want);
            if (n < 0) {
                s.error = true;
                break;
            }
            if (n == 0) {
                s.eof = true;
                break;
            }
            // The stream is idle here and the bytes bypass the buffer, so base is advanced by hand
            // to match the handle.
            s.base += n;
            done += size_t(n);
        } else if (fill(s) <= 0) {
            break;
        }
    }
    // Only whole items count: 10 bytes at size 4 return 2, though the position has moved past all
    // 10.
    return done / size;
}

size_t Streams::fwrite(const void* buf, size_t size, size_t count, dos::FILE* f) {
    if (!buf || !f || size == 0 || count == 0) return 0;
    Stream& s = stream_of(f);
    if (!s.can_write) {
        s.error = true;
        fail(kErrAccessDenied);
        return 0;
    }
    size_t total = count > SIZE_MAX / size ? SIZE_MAX / size * size : size * count;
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
        if (s.put == s.buf.get() && total - taken >= Stream::kBufferBytes) {
            // A whole buffer's worth or more goes straight to the file.
            if (s.append) {
                long end = handles_.lseek(s.handle, 0, dos::kSeekEnd);
                if (end >= 0) s.base = end;
            }
            unsigned want = unsigned(std::min<size_t>(total - taken, INT_MAX));
            int n = handles_.write(s.handle, in + taken, want);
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
            // With 60000 bytes buffered before the call, 5536 of its own fill the buffer. If the
            // flush writes only 62000, 2000 of them reached the file; if it writes all 65536, 5536
            // did.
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
    // Bytes still in the buffer count as written; if a later flush fails, the error flag and
    // fclose tell of it.
    return (on_disk + buffered) / size;
}

int Streams::fseek(dos::FILE* f, long offset, int whence) {
    if (!f) return -1;
    Stream& s = stream_of(f);
    // Taken before the flush, which in append mode moves base to the end of the file. It is also
    // the caller's position, not the handle's, which read-ahead has moved on.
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
            // Asked after the flush, so that output which was still buffered is part of the
            // length.
            from = handles_.filelength(s.handle);
            if (from < 0) return -1;
            break;
        default:
            return fail(kErrInvalidFunction);
    }
    long long target;
    if (__builtin_add_overflow(from, static_cast<long long>(offset), &target) || target < 0 ||
        target > LONG_MAX)
        return fail(kErrSeek);  // the stream stays where it was
    if (handles_.lseek(s.handle, long(target), dos::kSeekSet) < 0) return -1;
    // The state changes only once the handle has moved, so a failed seek keeps buffered input. The
    // error flag is not cleared.
    s.state = Stream::State::kIdle;
    s.base = target;
    s.eof = false;
    set_windows(s);
    return 0;
}

long Streams::ftell(dos::FILE* f) {
    if (!f) return fail(kErrInvalidHandle);
    return long(position(stream_of(f)));
}

int Streams::fflush(dos::FILE* f) {
    if (!f) {
        int r = 0;
        // Only streams with pending output are affected; input streams keep their read-ahead here.
        for (auto& s : streams_)
            if (flush(*s) < 0) r = -1;
        return r;
    }
    Stream& s = stream_of(f);
    // As the DOS C library does, flushing an input stream drops what it had read ahead.
    drop_read_buffer(s);
    return flush(s) < 0 ? -1 : 0;
}

int Streams::feof(dos::FILE* f) {
    return f && stream_of(f).eof ? 1 : 0;
}

int Streams::ferror(dos::FILE* f) {
    return f && stream_of(f).error ? 1 : 0;
}

int Streams::fileno(dos::FILE* f) {
    return f ? stream_of(f).handle : -1;
}

int Streams::fclose(dos::FILE* f, int* closed_handle) {
    *closed_handle = -1;
    // Compares addresses without following f, so a null or already closed pointer ends in an
    // error.
    auto it = std::find_if(streams_.begin(), streams_.end(),
                           [f](const std::unique_ptr<Stream>& s) { return s.get() == f; });
    if (!f || it == streams_.end()) return fail(kErrInvalidHandle);
    Stream& s = **it;
    // An earlier failed flush lost output too: the file is not what was written.
    int r = flush(s) < 0 || s.write_failed ? -1 : 0;
    // Asked before the close, after which the handle would no longer count as open.
    if (handles_.is_open(s.handle)) *closed_handle = s.handle;
    if (handles_.close(s.handle) != 0) r = -1;
    streams_.erase(it);
    return r;
}

}  // namespace pc
