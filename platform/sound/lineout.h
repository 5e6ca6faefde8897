// The line-out: what a listener hears. Sources push 8-bit unsigned samples at their own rate;
// the line-out resamples each run to 44100 Hz 16-bit mono and hands it to the sink.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/hardware/sample_out.h"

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
    /// True once a file holds the most its format can count (failed() is then true too).
    virtual bool full() const { return false; }
    /// True when the sink may be written from a thread of the line-out's own until close (a
    /// file): the line-out then resamples there while the machine goes on.
    virtual bool written_apart() const { return false; }

    // ---- a live sink: a sound server, heard as it is written
    /// True when the sink is heard while it is written: it then paces its producer, which
    /// waits (wait_for_room) while the sink holds more than a short lead.
    virtual bool live() const { return false; }
    /// Nanoseconds of sound the sink takes now without exceeding its lead, once that is at
    /// least a piece, waiting up to `ns` for it; 0 when the wait ran out or a terminating
    /// signal came.
    virtual int64_t wait_for_room(int64_t ns) {
        (void)ns;
        return int64_t{1} << 40;
    }
    /// What the sink holds back for a whole piece goes out now (the sound stopped).
    virtual void flush() {}
    /// Monotonic nanoseconds at which what was written so far will have been heard.
    virtual int64_t heard_by_ns() const { return 0; }
    /// Forgets what was written and not yet heard.
    virtual void drop() {}
    /// Closes at once, without waiting for the sound (a terminating signal); instead of close.
    virtual void abandon() { close(); }
};

class Clock;
struct SoxrLib;

std::unique_ptr<Sink> make_null_sink();

/// Not thread-safe: one flow at a time may call it (the machine serialises its sources).
class LineOut : public SampleOut {
public:
    static constexpr int kRateHz = 44100;
    /// Samples are resampled in blocks of this size, whatever the pushes look like, so that
    /// the resampler sees the same calls (and gives the same bytes) for the same stream.
    static constexpr size_t kBlockSamples = 128;

    /// `resampler` is libsoxr, opened by the host; it may be null when the sink discards.
    LineOut(std::unique_ptr<Sink> sink, const SoxrLib* resampler);
    ~LineOut();
    LineOut(const LineOut&) = delete;
    LineOut& operator=(const LineOut&) = delete;

    /// One sample at `rate_hz`. A change of rate ends the run before it.
    void push(uint8_t sample, double rate_hz) override;
    void push(const uint8_t* samples, size_t n, double rate_hz) override;
    /// Ends the current run: what the resampler holds goes to the sink.
    void end_run();
    /// Ends the run and closes the sink; later pushes are dropped.
    void close();
    /// Closes at once (the run ends on a terminating signal): a live sink stops sounding, a
    /// file gets what the resampler holds and is finished.
    void abandon();

    // ---- on a live sink
    bool live() const { return live_; }
    Sink& sink() { return *sink_; }
    /// Pushes are timed on `clock` from here on, for sound_end.
    void set_clock(const Clock* clock);
    /// Machine time at which the sound pushed so far ends (with a clock set).
    uint64_t sound_end() const { return sound_end_; }
    /// On a live sink only: what the resampler holds goes out now (the sound stopped, and a
    /// listener must hear its end). A recording is never touched.
    void flush();
    /// On a live sink only: forgets what the resampler holds and what the sink has not
    /// sounded yet.
    void drop();

    /// Samples pushed so far (at their source rates), for tests and benchmarks.
    uint64_t samples_in() const { return samples_in_ + static_cast<uint64_t>(next_ - counted_); }
    /// True once the sink failed to take sound (a WAV file on a full disk).
    bool failed() const { return sink_->failed(); }
    /// True once the sink's file holds all its format can.
    bool full() const { return sink_->full(); }

private:
    /// Resamples what is pending; `last` also empties the resampler, ending the run.
    void resample(bool last);

    void timed(size_t n, double rate_hz);
    size_t pending() const { return static_cast<size_t>(next_ - pending_.data()); }
    /// What put() wrote is counted in samples_in_.
    void count() {
        samples_in_ += static_cast<uint64_t>(next_ - counted_);
        counted_ = next_;
    }
    /// Opens the block to put() at the run's rate, unless closed or every push is timed.
    void open_block();
    /// Nothing pending; the block reopened from its start.
    void reset_block();

    std::unique_ptr<Sink> sink_;
    bool discard_ = false;
    bool live_ = false;
    const Clock* clock_ = nullptr;
    uint64_t sound_end_ = 0;
    bool closed_ = false;
    double rate_hz_ = 0;
    uint64_t samples_in_ = 0;
    bool run_fed_ = false;  // the current run has reached the resampler
    // Samples of the current run not yet resampled: pending_ up to next_ (discarded ones are
    // not kept beyond a block). Those from counted_ on are not in samples_in_ yet.
    std::array<uint8_t, kBlockSamples> pending_;
    uint8_t* counted_ = nullptr;
    struct Block;
    struct Resampler;
    struct Recorder;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<Recorder> recorder_;  // the resampler's own thread, for a sink written apart
};

}  // namespace pc
