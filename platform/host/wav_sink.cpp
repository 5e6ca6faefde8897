#include "platform/host/wav_sink.h"

#include <algorithm>
#include <vector>

#include "platform/host/audio_libs.h"
#include "platform/sound/lineout.h"

namespace pc {
namespace {

// Opened at run time; a WAV sink is only made once its library is there.
const SndfileLib& sndfile() {
    return *sndfile_lib();
}

// Frames are gathered into 64 KiB writes: libsndfile makes a system call of every write it
// is given, and the resampler gives about 500 frames a block.
class WavSink : public Sink {
public:
    WavSink(SNDFILE* file, uint64_t max_frames) : file_(file), room_(max_frames) {
        buffer_.reserve(kBufferFrames);
    }
    ~WavSink() override { close(); }

    void write(const int16_t* frames, size_t n) override {
        if (!file_ || failed_) return;
        while (n > 0) {
            const size_t take = std::min(n, kBufferFrames - buffer_.size());
            buffer_.insert(buffer_.end(), frames, frames + take);
            frames += take;
            n -= take;
            if (buffer_.size() == kBufferFrames) write_buffer();
        }
    }

    void close() override {
        if (!file_) return;
        write_buffer();
        if (sndfile().sf_close(file_) != 0) failed_ = true;
        file_ = nullptr;
    }

    bool failed() const override { return failed_; }
    bool full() const override { return full_; }
    bool written_apart() const override { return true; }

private:
    static constexpr size_t kBufferFrames = 32768;

    void write_buffer() {
        const auto count = static_cast<sf_count_t>(std::min<uint64_t>(buffer_.size(), room_));
        if (!failed_ && count > 0 &&
            sndfile().sf_writef_short(file_, buffer_.data(), count) != count)
            failed_ = true;
        room_ -= static_cast<uint64_t>(count);
        // libsndfile would write on past the header's 32-bit counts and let them wrap.
        if (static_cast<size_t>(count) < buffer_.size()) full_ = failed_ = true;
        buffer_.clear();
    }

    SNDFILE* file_;
    uint64_t room_;  // frames the file can still take
    bool failed_ = false;
    bool full_ = false;
    std::vector<int16_t> buffer_;
};

}  // namespace

std::unique_ptr<Sink> make_wav_sink(const std::string& path, std::string* error,
                                    uint64_t max_frames) {
    SF_INFO info{};
    info.samplerate = LineOut::kRateHz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (!sndfile_lib(error) || !soxr_lib(error)) return nullptr;
    SNDFILE* file = sndfile().sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        if (error)
            *error = "cannot create WAV file " + path + ": " + sndfile().sf_strerror(nullptr);
        return nullptr;
    }
    // A header on disk now, so the file is a valid (empty) WAV before anything is played.
    sndfile().sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return std::make_unique<WavSink>(file, max_frames);
}

}  // namespace pc
