#include "pulse_sink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace pc {
namespace {

class PulseSink : public Sink {
public:
    explicit PulseSink(pa_simple* stream) : stream_(stream) {}
    ~PulseSink() override { close(); }

    void write(const int16_t* frames, size_t n) override {
        if (!stream_ || failed_) return;
        int error = 0;
        // A server that went away fails the write at once: the sound ends, nothing hangs.
        if (pa_simple_write(stream_, frames, n * sizeof(int16_t), &error) < 0) failed_ = true;
    }

    void close() override {
        if (!stream_) return;
        int error = 0;
        if (!failed_) pa_simple_drain(stream_, &error);
        pa_simple_free(stream_);
        stream_ = nullptr;
    }

private:
    pa_simple* stream_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Sink> make_pulse_sink(std::string* error) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(LineOut::kRateHz), 1};
    // About 100 ms ahead: enough against host jitter, little enough to stop promptly.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(LineOut::kRateHz / 10 * sizeof(int16_t));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int code = 0;
    pa_simple* s = pa_simple_new(nullptr, "clipvoice", PA_STREAM_PLAYBACK, nullptr, "line-out",
                                 &spec, nullptr, &attr, &code);
    if (!s) {
        *error = std::string("no PulseAudio server: ") + pa_strerror(code);
        return nullptr;
    }
    return std::make_unique<PulseSink>(s);
}

}  // namespace pc
