#include "platform/host/pulse_sink.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/host/audio_libs.h"
#include "platform/host/host_clock.h"
#include "platform/machine/signals.h"

namespace pc {
namespace {

// libpulse is opened only when a run asks for a sound server: the libraries it brings with
// it are then not mapped by every other start.
struct PulseApi {
    // clang-format off
#define CLIPVOICE_PULSE_CALLS(X)                                                               \
    X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare)       \
    X(pa_mainloop_poll) X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_connect)        \
    X(pa_context_get_state) X(pa_context_errno) X(pa_context_disconnect) X(pa_context_unref)   \
    X(pa_stream_new) X(pa_stream_connect_playback) X(pa_stream_get_state)                      \
    X(pa_stream_writable_size) X(pa_stream_write) X(pa_stream_flush) X(pa_stream_drain)        \
    X(pa_stream_disconnect) X(pa_stream_unref) X(pa_operation_get_state) X(pa_operation_unref) \
    X(pa_strerror)
    // clang-format on
#define CLIPVOICE_PULSE_FIELD(f) decltype(&::f) f = nullptr;
    CLIPVOICE_PULSE_CALLS(CLIPVOICE_PULSE_FIELD)
    bool ok = false;

    static const PulseApi* get() {
        static const PulseApi api = [] {
            PulseApi a;
            Binder bind("libpulse.so.0");
#define CLIPVOICE_PULSE_LOAD(f) bind(a.f, #f);
            CLIPVOICE_PULSE_CALLS(CLIPVOICE_PULSE_LOAD)
            a.ok = bind.ok();
            return a;
        }();
        return api.ok ? &api : nullptr;
    }
};

constexpr uint32_t kBytesPerMs = LineOut::kRateHz / 1000 * sizeof(int16_t);
constexpr int64_t kMs = 1000000;
// The server is handed whole pieces this long (the first one starts the sound); a drop
// leaves at most one behind.
constexpr int64_t kPieceMs = 20;
constexpr size_t kPieceFrames = LineOut::kRateHz * kPieceMs / 1000;
// The lead: how much sound may wait to be heard. The server holds kServerMs of it, this sink
// up to two pieces more, so a producer waits once it is 100 to 120 ms ahead of the listener.
// A key drops what waits, so the lead is what rides out a late wake: the server asks for
// kAskMs at a time (a wake-up each) once it holds kServerMs - kAskMs.
constexpr int64_t kServerMs = 80;
constexpr int64_t kAskMs = 40;
constexpr size_t kQueueFrames = 2 * kPieceFrames;
// Asks come as regularly as the server's clock: after one met as it came, the next ones are
// slept up to. Every so many, one is met as it comes again, so that a server whose clock
// runs ahead of the host's is not answered later and later.
constexpr int kAsksBetweenMeetings = 8;
// A write itself blocks only beyond this much (a driver handing over a whole clip): the
// machine's pace does the waiting, looking at the keyboard meanwhile.
constexpr size_t kBurstFrames = LineOut::kRateHz * 2;
// A wait on the server looks for a terminating signal this often: a stalled server can't
// hold a run. A signal cuts a wait short itself; this is for one that came just before it.
constexpr int64_t kSignalUs = 50000;
// pa_context_connect waits for the server's answer; one that accepts and never answers is
// given up on after this long.
constexpr int64_t kConnectNs = 2000 * int64_t{1000000};

int64_t frames_ns(size_t n) {
    return static_cast<int64_t>(n) * 1000000000 / LineOut::kRateHz;
}

// The server is driven from the program's own flow, by a main loop of libpulse's run only
// while this sink waits or writes: no thread of its own, and a wake-up only when the server
// wants sound or the machine has some. The server's messages come more often than it asks
// for sound (a note for every block it is done with, besides its asks): a wait sleeps up to
// the next ask and takes them all then. What is written reaches the server only while the
// main loop runs, so it is run dry before every sleep.
class PulseSink : public Sink {
public:
    PulseSink(const PulseApi& api, pa_mainloop* loop, pa_context* context, pa_stream* stream)
        : api_(api), loop_(loop), context_(context), stream_(stream) {}
    ~PulseSink() override { close(); }

    void write(const int16_t* frames, size_t n) override {
        while (n > 0 && !failed_ && !signalled()) {
            if (queue_.size() >= kBurstFrames) {
                await(monotonic_ns() + kSignalUs * 1000);
                send(false);
                continue;
            }
            const size_t take = std::min(n, kBurstFrames - queue_.size());
            queue_.insert(queue_.end(), frames, frames + take);
            frames += take;
            n -= take;
            // When it will have been heard: after what is queued here and what the server
            // holds, at most its part of the lead.
            const int64_t now = monotonic_ns();
            const int64_t held = frames_ns(queue_.size()) + kServerMs * kMs;
            heard_by_ = std::min(std::max(heard_by_, now) + frames_ns(take), now + held);
            // A piece handed over goes out at once (the first one starts the sound).
            if (send(false)) iterate(0);
        }
    }

