#include "pulse_sink.h"

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>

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
            a.simple_free = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(lib, "pa_simple_free"));
            a.strerror = reinterpret_cast<decltype(&pa_strerror)>(dlsym(lib, "pa_strerror"));
            if (!a.simple_new || !a.simple_write || !a.simple_drain || !a.simple_free ||
                !a.strerror)
                a.simple_new = nullptr;
            return a;
        }();
        return api.simple_new ? &api : nullptr;
    }
};

class PulseSink : public Sink {
public:
    PulseSink(const PulseApi& api, pa_simple* stream) : api_(api), stream_(stream) {}
    ~PulseSink() override { close(); }

    void write(const int16_t* frames, size_t n) override {
        if (!stream_ || failed_) return;
        int error = 0;
        // A server that went away fails the write at once: the sound ends, nothing hangs.
        if (api_.simple_write(stream_, frames, n * sizeof(int16_t), &error) < 0) failed_ = true;
    }

    void close() override {
        if (!stream_) return;
        int error = 0;
        if (!failed_) api_.simple_drain(stream_, &error);
        api_.simple_free(stream_);
        stream_ = nullptr;
    }

private:
    const PulseApi& api_;
    pa_simple* stream_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Sink> make_pulse_sink(std::string* error) {
    const PulseApi* api = PulseApi::get();
    if (!api) {
        *error = "no PulseAudio client library (libpulse-simple.so.0)";
        return nullptr;
    }
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(LineOut::kRateHz), 1};
    // About 100 ms ahead: enough against host jitter, little enough to stop promptly.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(LineOut::kRateHz / 10 * sizeof(int16_t));
    attr.prebuf = static_cast<uint32_t>(-1);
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
