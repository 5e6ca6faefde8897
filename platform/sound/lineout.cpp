#include "platform/sound/lineout.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hardware/clock.h"
#include "platform/sound/soxr_lib.h"

namespace pc {
namespace {

// Output buffer per resampler call; the resampler keeps what does not fit for the next call.
constexpr size_t kOutFrames = 16384;

class NullSink : public Sink {
public:
    void write(const int16_t*, size_t) override {}
    bool discards() const override { return true; }
};

}  // namespace

std::unique_ptr<Sink> make_null_sink() {
    return std::make_unique<NullSink>();
}

// A block of samples for the resampler, as 16-bit values; `last` ends the run after it.
struct LineOut::Block {
    std::array<int16_t, kBlockSamples> samples;
    size_t n;
    double rate_hz;
    bool last;
};

// One libsoxr stream; kept across runs of the same rate (cleared), replaced on a new rate.
struct LineOut::Resampler {
    soxr_t soxr = nullptr;
    double rate_hz = 0;
    bool fed = false;  // holds samples of the current run
    std::vector<int16_t> out;
    const SoxrLib* lib;  // null when the sink discards: nothing is resampled then

    explicit Resampler(const SoxrLib* lib) : out(kOutFrames), lib(lib) {}
    ~Resampler() { reset(); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void reset() {
        if (soxr) lib->soxr_delete(soxr);
        soxr = nullptr;
        rate_hz = 0;
        fed = false;
    }

    /// A stream from `rate` to the line-out rate; false when libsoxr refuses the rate.
    bool start(double rate) {
        if (soxr && rate == rate_hz) return true;
        reset();
        // No dither: its noise would make the bytes depend on more than the pushes.
        soxr_io_spec_t io = lib->soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        // 16-bit precision is what the int16 output keeps; more would be rounded away.
        soxr_quality_spec_t quality = lib->soxr_quality_spec(SOXR_16_BITQ, 0);
        soxr_runtime_spec_t runtime = lib->soxr_runtime_spec(1);
        soxr_error_t err = nullptr;
        soxr = lib->soxr_create(rate, LineOut::kRateHz, 1, &err, &io, &quality, &runtime);
        if (err || !soxr) {
            if (soxr) lib->soxr_delete(soxr);
            soxr = nullptr;
            return false;
        }
        rate_hz = rate;
        return true;
    }

    /// Resamples `b` (nothing when it is empty and no run is to be ended) and hands all
    /// output to `sink`; a rate libsoxr can't take is dropped, not fatal.
    void take(const Block& b, Sink& sink) {
        if (b.n == 0 && !(b.last && fed)) return;
        if (!start(b.rate_hz)) return;
        process(b.samples.data(), b.n, b.last, sink);
    }

    /// Feeds `n` samples of `in` (or, with n == 0 and `flush`, the end of input) and hands
    /// all output to `sink`.
    void process(const int16_t* in, size_t n, bool flush, Sink& sink) {
        if (n > 0) fed = true;
        size_t used = 0;
        while (used < n) {
            size_t idone = 0;
            size_t odone = 0;
            if (lib->soxr_process(soxr, in + used, n - used, &idone, out.data(), out.size(),
                                  &odone) != nullptr) {
                return;
            }
            if (odone) sink.write(out.data(), odone);
            used += idone;
            if (idone == 0 && odone == 0) return;  // no progress: never spin
        }
        if (!flush) return;
        size_t odone = 0;
        do {
            if (lib->soxr_process(soxr, nullptr, 0, nullptr, out.data(), out.size(), &odone) !=
                nullptr) {
                return;
            }
            if (odone) sink.write(out.data(), odone);
        } while (odone > 0);
        // Ready for the next run at this rate, without designing the filter again.
        lib->soxr_clear(soxr);
        fed = false;
    }
};

// The resampler on a thread of its own: the machine hands it blocks in batches and goes on
// (the two threads meet a few hundred times in a run, not once a block). The resampler sees
// the calls it would see on the machine's thread, in the same order, so a recording is the
// same bytes. The thread blocks every signal, so that they all reach the machine's thread.
struct LineOut::Recorder {
    static constexpr size_t kBatchBlocks = 64;
    static constexpr size_t kBatchesQueued = 4;  // beyond that the machine waits for room