    void flush() override {
        // Beyond what the server asked for, too (it keeps it up to its maximum length):
        // nothing may wait here while the machine sleeps past the end of the sound.
        if (send(true, true)) iterate(0);
    }

    void close() override {
        if (!stream_) return;
        // What is left plays out; a signal meanwhile (the server may have stalled) leaves
        // it, as abandon does.
        send(true, true);
        if (!failed_ && !signalled()) {
            if (pa_operation* op = api_.pa_stream_drain(stream_, nullptr, nullptr)) {
                // The server answers once the sound has been played: asleep until then.
                while (!failed_ && !signalled() &&
                       api_.pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
                    const int64_t left = heard_by_ - monotonic_ns();
                    if (left > kMs) {
                        take_messages();  // what is written goes out before the sleep
                        host_clock().sleep_ns(std::min(left, kSignalUs * 1000));
                        take_messages();
                    } else {
                        iterate(kSignalUs);
                    }
                }
                api_.pa_operation_unref(op);
            }
        }
        free();
    }

    void abandon() override { free(); }

    bool failed() const override { return failed_; }
    bool live() const override { return true; }

    int64_t wait_for_room(int64_t ns) override {
        iterate(0);
        const int64_t until = ns > 0 ? monotonic_ns() + ns : 0;
        for (;;) {
            send(false);
            if (failed_ || !stream_) return frames_ns(kQueueFrames);
            if (queue_.size() + kPieceFrames <= kQueueFrames)
                return frames_ns(kQueueFrames - queue_.size());
            if (signalled() || until - monotonic_ns() <= 0) return 0;
            await(until);
        }
    }

    int64_t heard_by_ns() const override { return heard_by_; }

