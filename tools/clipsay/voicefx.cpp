/*
 * Maps speech-dispatcher settings to speed, pitch and volume factors, and rewrites play-list lines
 * to run over clips changed by them. `lines` first has `make` find each named clip through
 * `files_`, decode it, pass it through libsonic and write the copy, noting its length before and
 * after in `made_`. `retime_lines` then scales the bounds from those two lengths, so each clip
 * must be made before its lines are retimed.
 */
#include "voicefx.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "yinclip/clip.h"

namespace clipsay {
namespace fs = std::filesystem;
namespace {

int clamp100(int v) {
    return std::clamp(v, -100, 100);
}

bool read_file(const fs::path& p, std::string* out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return static_cast<bool>(f) || f.eof();
}

}  // namespace

std::string VoiceChange::key() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "s%.3f-p%.3f-v%.3f", speed, pitch, volume);
    return buf;
}

double speechd_speed(int rate) {
    rate = clamp100(rate);
    // The two bases meet at 1 when the rate is 0, so the curve has no jump: 50 gives 3^0.5, about
    // 1.73, and -50 gives 2^-0.5, about 0.71.
    return rate >= 0 ? std::pow(3.0, rate / 100.0) : std::pow(2.0, rate / 100.0);
}

double speechd_pitch(int pitch) {
    return std::pow(2.0, clamp100(pitch) / 100.0);
}

double speechd_volume(int volume) {
    return (clamp100(volume) + 100) / 100.0;
}

VoiceChange speechd_change(int rate, int pitch, int volume) {
    // Filled by position: the order must match the fields of `VoiceChange`.
    return {speechd_speed(rate), speechd_pitch(pitch), speechd_volume(volume)};
}

std::vector<uint8_t> change_sound(const std::vector<uint8_t>& decoded, int rate,
                                  const VoiceChange& c) {
    if (c.identity() || decoded.empty()) return decoded;
    sonicStream s = sonicCreateStream(rate, 1);
    if (!s) return decoded;
    sonicSetSpeed(s, static_cast<float>(c.speed));
    sonicSetPitch(s, static_cast<float>(c.pitch));
    sonicSetVolume(s, static_cast<float>(c.volume));
    sonicSetQuality(s, 1);
    std::vector<uint8_t> in = decoded, out;
    constexpr int kBlock = 4096;
    std::vector<uint8_t> buf(kBlock);
    auto drain = [&] {
        for (int n; (n = sonicReadUnsignedCharFromStream(s, buf.data(), kBlock)) > 0;)
            out.insert(out.end(), buf.begin(), buf.begin() + n);
    };
    for (size_t at = 0; at < in.size(); at += kBlock) {
        int n = static_cast<int>(std::min<size_t>(kBlock, in.size() - at));
        sonicWriteUnsignedCharToStream(s, in.data() + at, n);
        drain();
    }
    // libsonic holds back input until it has enough to work on; without the flush and the second
    // drain the end of the sound would be lost.
    sonicFlushStream(s);
    drain();
    sonicDestroyStream(s);
    return out;
}

