/*
 * Converts audio files to YIN clips and clips back to 8-bit mono WAV files. Encoding runs through
 * read_sound, which mixes blocks down to mono and feeds them to a Sink for resampling, then
 * quantise and clip_bytes. Decoding reads the whole clip, refuses it unless the probe accepts it
 * and its samples are complete, and lets libsndfile build the WAV in memory. Both directions end
 * in write_whole_file, which renames a finished temporary file into place. The name of that
 * temporary file is shared with remove_pending_file through one global slot, so only one write may
 * be under way at a time.
 */
#include "convert.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "clip.h"

namespace yinclip {
namespace fs = std::filesystem;
namespace {

constexpr sf_count_t kBlockFrames = 4096;
// The clip header's wavlen is 32 bits wide.
constexpr uint64_t kMaxClipSamples = UINT32_MAX - kHeaderBytes;

std::string errno_text(int e) {
    return std::strerror(e);
}

// For a file being written, sf_close also completes the header, so the end of the pointer's scope
// decides when the output is whole.
struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// soxr_t is itself a pointer type, which is why the alias below strips the pointer before handing
// it to unique_ptr.
struct SoxrDeleter {
    void operator()(soxr_t s) const { soxr_delete(s); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

/// Gathers output samples, resampling them on the way when asked.
class Sink {
public:
    Sink(int32_t in_rate, int32_t out_rate) {
        // With equal rates soxr_ stays null, and add and finish take that as the sign to pass
        // samples through unchanged.
        if (in_rate == out_rate) return;
        soxr_error_t err = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_.reset(soxr_create(in_rate, out_rate, 1, &err, &io, &quality, nullptr));
        if (err) error_ = std::string("can't resample: ") + err;
        // Room for 8256 samples, about two input blocks. The size isn't a limit on a call to add,
        // which loops until its input is used up.
        out_.resize(static_cast<size_t>(kBlockFrames) * 2 + 64);
    }
    const std::string& error() const { return error_; }

    // Takes `n` mono samples and returns false with error() set on failure. Call it for each block
    // in order, then finish once, then take.
    bool add(const float* in, size_t n) {
        if (!soxr_) {
            samples_.insert(samples_.end(), in, in + n);
            return check_length();
        }
        // One call may consume only part of the input when the output buffer fills, so the loop
        // moves on by what soxr reports as used and keeps whatever it produced.
        while (n > 0) {
            size_t idone = 0, odone = 0;
            if (soxr_error_t err =
                    soxr_process(soxr_.get(), in, n, &idone, out_.data(), out_.size(), &odone)) {
                error_ = std::string("can't resample: ") + err;
                return false;
            }
            samples_.insert(samples_.end(), out_.begin(), out_.begin() + odone);
            in += idone;
            n -= idone;
            if (!check_length()) return false;
        }
        return true;
    }

    // Drains the samples the resampler still holds back; without this the end of the sound would
    // be lost. A null input tells soxr that no more is coming, and a call that yields nothing
    // means it is empty.
    bool finish() {
        if (!soxr_) return true;
        for (;;) {
            size_t odone = 0;
            if (soxr_error_t err = soxr_process(soxr_.get(), nullptr, 0, nullptr, out_.data(),
                                                out_.size(), &odone)) {
                error_ = std::string("can't resample: ") + err;
                return false;
            }
            if (odone == 0) return check_length();
            samples_.insert(samples_.end(), out_.begin(), out_.begin() + odone);
        }
    }

    std::vector<float> take() { return std::move(samples_); }

private:
    // The limit leaves room for the header size, so the 32-bit sum in clip_header can't wrap. It
    // is tested after samples are added, so the vector may briefly hold more than the limit.
    bool check_length() {
        if (samples_.size() <= kMaxClipSamples) return true;
        error_ = "too long for a clip (more than " + std::to_string(kMaxClipSamples) + " samples)";
        return false;
    }

    SoxrPtr soxr_;
    std::vector<float> out_;
    std::vector<float> samples_;
    std::string error_;
};

// The temporary file being written, for the signal handler; a fixed buffer because the
// handler may only call async-signal-safe functions.
char pending_path[PATH_MAX + 1];
// Set only after pending_path holds the full name, so the handler never unlinks a half-copied
// path.
std::atomic<bool> pending{false};

/// libsndfile's virtual I/O onto a string, so that a WAV file can be written whole.
struct MemoryFile {
    // The position may lie beyond the end of `bytes`; a read there gives nothing, and a write
    // fills the gap with zeros.
    std::string bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void* user) {
    return static_cast<MemoryFile*>(user)->bytes.size();
}
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    // Any `whence` other than SEEK_CUR and SEEK_END counts from the start.
    sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? mem_length(user) : 0;
    if (base + offset < 0) return -1;
    m->pos = base + offset;
    return m->pos;
}
sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    sf_count_t avail = std::max<sf_count_t>(0, mem_length(user) - m->pos);
    sf_count_t n = std::min(count, avail);
    if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t mem_write(const void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    size_t end = static_cast<size_t>(m->pos + count);
    // Grows only when the write passes the end, so libsndfile can seek back and overwrite the
    // header without losing the data after it.
    if (end > m->bytes.size()) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->pos, ptr, static_cast<size_t>(count));
    m->pos += count;
    return count;
}
sf_count_t mem_tell(void* user) {
    return static_cast<MemoryFile*>(user)->pos;
}

}  // namespace

Status read_sound(const std::string& path, int32_t max_rate, Sound& sound) {
    // Tell a missing or unreadable file from one that isn't audio.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return {path, "is a directory"};
    // The file is opened once just for errno, which gives a plain system message before libsndfile
    // tries it.
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {path, "can't open: " + errno_text(errno)};
    ::close(fd);

    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        return {path, std::string("not an audio file libsndfile reads: ") + sf_strerror(nullptr)};
    if (info.frames <= 0) return {path, "holds no samples"};
    if (info.channels <= 0) return {path, "has no channels"};
    if (info.samplerate <= 0)
        return {path, "has a rate of " + std::to_string(info.samplerate) + " Hz"};

    // Sounds are only ever slowed to `max_rate`, never raised to it: with a maximum of 11025, a
    // 44100 Hz file becomes 11025 and an 8000 Hz file stays at 8000.
    sound.rate = std::min(info.samplerate, max_rate);
    Sink sink(info.samplerate, sound.rate);
    if (!sink.error().empty()) return {path, sink.error()};

    std::vector<float> frames(static_cast<size_t>(kBlockFrames) * info.channels);
    std::vector<float> mono(kBlockFrames);
    sf_count_t total = 0;
    for (;;) {
        sf_count_t got = sf_readf_float(file.get(), frames.data(), kBlockFrames);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            // Channels are averaged, not summed, so the mix can't exceed the loudest channel: 0.5
            // and -0.1 give 0.2.
            double sum = 0;
            for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
            mono[i] = static_cast<float>(sum / info.channels);
        }
        if (!sink.add(mono.data(), static_cast<size_t>(got))) return {path, sink.error()};
        total += got;
    }
    // The loop above stops alike at the end of the file and on a read error; only this check tells
    // them apart and keeps a partly read sound from passing as whole.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return {path, std::string("can't read: ") + sf_strerror(file.get())};
    if (total == 0) return {path, "holds no samples"};
    if (!sink.finish()) return {path, sink.error()};
    sound.samples = sink.take();
    // Resampling a very short sound to a much lower rate can leave nothing, even though frames
    // were read.
    if (sound.samples.empty())
        return {path, "too short to keep a sample at " + std::to_string(sound.rate) + " Hz"};
    return {};
}

