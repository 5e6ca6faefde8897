#include "pulse_sink.h"

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_libs.h"
#include "machine.h"

namespace pc {
namespace {

// libpulse is opened only when a run asks for a sound server: it brings a dozen libraries
// with it (D-Bus, X11...) that would slow every other start.
struct PulseApi {
    decltype(&pa_simple_new) simple_new = nullptr;
    decltype(&pa_simple_write) simple_write = nullptr;
    decltype(&pa_simple_drain) simple_drain = nullptr;
    decltype(&pa_simple_free) simple_free = nullptr;
    decltype(&pa_simple_flush) simple_flush = nullptr;
    decltype(&pa_strerror) strerror = nullptr;

    static const PulseApi* get() {
        static const PulseApi api = [] {
            PulseApi a;
            void* lib = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!lib) return a;
            a.simple_new = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(lib, "pa_simple_new"));
            a.simple_write =
                reinterpret_cast<decltype(&pa_simple_write)>(dlsym(lib, "pa_simple_write"));
            a.simple_drain =
                reinterpret_cast<decltype(&pa_simple_drain)>(dlsym(lib, "pa_simple_drain"));
            a.simple_free =
                reinterpret_cast<decltype(&pa_simple_free)>(dlsym(lib, "pa_simple_free"));
            a.simple_flush =
                reinterpret_cast<decltype(&pa_simple_flush)>(dlsym(lib, "pa_simple_flush"));
            a.strerror = reinterpret_cast<decltype(&pa_strerror)>(dlsym(lib, "pa_strerror"));
            if (!a.simple_new || !a.simple_write || !a.simple_drain || !a.simple_free ||
                !a.simple_flush || !a.strerror)
                a.simple_new = nullptr;
            return a;
        }();
        return api.simple_new ? &api : nullptr;
    }
};

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr uint32_t kBytesPerMs = LineOut::kRateHz / 1000 * sizeof(int16_t);
// The writer hands the server pieces this big: each costs a wake-up of the writer and of the
// producer, and a drop leaves at most one behind.
constexpr int64_t kPieceMs = 20;
constexpr size_t kPieceFrames = LineOut::kRateHz * kPieceMs / 1000;
// The lead: how much sound may wait to be heard. The server holds kServerMs of it, this sink
// up to two pieces more (one being handed over, one ready), so a producer waits once it is
// 60 to 80 ms ahead of the listener. Short enough that a key silences the sound at once, long
// enough to ride out a late wake of this process.
constexpr int64_t kServerMs = 40;
constexpr size_t kQueueFrames = 2 * kPieceFrames;
// A write itself blocks only beyond this much (a driver handing over a whole clip): the
// machine's pace does the waiting, looking at the keyboard meanwhile.
constexpr size_t kBurstFrames = LineOut::kRateHz * 2;

// The server is written from a thread of its own, which blocks in the server's write while
// the server holds its part of the lead; the machine waits for room (wait_for_room) before
// its time passes. Waits end on a terminating signal, so a stalled server never holds a run.
class PulseSink : public Sink {
public:
    PulseSink(const PulseApi& api, pa_simple* stream)
        : api_(api), stream_(stream), writer_([this] { run(); }) {}
    ~PulseSink() override { close(); }

    void write(const int16_t* frames, size_t n) override {
        std::unique_lock lock(mutex_);
        while (n > 0 && !failed_ && !Machine::pending_signal.load(std::memory_order_relaxed)) {
            if (queue_.size() >= kBurstFrames) {
                room_.wait_for(lock, std::chrono::milliseconds(10));
                continue;
            }
            size_t take = std::min(n, kBurstFrames - queue_.size());
            queue_.insert(queue_.end(), frames, frames + take);
            frames += take;
            n -= take;
            // When it will have been heard: after what is queued here and what the server
            // holds, at most its part of the lead.
            const int64_t now = monotonic_ns();
            const int64_t held = frames_ns(queue_.size() + in_flight_) + kServerMs * 1000000;
            heard_by_ = std::min(std::max(heard_by_, now) + frames_ns(take), now + held);
            if (queue_.size() >= kPieceFrames) ready_.notify_one();
        }
    }

    void push_out() override {
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            push_out_ = true;
        }
        ready_.notify_one();
    }

    void close() override {
        if (!stop(false)) return;
        {
            // The writer plays out what is left; a signal meanwhile (the server may have
            // stalled) leaves it behind, as abandon does.
            std::unique_lock lock(mutex_);
            while (!done_) {
                if (Machine::pending_signal.load(std::memory_order_relaxed)) {
                    lock.unlock();
                    writer_.detach();
                    return;
                }
                room_.wait_for(lock, std::chrono::milliseconds(10));
            }
        }
        writer_.join();
        api_.simple_free(stream_);
    }

    void abandon() override {
        // The writer may be stuck in a stalled server: it is left behind, with the stream.
        if (stop(true)) writer_.detach();
    }

    bool failed() const override {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    bool live() const override { return true; }
    int64_t wait_for_room(int64_t ns) override {
        std::unique_lock lock(mutex_);
        const auto room = [&] { return failed_ || queue_.size() + in_flight_ + kPieceFrames <= kQueueFrames; };
        if (!(ns > 0 ? room_.wait_for(lock, std::chrono::nanoseconds(ns), room) : room())) return 0;
        const size_t held = failed_ ? 0 : queue_.size() + in_flight_;
        return frames_ns(kQueueFrames - held);
    }
    int64_t heard_by_ns() const override {
        std::lock_guard lock(mutex_);
        return heard_by_;
    }

    void drop() override {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
            push_out_ = false;
            heard_by_ = 0;
            if (failed_) return;
            // The piece being handed over lands after this flush: the writer flushes again.
            flush_again_ = in_flight_ > 0;
        }
        room_.notify_all();
        int error = 0;
        api_.simple_flush(stream_, &error);
    }

