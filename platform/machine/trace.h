// The trace: one text line for every interaction of the program with the machine.
//
// Lower-case hex for ports (4 digits), byte values (2 digits) and sample runs (2 digits a
// sample, no separators); decimal for lengths, rates, results, counts and handles; a DOS path
// always stands last, as the program gave it.
//
//   out 037a 04                  port write (port, value)
//   in 0379 78                   port read (port, value returned)
//   cli / sti                    interrupt flag cleared / set
//   setvect 08                   a vector changed
//   int 08                       a hardware interrupt delivered through that vector
//   digplay checkin 1            CheckIn and its result
//   digplay massage 3155 11050   MassageAudio: sndlen, frequency
//   digplay play 3155 11050 7f80...  DigPlay2: sndlen, frequency, samples
//   sb check 0220 4              sbc_check_card: I/O address tried, result
//   sb test int 5 5              sbc_test_int: interrupt line tried, result
//   sb test dma 1 1              sbc_test_dma: DMA channel tried, result
//   sb init 16 0                 ctvd_init: buffers, result
//   sb speaker 1                 ctvd_speaker
//   sb output 5 0                ctvd_output: handle, result
//   sb block 11111 7f80...       one sound block the driver played: rate, samples
//   sb silence 11111 500         a silence block: rate, length in samples
//   sb terminate                 ctvd_terminate
//   open 5 r PATH                DOS open: handle, access (r, w, rw), path
//   open - r PATH                an open that failed
//   create 6 PATH                DOS create: handle, path (create - PATH when it failed)
//   close 5                      DOS close: handle
//   delete 0 PATH                DOS delete: result (0 done, -1 failed), path
//   rename 0 PATH                DOS rename: result (0 done, -1 failed), the new path
//   find 0 PATH                  find-first: result (0 found, -1 none), path
//   alloc 0801 50016             a memory block: segment, size in bytes (alloc - 50016 when
//                                refused)
//   free 0801                    a memory block given back: segment
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace pc {

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    /// Appends to `path`. false when it can't be opened.
    bool open(const std::string& path);
    void close();

    /// Lines are written only while recording (from the start of main to its return).
    void set_recording(bool on) { recording_ = on && file_ != nullptr && !failed_; }
    bool on() const { return recording_; }
    /// A line could not be written (a full disk...): the trace is incomplete, and recording
    /// stopped there.
    bool failed() const { return failed_; }

    /// One line, printf-style, without the line end. Cheap to call when off: test on() first
    /// in hot paths.
    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /// A line that ends in a run of bytes as hex ("sb block 11111 " + "7f80...").
    void line_with_bytes(std::string_view head, const uint8_t* bytes, size_t n);
    /// Writes out what is buffered; false when the trace has failed.
    bool flush();

private:
    void check_written();

    std::FILE* file_ = nullptr;
    bool recording_ = false;
    bool failed_ = false;
    std::mutex mutex_;
};

}  // namespace pc
