#include "pulse_sink.h"

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_libs.h"

namespace pc {
namespace {

// libpulse is opened only when a run asks for a sound server: it brings a dozen libraries
// with it (D-Bus, X11...) that would slow every other start.
struct PulseApi {
    decltype(&pa_simple_new) simple_new = nullptr;
    decltype(&pa_simple_write) simple_write = nullptr;
    decltype(&pa_simple_drain) simple_drain = nullptr;
    decltype(&pa_simple_free) simple_free = nullptr;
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
            a.strerror = reinterpret_cast<decltype(&pa_strerror)>(dlsym(lib, "pa_strerror"));
            if (!a.simple_new || !a.simple_write || !a.simple_drain || !a.simple_free ||
                !a.strerror)
                a.simple_new = nullptr;
            return a;
        }();
        return api.simple_new ? &api : nullptr;
    }
};

// The server is written from a thread of its own, so the machine's main flow never waits on
// it: a chunk's end is noticed at once, not after the server made room.
class PulseSink : public Sink {
public:
    PulseSink(const PulseApi& api, pa_simple* stream)
        : api_(api), stream_(stream), writer_([this] { run(); }) {}
    ~PulseSink() override { close(); }

    void write(const int16_t* frames, size_t n) override {
        std::unique_lock lock(mutex_);
        while (n > 0 && !failed_) {
            // Bounded: a producer far ahead of the sound (a driver handed a whole clip)
            // waits here, paced by the server.
            room_.wait(lock, [&] { return queue_.size() < kQueueFrames || failed_; });
            size_t take = std::min(n, kQueueFrames - std::min(queue_.size(), kQueueFrames));
            queue_.insert(queue_.end(), frames, frames + take);
            frames += take;
            n -= take;
            ready_.notify_one();
        }
    }

    void close() override {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            closing_ = true;
        }
        ready_.notify_one();
        writer_.join();
        int error = 0;
        if (!failed_) api_.simple_drain(stream_, &error);
        api_.simple_free(stream_);
    }

    bool failed() const override {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    static constexpr size_t kQueueFrames = LineOut::kRateHz / 2;

    void run() {
        std::vector<int16_t> block;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                block.assign(queue_.begin(), queue_.end());
                queue_.clear();
            }
            room_.notify_one();
            int error = 0;
            // A server that went away fails the write at once: the sound ends, nothing hangs.
            if (api_.simple_write(stream_, block.data(), block.size() * sizeof(int16_t), &error) <
                0) {
                std::lock_guard lock(mutex_);
                failed_ = true;
                queue_.clear();
                room_.notify_all();
                return;
            }
        }
    }

    const PulseApi& api_;
    pa_simple* stream_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<int16_t> queue_;
    bool closing_ = false;
    bool failed_ = false;
    std::thread writer_;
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
    // 60 ms ahead, starting once 20 ms are there: enough against host jitter, little
    // enough that the sound starts and stops on time.
    constexpr uint32_t kBytesPerMs = LineOut::kRateHz / 1000 * sizeof(int16_t);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = 60 * kBytesPerMs;
    attr.prebuf = 20 * kBytesPerMs;
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int code = 0;
    pa_simple* s = api->simple_new(nullptr, "clipvoice", PA_STREAM_PLAYBACK, nullptr, "line-out",
                                   &spec, nullptr, &attr, &code);
    if (!s) {
        *error = std::string("no PulseAudio server: ") + api->strerror(code);
        return nullptr;
    }
    return std::make_unique<PulseSink>(*api, s);
}

}  // namespace pc