    void drop() override {
        queue_.clear();
        heard_by_ = 0;
        next_ask_ = 0;
        meet_ = true;
        if (failed_ || !stream_) return;
        if (pa_operation* op = api_.pa_stream_flush(stream_, nullptr, nullptr))
            api_.pa_operation_unref(op);
        iterate(0);  // the flush goes out now
    }

private:
    /// Hands the server what it has room for of the whole pieces queued (with `all`, of all
    /// that is queued; with `beyond`, whatever room it has); true when it handed over any.
    /// The server is kept full: what it has room for goes at once, though less than a piece.
    bool send(bool all, bool beyond = false) {
        bool sent = false;
        while (!failed_ && stream_ && !queue_.empty()) {
            if (api_.pa_stream_get_state(stream_) != PA_STREAM_READY) {
                fail();
                return false;
            }
            const size_t whole = queue_.size() / kPieceFrames * kPieceFrames;
            const size_t ready = all ? queue_.size() : whole;
            const size_t room =
                beyond ? queue_.size() : api_.pa_stream_writable_size(stream_) / sizeof(int16_t);
            const size_t take = std::min(ready, room);
            if (take == 0) return sent;
            piece_.assign(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(take));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(take));
            if (api_.pa_stream_write(stream_, piece_.data(), take * sizeof(int16_t), nullptr, 0,
                                     PA_SEEK_RELATIVE) < 0) {
                fail();
                return false;
            }
            sent = true;
        }
        return sent;
    }

    size_t asked() const {
        const size_t n = api_.pa_stream_writable_size(stream_);
        return n == static_cast<size_t>(-1) ? 0 : n;
    }

    /// Waits for the server to ask for sound, until `until` (monotonic ns) at most: asleep
    /// through its other messages up to just after its next ask is due, then all taken at
    /// once; on its messages when that is not known, or is to be checked.
    void await(int64_t until) {
        const int64_t now = monotonic_ns();
        if (!meet_ && next_ask_ > now) {
            // What was written reaches the server only as the main loop runs: all of it
            // before the sleep (an early ask may come in meanwhile).
            const size_t before = asked();
            take_messages();
            if (asked() <= before) {
                host_clock().sleep_ns(std::min({next_ask_ + kMs, until, now + kSignalUs * 1000}) -
                                      now);
                take_messages();
            }
            if (asked() > before) {
                // It asks for what it read since the last ask: the next comes as much later.
                next_ask_ += frames_ns((asked() - before) / sizeof(int16_t));
                meet_ = ++asks_slept_to_ % kAsksBetweenMeetings == 0;
            } else if (monotonic_ns() >= next_ask_) {
                meet_ = true;  // it is late: met as it comes
            }
            return;
        }
        if (until <= now) return;
        const size_t before = asked();
        iterate(std::min(until - now, kSignalUs * 1000) / 1000 + 1);
        if (!failed_ && stream_ && asked() > before) {
            next_ask_ = monotonic_ns() + frames_ns((asked() - before) / sizeof(int16_t));
            meet_ = false;
        }
    }

    /// What the server sent meanwhile, and what was written for it, all of it, without
    /// waiting.
    void take_messages() {
        for (int k = 0; k < 8 && iterate(0) > 0; ++k) {
        }
    }

    /// Runs the main loop once, waiting up to `us` for the server; how many sources it
    /// dispatched.
    int iterate(int64_t us) {
        if (!stream_ || failed_) return 0;
        int dispatched = 0;
        if (api_.pa_mainloop_prepare(loop_, static_cast<int>(std::min<int64_t>(us, 1000000))) < 0 ||
            api_.pa_mainloop_poll(loop_) < 0 ||
            (dispatched = api_.pa_mainloop_dispatch(loop_)) < 0) {
            fail();
            return 0;
        }
        // A server that went away fails the stream: the sound ends, nothing hangs.
        if (api_.pa_stream_get_state(stream_) != PA_STREAM_READY) fail();
        return dispatched;
    }

    void fail() {
        failed_ = true;
        queue_.clear();
    }

    void free() {
        if (!stream_) return;
        api_.pa_stream_disconnect(stream_);
        api_.pa_stream_unref(stream_);
        api_.pa_context_disconnect(context_);
        api_.pa_context_unref(context_);
        api_.pa_mainloop_free(loop_);
        stream_ = nullptr;
    }

    const PulseApi& api_;
    pa_mainloop* loop_;
    pa_context* context_;
    pa_stream* stream_;
    std::deque<int16_t> queue_;
    std::vector<int16_t> piece_;
    int64_t heard_by_ = 0;
    int64_t next_ask_ = 0;  // when it will ask next (0: not known)
    bool meet_ = true;      // the next ask is waited for on the server's messages
    int asks_slept_to_ = 0;
    bool failed_ = false;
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
        *error = "no PulseAudio client library (libpulse.so.0)";
        return nullptr;
    }
    pa_mainloop* loop = api->pa_mainloop_new();
    pa_context* context =
        loop ? api->pa_context_new(api->pa_mainloop_get_api(loop), "clipvoice") : nullptr;
    const auto give_up = [&](const std::string& why, pa_stream* stream) {
        *error = "no PulseAudio server: " + why;
        if (stream) api->pa_stream_unref(stream);
        if (context) {
            api->pa_context_disconnect(context);
            api->pa_context_unref(context);
        }
        if (loop) api->pa_mainloop_free(loop);
        return nullptr;
    };
    if (!context) return give_up("out of memory", nullptr);
    const auto why = [&] { return std::string(api->pa_strerror(api->pa_context_errno(context))); };
    if (api->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return give_up(why(), nullptr);
    // One that accepts and never answers would hold the run: it is given up on in time.
    const int64_t until = monotonic_ns() + kConnectNs;
    const auto wait = [&](auto ready) {
        for (;;) {
            if (ready()) return true;
            if (signalled() || monotonic_ns() >= until) return false;
            if (api->pa_mainloop_prepare(loop, static_cast<int>(kSignalUs)) < 0 ||
                api->pa_mainloop_poll(loop) < 0 || api->pa_mainloop_dispatch(loop) < 0)
                return false;
        }
    };
    bool refused = false;
    const bool connected = wait([&] {
        const pa_context_state_t s = api->pa_context_get_state(context);
        refused = !PA_CONTEXT_IS_GOOD(s);
        return s == PA_CONTEXT_READY || refused;
    });
    if (refused) return give_up(why(), nullptr);
    if (!connected) return give_up("it did not answer", nullptr);

    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(LineOut::kRateHz), 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(kServerMs * kBytesPerMs);
    // Playing starts with the first piece: the producer runs ahead at once, so that is soon.
    attr.prebuf = static_cast<uint32_t>(kPieceMs * kBytesPerMs);
    // The server asks for sound in pieces this big: smaller ones cost a wake-up each.
    attr.minreq = static_cast<uint32_t>(kAskMs * kBytesPerMs);
    attr.fragsize = static_cast<uint32_t>(-1);
    pa_stream* stream = api->pa_stream_new(context, "line-out", &spec, nullptr);
    if (!stream) return give_up(why(), nullptr);
    if (api->pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                        nullptr) < 0)
        return give_up(why(), stream);
    bool broken = false;
    const bool ready = wait([&] {
        const pa_stream_state_t s = api->pa_stream_get_state(stream);
        broken = !PA_STREAM_IS_GOOD(s);
        return s == PA_STREAM_READY || broken;
    });
    if (broken) return give_up(why(), stream);
    if (!ready) return give_up("it did not answer", stream);
    return std::make_unique<PulseSink>(*api, loop, context, stream);
}

}  // namespace pc
