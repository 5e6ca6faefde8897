/*
 * Builds a clip store from a folder of recordings, then indexes it by reading the written clips
 * back. Each recording is checked for a usable and unclaimed name, encoded with or without
 * levelling, and written; a failure is reported and the loop goes on. The index comes from the
 * files in the YIN directory, not from the list of inputs, so clips that were already there are
 * listed too. Levels are computed on float samples, both before encoding and again on the decoded
 * clip for the index.
 */
#include "store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <system_error>

#include "clip.h"

namespace yinclip {
namespace fs = std::filesystem;

double active_level(const std::vector<float>& samples, int32_t rate) {
    // 10 ms of samples, 80 at 8000 Hz. The lower bound of 1 keeps the loop advancing at very low
    // rates.
    const size_t hop = std::max<size_t>(1, static_cast<size_t>(rate) / 100);
    std::vector<double> power;
    for (size_t at = 0; at < samples.size(); at += hop) {
        const size_t end = std::min(samples.size(), at + hop);
        double e = 0;
        for (size_t i = at; i < end; ++i) e += static_cast<double>(samples[i]) * samples[i];
        // The last frame may be short, so it is divided by its own length.
        power.push_back(e / static_cast<double>(end - at));
    }
    const double top = power.empty() ? 0 : *std::max_element(power.begin(), power.end());
    if (!(top > 0)) return kSilentDb;
    // 25 dB below the loudest frame is about 1/316 of its power. With frame powers 0.01, 0.01 and
    // 0.00001 the third is left out, and the level is -20 dB instead of about -21.8. The loudest
    // frame passes its own floor, so `n` is at least 1.
    const double floor = top * std::pow(10.0, -kActiveRangeDb / 10);
    double sum = 0;
    size_t n = 0;
    for (double p : power)
        if (p >= floor) sum += p, ++n;
    return std::max(kSilentDb, 10 * std::log10(sum / static_cast<double>(n)));
}

namespace {

// Maps 0x80 to 0, 0x00 to -1 and 0xFF to 127/128, the scale active_level expects.
std::vector<float> as_float(const std::vector<uint8_t>& decoded) {
    std::vector<float> out(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        out[i] = (static_cast<float>(decoded[i]) - 128.0f) / 128.0f;
    return out;
}

// A syllable whose onset (a stop's burst) is followed by a near-silence before the rest would
// be heard with a gap inside when joined: the silence is cut to a short closure.
void close_onset_gap(std::vector<float>& x, int32_t rate) {
    const size_t frame = std::max<size_t>(1, static_cast<size_t>(rate) / 200);  // 5 ms
    auto quiet = [&](size_t f) {
        float peak = 0;
        for (size_t i = f * frame; i < std::min(x.size(), (f + 1) * frame); ++i)
            peak = std::max(peak, std::abs(x[i]));
        // Scaled to 8-bit steps: a frame is quiet when its peak is at most 3 steps from the
        // middle.
        return peak * 128 <= kQuietLevel + 1;
    };
    const size_t frames = x.size() / frame;
    size_t onset = 0;
    while (onset < frames && quiet(onset)) ++onset;
    // The gap must start within 30 ms of the onset and last 30 ms or more.
    for (size_t start = onset + 1; start < std::min(frames, onset + 7); ++start) {
        // Only the first quiet frame after the onset matters: its stretch is either cut or ends
        // the search.
        if (!quiet(start)) continue;
        size_t end = start;
        while (end < frames && quiet(end)) ++end;
        // Quiet that runs to the end is the clip's tail, not a gap inside it. Six frames are the
        // 30 ms minimum.
        if (end == frames || end - start < 6) return;
        // Two frames, 10 ms, remain. At 8000 Hz a frame is 40 samples, so a gap of frames 3 to 12
        // loses samples 200 to 519.
        x.erase(x.begin() + static_cast<long>((start + 2) * frame),
                x.begin() + static_cast<long>(end * frame));
        return;
    }
}

// The recording `input` as a clip at `rate` or slower, levelled as `leveling` asks for `name`.
Status encode_levelled(const std::string& input, const fs::path& out, int32_t rate,
                       const std::string& name, const Leveling& leveling) {
    Sound sound;
    if (Status s = read_sound(input, rate, sound); !s.ok()) return s;
    const double level = active_level(sound.samples, sound.rate);
    // A silent recording has no level to scale from, so it is written as it was read.
    if (level > kSilentDb) {
        double want = leveling.target_db;
        if (leveling.neutral != 0 && !name.empty() && name.back() == leveling.neutral)
            want -= kNeutralStepDb;
        double gain = std::pow(10.0, (want - level) / 20);
        float peak = 0;
        for (float v : sound.samples) peak = std::max(peak, std::abs(v));
        // 8-bit samples reach 127/128 above the middle and 128/128 below it.
        const double room = 127.0 / 128.0 - 0.5 / 128.0;
        // Limits the gain so that the peak stays half a step below 127/128 and rounding cannot
        // push it into the clamp. From -26 dB to -20 dB the gain is about 2.0, but a peak of 0.6
        // holds it to about 1.65.
        if (peak > 0) gain = std::min(gain, room / peak);
        for (float& v : sound.samples) v = static_cast<float>(v * gain);
        // Done after the gain, because the quiet threshold is meant for the levels the clip will
        // really have.
        close_onset_gap(sound.samples, sound.rate);
    }
    return write_whole_file(out, clip_bytes(sound.rate, quantise(sound.samples)));
}

}  // namespace

LoudSpan loud_span(const std::vector<uint8_t>& decoded, int32_t rate) {
    auto loud = [](uint8_t s) { return std::abs(static_cast<int>(s) - 0x80) > kQuietLevel; };
    const auto n = static_cast<uint32_t>(decoded.size());
    auto first = std::find_if(decoded.begin(), decoded.end(), loud);
    // Without a loud sample there is nothing to trim. An empty clip would make n - 1 wrap, hence
    // the precondition.
    if (first == decoded.end()) return {0, n - 1};
    auto last = std::find_if(decoded.rbegin(), decoded.rend(), loud);
    const auto keep = static_cast<uint32_t>(static_cast<int64_t>(rate) * kKeepMs / 1000);
    auto a = static_cast<uint32_t>(first - decoded.begin());
    auto b = n - 1 - static_cast<uint32_t>(last - decoded.rbegin());
    // The comparison keeps the unsigned subtraction from wrapping. At 8000 Hz `keep` is 40: loud
    // samples from 100 to 900 in a clip of 1000 give 60 to 940, while a first loud sample at 30
    // gives 0.
    return {a > keep ? a - keep : 0, std::min(n - 1, b + keep)};
}

Status store_index(const fs::path& store, std::string& index) {
    const fs::path yin = store / "YIN";
    std::error_code ec;
    std::map<std::string, std::string> lines;  // by name, in byte order
    for (fs::directory_iterator it(yin, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Six characters are the least that leave a name between the "f" and ".YIN".
        if (file.size() < 6 || file[0] != 'f' || file.compare(file.size() - 4, 4, ".YIN") != 0)
            continue;
        std::string bytes;
        Status s;
        if (!read_whole_file(it->path().string(), bytes, s)) return s;
        ClipInfo info = probe_bytes(bytes);
        if (info.err != CLIP_OK) return {it->path().string(), info.reason};
        // This must come before decoding: loud_span needs at least one sample, and the header's
        // length decides how many bytes are taken.
        if (info.sample_bytes < info.form.wavlen || info.form.wavlen == 0)
            return {it->path().string(), "holds fewer samples than its header says, or none"};
        auto sound = decode_samples(std::string_view(bytes).substr(kHeaderBytes, info.form.wavlen));
        LoudSpan span = loud_span(sound, info.freq);
        std::string name = file.substr(1, file.size() - 5);
        char level[16];
        std::snprintf(level, sizeof level, "%.1f", active_level(as_float(sound), info.freq));
        lines[name] = name + " " + std::to_string(sound.size()) + " " + std::to_string(span.first) +
                      " " + std::to_string(span.last) + " " + level + "\n";
    }
    // An error while stepping through the directory ends the loop, so it is told apart from a
    // normal end only here. `index` is set only after this, so a failure leaves it untouched.
    if (ec) return {yin.string(), "can't read the directory: " + ec.message()};
    index =
        "# clip samples first last level: each clip YIN/f<clip>.YIN, its length in samples, its\n"
        "# loud span (0-based, inclusive, in playing order), a few ms kept each side, and its\n"
        "# active speech level in dBFS (-99.0: silent).\n";
    for (const auto& [name, line] : lines) index += line;
    return {};
}

bool make_store(const fs::path& recordings, const fs::path& store, int32_t rate, std::ostream& err,
                bool progress, const std::optional<Leveling>& leveling) {
    auto fail = [&](const Status& s) { err << "yinclip: " << s.file << ": " << s.reason << "\n"; };
    std::error_code ec;
    std::vector<fs::path> inputs;
    for (fs::directory_iterator it(recordings, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (file.empty() || file[0] == '.' || !it->is_regular_file(ec)) continue;
        inputs.push_back(it->path());
    }
    if (ec) {
        fail({recordings.string(), "can't read the directory: " + ec.message()});
        return false;
    }
    // Directory order is unspecified. Sorting makes the run repeatable and decides which of two
    // files with the same clip name wins: "ma1.flac" comes before "ma1.wav", and the second is
    // reported.
    std::sort(inputs.begin(), inputs.end());
    const fs::path yin = store / "YIN";
    fs::create_directories(yin, ec);
    if (ec) {
        fail({yin.string(), "can't make the directory: " + ec.message()});
        return false;
    }

    bool ok = true;
    std::map<std::string, std::string> made_from;  // clip name -> input
    const size_t n = inputs.size();
    const bool show = progress && n > 1;
    for (size_t i = 0; i < n; ++i) {
        const std::string input = inputs[i].string();
        const std::string name = clip_name_of(input);
        if (show)
            err << "\rencoding " << (i + 1) << "/" << n << " " << name << "\x1b[K" << std::flush;
        Status s;
        if (std::string error = clip_name_error(name); !error.empty()) {
            s = {input, error + " (\"" + name + "\")"};
        } else if (auto [it, fresh] = made_from.emplace(name, input); !fresh) {
            s = {input, "clip " + name + " is already made from " + it->second};
        } else {
            // The fallback clip sits beside the YIN directory, so the index does not list it.
            const fs::path out = name == "NOYIN" ? store / "NOYIN.YIN" : clip_path(yin, name);
            s = leveling && name != "pause" ? encode_levelled(input, out, rate, name, *leveling)
                                            : encode_file(input, out, rate);
        }
        if (!s.ok()) {
            // Wipes the progress line so that the message starts on a clean one.
            if (show) err << "\r\x1b[K";
            fail(s);
            ok = false;
        }
    }
    if (show) err << "\r\x1b[K" << std::flush;

    // A name is entered before its recording is encoded, so a "pause" recording that failed also
    // counts here and is not replaced by silence.
    if (!made_from.count("pause")) {
        // At 8000 Hz this is 4000 samples. At least one is kept, because store_index refuses a
        // clip without samples.
        std::vector<uint8_t> silence(
            std::max<size_t>(1, static_cast<size_t>(rate) * kPauseMs / 1000), 0x80);
        if (Status s = write_whole_file(clip_path(yin, "pause"), clip_bytes(rate, silence));
            !s.ok()) {
            fail(s);
            ok = false;
        }
    }
    std::string index;
    // Runs even after failed recordings, so the clips that were made still get an index, while the
    // result stays false.
    Status s = store_index(store, index);
    if (s.ok()) s = write_whole_file(store / "index.txt", index);
    if (!s.ok()) {
        fail(s);
        ok = false;
    }
    return ok;
}

}  // namespace yinclip