// Maps -1.0 to 0, 0.0 to 128 and 0.5 to 192. Full scale 1.0 comes to 256 and is clamped to 255, as
// is anything louder.
std::vector<uint8_t> quantise(const std::vector<float>& samples) {
    std::vector<uint8_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // libsndfile reads 8-bit sample v as (v - 128) / 128, so this is exact for 8-bit input.
        double v = std::nearbyint(static_cast<double>(samples[i]) * 128.0 + 128.0);
        // Written as a negated comparison because every comparison with NaN is false; `v < 0`
        // would let NaN through to the cast.
        if (!(v >= 0)) v = 0;  // also NaN
        if (v > 255) v = 255;
        out[i] = static_cast<uint8_t>(v);
    }
    return out;
}

// Drops the directory and the last extension only: "snd/beep.wav" gives "beep", but "beep.v2.wav"
// gives "beep.v2", which clip_name_error refuses for its dot.
std::string clip_name_of(const std::string& input) {
    return fs::path(input).stem().string();
}

// Adds the "f" prefix and the extension, so "beep" becomes "fbeep.YIN" in `dir`. The name isn't
// checked here.
fs::path clip_path(const fs::path& dir, const std::string& name) {
    return dir / ("f" + name + ".YIN");
}

Status encode_file(const std::string& input, const fs::path& out, int32_t max_rate) {
    Sound sound;
    // Returning here leaves an existing `out` untouched, since nothing is written until the sound
    // has been read in full.
    if (Status s = read_sound(input, max_rate, sound); !s.ok()) return s;
    return write_whole_file(out, clip_bytes(sound.rate, quantise(sound.samples)));
}