private:
    static int64_t frames_ns(size_t n) {
        return static_cast<int64_t>(n) * 1000000000 / LineOut::kRateHz;
    }

    /// false when already stopped.
    bool stop(bool abandoning) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return false;
            closing_ = true;
            abandoned_ = abandoning;
        }
        ready_.notify_one();
        return true;
    }

    void run() {
        std::vector<int16_t> block;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Whole pieces only, but for the end of a sound (push_out) and of the stream.
                ready_.wait(lock, [&] {
                    return queue_.size() >= kPieceFrames || (push_out_ && !queue_.empty()) ||
                           closing_;
                });
                if (abandoned_) return;
                if (queue_.empty()) break;
                size_t take = std::min(queue_.size(), kPieceFrames);
                if (take == queue_.size()) push_out_ = false;
                block.assign(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(take));
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(take));
                in_flight_ = take;
            }
            int error = 0;
            // A server that went away fails the write at once: the sound ends, nothing hangs.
            const bool ok = api_.simple_write(stream_, block.data(), block.size() * sizeof(int16_t),
                                              &error) >= 0;
            bool flush = false;
            {
                std::lock_guard lock(mutex_);
                in_flight_ = 0;
                if (!ok) {
                    failed_ = true;
                    queue_.clear();
                }
                flush = ok && flush_again_;
                flush_again_ = false;
            }
            room_.notify_all();
            if (!ok) break;
            if (flush) api_.simple_flush(stream_, &error);
        }
        int error = 0;
        if (!failed()) api_.simple_drain(stream_, &error);
        std::lock_guard lock(mutex_);
        done_ = true;
        room_.notify_all();
    }

    const PulseApi& api_;
    pa_simple* stream_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<int16_t> queue_;
    size_t in_flight_ = 0;  // frames the writer is handing the server
    bool flush_again_ = false;
    bool push_out_ = false;  // what is queued goes out though less than a piece
    int64_t heard_by_ = 0;
    bool closing_ = false;
    bool abandoned_ = false;
    bool done_ = false;  // the writer played out what it had
    bool failed_ = false;
    std::thread writer_;
};

// pa_simple_new waits for the server's answer; one that accepts and never answers would
// hold the run for half a minute. The connection is made on a thread of its own, given
// kConnectMs; a late one is freed by that thread.
constexpr int kConnectMs = 2000;

struct Connect {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool given_up = false;
    pa_simple* stream = nullptr;
    int code = 0;
};

}  // namespace

std::unique_ptr<Sink> make_pulse_sink(std::string* error) {
    // No server in sight: libpulse's libraries are not even opened (and none is spawned).
    if (!pulse_server_may_answer()) {
        *error = "no PulseAudio server: Connection refused";
        return nullptr;
    }
    const PulseApi* api = PulseApi::get();
    if (!api) {
        *error = "no PulseAudio client library (libpulse-simple.so.0)";
        return nullptr;
    }
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(LineOut::kRateHz), 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(kServerMs * kBytesPerMs);
    // Playing starts with the first piece: the producer runs ahead at once, so that is soon.
    attr.prebuf = static_cast<uint32_t>(kPieceMs * kBytesPerMs);
    // The server asks for sound in pieces this big: smaller ones cost a wake-up each.
    attr.minreq = static_cast<uint32_t>(kPieceMs * kBytesPerMs);
    attr.fragsize = static_cast<uint32_t>(-1);
    auto c = std::make_shared<Connect>();
    std::thread([api, spec, attr, c] {
        int code = 0;
        pa_simple* s = api->simple_new(nullptr, "clipvoice", PA_STREAM_PLAYBACK, nullptr,
                                       "line-out", &spec, nullptr, &attr, &code);
        std::lock_guard lock(c->mutex);
        if (c->given_up) {
            if (s) api->simple_free(s);
            return;
        }
        c->stream = s;
        c->code = code;
        c->done = true;
        c->done_cv.notify_one();
    }).detach();
    pa_simple* s = nullptr;
    {
        std::unique_lock lock(c->mutex);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
        while (!c->done && std::chrono::steady_clock::now() < until &&
               !Machine::pending_signal.load())
            c->done_cv.wait_for(lock, std::chrono::milliseconds(10));
        if (!c->done) {
            c->given_up = true;
            *error = "no PulseAudio server: it did not answer";
            return nullptr;
        }
        s = c->stream;
    }
    if (!s) {
        *error = std::string("no PulseAudio server: ") + api->strerror(c->code);
        return nullptr;
    }
    return std::make_unique<PulseSink>(*api, s);
}

}  // namespace pc