    Recorder(Resampler& r, Sink& sink) : resampler(r), sink(sink) {
        filling.reserve(kBatchBlocks);
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            thread = std::thread([this] { run(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ~Recorder() { finish(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /// The block the machine fills next; queued(last) once it is filled.
    Block& next() { return filling.emplace_back(); }
    void queued(bool last) {
        if (filling.size() < kBatchBlocks && !last) return;
        {
            std::unique_lock lock(mutex);
            room.wait(lock, [this] { return batches.size() < kBatchesQueued; });
            batches.push_back(std::move(filling));
        }
        work.notify_one();
        filling = {};
        filling.reserve(kBatchBlocks);
    }
    /// Waits until everything handed over is resampled and written (the run ended with a
    /// last block hands over what is filling); the thread ends.
    void finish() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        work.notify_one();
        thread.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return !batches.empty() || closing; });
            if (batches.empty()) return;
            std::vector<Block> batch = std::move(batches.front());
            batches.pop_front();
            lock.unlock();
            room.notify_one();
            for (const Block& b : batch) resampler.take(b, sink);
            lock.lock();
        }
    }

    Resampler& resampler;
    Sink& sink;
    std::vector<Block> filling;  // the machine's thread only
    std::mutex mutex;
    std::condition_variable work;  // a batch came, or the end
    std::condition_variable room;  // a batch was taken
    std::deque<std::vector<Block>> batches;
    bool closing = false;
    std::thread thread;
};

LineOut::LineOut(std::unique_ptr<Sink> sink, const SoxrLib* resampler)
    : sink_(sink ? std::move(sink) : make_null_sink()),
      discard_(sink_->discards()),
      live_(sink_->live()),
      resampler_(std::make_unique<Resampler>(resampler)) {
    if (!discard_ && !resampler) std::abort();  // a sink that hears it needs the resampler
    if (sink_->written_apart()) {
        try {
            recorder_ = std::make_unique<Recorder>(*resampler_, *sink_);
        } catch (const std::system_error&) {
            // no thread to be had: resampled on the machine's
        }
    }
    reset_block();
}

LineOut::~LineOut() {
    close();
}

void LineOut::open_block() {
    // A live sink on the real clock times every push (sound_end): no block for put() then.
    if (closed_ || clock_ || !(rate_hz_ > 0)) {
        end_ = next_;
        return;
    }
    block_rate_bits_ = std::bit_cast<uint64_t>(rate_hz_);
    // The block's last sample comes through push, which resamples the block at once.
    end_ = pending_.data() + kBlockSamples - 1;
}

void LineOut::reset_block() {
    next_ = counted_ = pending_.data();
    open_block();
}

void LineOut::set_clock(const Clock* clock) {
    count();
    clock_ = clock;
    open_block();
}

void LineOut::timed(size_t n, double rate_hz) {
    const uint64_t now = clock_->now();
    sound_end_ = std::max(sound_end_, now) + static_cast<uint64_t>(n * kPitInputHz / rate_hz);
}

// put() comes here for the last sample of a block, when the block is closed, or at another
// rate.
void LineOut::push(uint8_t sample, double rate_hz) {
    count();
    if (closed_ || !(rate_hz > 0)) return;
    if (rate_hz != rate_hz_) {
        end_run();
        rate_hz_ = rate_hz;
    }
    ++samples_in_;
    if (clock_) timed(1, rate_hz);
    if (discard_) {
        reset_block();  // a discarded block is only counted
        return;
    }
    *next_++ = sample;
    counted_ = next_;
    if (pending() == kBlockSamples)
        resample(false);
    else
        open_block();
}

void LineOut::push(const uint8_t* samples, size_t n, double rate_hz) {
    count();
    if (closed_ || !(rate_hz > 0) || n == 0) return;
    if (rate_hz != rate_hz_) {
        end_run();
        rate_hz_ = rate_hz;
    }
    samples_in_ += n;
    if (clock_) timed(n, rate_hz);
    if (discard_) {
        reset_block();
        return;
    }
    while (n > 0) {
        const size_t take = std::min(n, kBlockSamples - pending());
        std::copy(samples, samples + take, next_);
        next_ += take;
        counted_ = next_;
        samples += take;
        n -= take;
        if (pending() == kBlockSamples) resample(false);
    }
    open_block();
}

void LineOut::end_run() {
    if (closed_ || discard_) return;
    count();
    resample(true);
}

void LineOut::close() {
    if (closed_) return;
    end_run();
    count();
    closed_ = true;
    reset_block();
    recorder_.reset();  // all resampled and written
    resampler_.reset();
    sink_->close();
}

void LineOut::abandon() {
    if (!live_) {
        close();  // a file takes its last samples at once
        return;
    }
    if (closed_) return;
    count();
    closed_ = true;
    reset_block();
    resampler_.reset();
    sink_->abandon();
}

void LineOut::flush() {
    if (!live_ || closed_) return;
    count();
    resample(true);
    sink_->flush();
}

void LineOut::drop() {
    if (!live_ || closed_) return;
    count();
    reset_block();
    resampler_->reset();
    run_fed_ = false;
    sink_->drop();
}

void LineOut::resample(bool last) {
    const size_t n = pending();
    if (n == 0 && !(last && run_fed_)) return;
    run_fed_ = !last && (run_fed_ || n > 0);
    Block here;
    Block& b = recorder_ ? recorder_->next() : here;
    for (size_t i = 0; i < n; ++i) b.samples[i] = static_cast<int16_t>((pending_[i] - 128) * 256);
    b.n = n;
    b.rate_hz = rate_hz_;
    b.last = last;
    reset_block();
    if (recorder_)
        recorder_->queued(last);
    else
        resampler_->take(b, *sink_);
}

}  // namespace pc
