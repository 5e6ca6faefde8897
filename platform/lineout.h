// The line-out: what a listener hears. Sources push 8-bit unsigned samples at their own rate;
// the line-out resamples each run to 44100 Hz 16-bit mono and hands it to the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

/// Where the sound goes: 44100 Hz, signed 16-bit, mono.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const int16_t* frames, size_t n) = 0;
    /// Waits until what was written has been played, and closes. Called once.
    virtual void close() {}
    /// True when written sound is thrown away (no sink): the line-out then skips resampling.
    virtual bool discards() const { return false; }
    /// True once a write or the close failed (a full disk); the sink then drops what follows.
    virtual bool failed() const { return false; }
};

std::unique_ptr<Sink> make_null_sink();
/// A WAV file (overwritten), valid even when nothing is written. nullptr with `error` set
/// when it can't be created.
std::unique_ptr<Sink> make_wav_sink(const std::string& path, std::string* error);

/// Not thread-safe: one flow at a time may call it (the machine serialises its sources).
class LineOut {
public:
    static constexpr int kRateHz = 44100;

    explicit LineOut(std::unique_ptr<Sink> sink);
    ~LineOut();
    LineOut(const LineOut&) = delete;
    LineOut& operator=(const LineOut&) = delete;

    /// One sample at `rate_hz`. A change of rate ends the run before it.
    void push(uint8_t sample, double rate_hz);
    void push(const uint8_t* samples, size_t n, double rate_hz);
    /// Ends the current run: what the resampler holds goes to the sink.
    void end_run();
    /// Ends the run and closes the sink; later pushes are dropped.
    void close();

    /// Samples pushed so far (at their source rates), for tests and benchmarks.
    uint64_t samples_in() const { return samples_in_; }
    /// True once the sink failed to take sound (a WAV file on a full disk).
    bool failed() const { return sink_->failed(); }

private:
    /// Resamples what is pending; `last` also empties the resampler, ending the run.
    void drain(bool last);

    std::unique_ptr<Sink> sink_;
    bool discard_ = false;
    bool closed_ = false;
    double rate_hz_ = 0;
    uint64_t samples_in_ = 0;
    std::vector<uint8_t> pending_;  // samples of the current run not yet resampled
    struct Resampler;
    std::unique_ptr<Resampler> resampler_;
};

}  // namespace pc