std::vector<ClipLine> retime_lines(const std::vector<ClipLine>& lines,
                                   const std::function<uint32_t(const std::string&)>& old_len,
                                   const std::function<uint32_t(const std::string&)>& new_len) {
    std::vector<ClipLine> out;
    for (const ClipLine& l : lines) {
        uint32_t before = old_len(l.name), after = new_len(l.name);
        // An old length of 0 would divide by zero, and a new one under 2 leaves `scale` no range
        // from 1 to `after - 1` to clamp to.
        if (before == 0 || after < 2) continue;
        auto scale = [&](uint32_t x) -> uint32_t {
            if (x == 0) return 0;
            if (x >= before - 1) return after - 1;  // the clip's end stays its end
            // When 1000 samples become 500, 300 gives 150 and 999 gives 499. The floor of 1 keeps
            // a bound inside the clip from turning into 0, which stands for the clip's start.
            double v = std::round(static_cast<double>(x) * after / before);
            return static_cast<uint32_t>(std::clamp(v, 1.0, static_cast<double>(after - 1)));
        };
        uint32_t from = scale(l.from), to = scale(l.to);
        uint32_t start = from == 0 ? kFirstBound : from;
        if (to <= start) continue;
        // A slower line may be longer than one line speaks: cut it where the players can.
        uint32_t at = from;
        // Each piece starts where the one before ended, and a cut is made only while more than
        // `kMaxSpan` remains, so something is left for the last piece. `at` stays 0 in a first
        // piece from the clip's start, though its length is counted from `kFirstBound`.
        while (to - (at == 0 ? kFirstBound : at) > kMaxSpan) {
            uint32_t next = (at == 0 ? kFirstBound : at) + kMaxSpan;
            out.push_back({l.name, at, next});
            at = next;
        }
        out.push_back({l.name, at, to});
    }
    return out;
}

ChangedClips::ChangedClips(fs::path store, fs::path dir, VoiceChange change)
    : store_(std::move(store)), dir_(std::move(dir)), change_(change) {}

void ChangedClips::scan() {
    files_.clear();
    std::error_code ec;
    for (auto it = fs::directory_iterator(store_ / "YIN", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (file.size() < 6) continue;
        // Drops the first character and the last four: "fabc.YIN" gives "abc".
        std::string name = file.substr(1, file.size() - 5);
        auto found = files_.find(name);
        // Directory order is unspecified; taking the smallest file name makes the choice between
        // two files of one clip the same on every scan.
        if (found == files_.end() || file < found->second) files_[name] = file;
    }
}

bool ChangedClips::make(const std::string& name, tools::Errors* errors) {
    if (made_.count(name)) return true;
    auto f = files_.find(name);
    // The store may have grown (a run's folder of links does) since it was last looked at.
    if (f == files_.end()) {
        scan();
        f = files_.find(name);
    }
    if (f == files_.end()) {
        errors->push_back("no clip \"" + name + "\" in " + store_.string());
        return false;
    }
    std::string bytes;
    if (!read_file(store_ / "YIN" / f->second, &bytes)) {
        errors->push_back((store_ / "YIN" / f->second).string() + ": can't be read");
        return false;
    }
    yinclip::ClipInfo info = yinclip::probe_bytes(bytes);
    if (!info.has_header) {
        errors->push_back((store_ / "YIN" / f->second).string() + ": not a YIN clip");
        return false;
    }
    // A header may claim more samples than the file has; only those present are decoded.
    uint32_t held =
        static_cast<uint32_t>(std::min<uint64_t>(info.form.wavlen, bytes.size() - kHeaderBytes));
    int rate = info.freq > 0 ? info.freq : yinclip::kDefaultRate;
    std::vector<uint8_t> sound =
        yinclip::decode_samples(std::string_view(bytes).substr(kHeaderBytes, held));
    std::vector<uint8_t> changed = change_sound(sound, rate, change_);
    std::error_code ec;
    fs::create_directories(dir_ / "YIN", ec);
    fs::path out = dir_ / "YIN" / ("f" + name + ".YIN");
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o << yinclip::clip_bytes(rate, changed);
    if (!o.flush()) {
        errors->push_back(out.string() + ": can't be written");
        return false;
    }
    // Noted only once the copy is written, so a clip that failed is tried again at the next call.
    made_[name] = {held, static_cast<uint32_t>(changed.size())};
    return true;
}

std::optional<std::vector<ClipLine>> ChangedClips::lines(const std::vector<ClipLine>& lines,
                                                         tools::Errors* errors) {
    for (const ClipLine& l : lines)
        if (!make(l.name, errors)) return std::nullopt;
    return retime_lines(
        lines, [&](const std::string& n) { return made_[n].before; },
        [&](const std::string& n) { return made_[n].after; });
}

}  // namespace clipsay