Status decode_file(const std::string& clip, const fs::path& out) {
    std::string bytes;
    Status status;
    if (!read_whole_file(clip, bytes, status)) return status;
    // Probes the bytes alone, so a clip can be decoded whatever its file is called.
    ClipInfo info = probe_bytes(bytes);
    if (info.err != CLIP_OK) return {clip, info.reason};
    if (info.freq == 0) return {clip, "has a rate of 0 Hz"};
    // The probe accepts a truncated clip. As samples are stored last first, the missing bytes
    // would be the beginning of the sound.
    if (info.sample_bytes < info.form.wavlen)
        return {clip, "cut short: holds " + std::to_string(info.sample_bytes) + " of the " +
                          std::to_string(info.form.wavlen) + " sample bytes"};
    // Takes exactly wavlen bytes after the header; anything that follows them in the file is
    // ignored.
    std::vector<uint8_t> sound =
        decode_samples(std::string_view(bytes).substr(kHeaderBytes, info.form.wavlen));

    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    MemoryFile wav;
    SF_INFO sfinfo{};
    // The rate after the cap, so the WAV plays at the speed the players would use.
    sfinfo.samplerate = info.freq;
    sfinfo.channels = 1;
    sfinfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    {
        // The inner scope closes the file before wav.bytes is used below, because closing may
        // still update the header.
        SndfilePtr file(sf_open_virtual(&io, SFM_WRITE, &sfinfo, &wav));
        if (!file) return {out.string(), std::string("can't write WAV: ") + sf_strerror(nullptr)};
        // Raw writes keep the bytes as they are: 8-bit WAV samples are unsigned too.
        if (!sound.empty() &&
            sf_write_raw(file.get(), sound.data(), static_cast<sf_count_t>(sound.size())) !=
                static_cast<sf_count_t>(sound.size()))
            return {out.string(), std::string("can't write WAV: ") + sf_strerror(file.get())};
    }
    return write_whole_file(out, wav.bytes);
}

bool read_whole_file(const std::string& path, std::string& bytes, Status& status) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        status = {path, "is a directory"};
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        status = {path, "can't open: " + errno_text(errno)};
        return false;
    }
    std::ostringstream s;
    // An empty file sets the fail bit on `s`, not on `f`, so it counts as read and gives empty
    // `bytes`.
    s << f.rdbuf();
    if (f.bad()) {
        status = {path, "can't read: " + errno_text(errno)};
        return false;
    }
    bytes = std::move(s).str();
    return true;
}

Status write_whole_file(const fs::path& path, const std::string& bytes) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The temporary file sits in the target's own directory, because rename can't cross file
    // systems. "out/fbeep.YIN" is written as "out/.fbeep.YIN." plus six characters that mkstemp
    // fills in within `temp`.
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    // Also guarantees that the name and its terminator fit in pending_path.
    if (temp.size() > PATH_MAX) return {path.string(), "path too long"};
    int fd = mkstemp(temp.data());
    if (fd < 0) return {path.string(), "can't write: " + errno_text(errno)};
    std::memcpy(pending_path, temp.c_str(), temp.size() + 1);
    pending = true;

    // Takes the error number as an argument, so that close and unlink can't overwrite errno before
    // the message is made.
    auto fail = [&](int e) {
        ::close(fd);
        pending = false;
        ::unlink(temp.c_str());
        return Status{path.string(), "can't write: " + errno_text(e)};
    };
    // mkstemp makes the file private; give it the mode an ordinary new file gets.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress sets no errno, so it is reported as EIO instead of
        // looping forever.
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    // Close can report a delayed write error, so it must succeed before the old file is replaced.
    // `fail` isn't used from here on because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        int e = errno;
        pending = false;
        ::unlink(temp.c_str());
        return {path.string(), "can't write: " + errno_text(e)};
    }
    // The rename replaces an existing target in one step, so a reader sees either the old contents
    // or the new, not a mixture.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        pending = false;
        ::unlink(temp.c_str());
        return {path.string(), "can't write: " + errno_text(e)};
    }
    pending = false;
    return {};
}

// Does no more than read the flag and unlink a fixed path, which keeps it fit for a signal
// handler; don't add allocation or stream output here.
void remove_pending_file() {
    if (pending) ::unlink(pending_path);
}

}  // namespace yinclip
