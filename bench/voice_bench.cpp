// The Chinese stores as a listener hears them: each clip's pitch contour (an F0 tracker of
// our own, YIN's difference function), whether its shape is its tone's, its active level,
// identical clips; and over play-lists, the level jumps at joins and syllables a second.
//
//   voice_bench contour FILE          F0 in Hz every 10 ms (a clip or any audio file)
//   voice_bench store cmn|yue STORE [F0DIR]
//                                     tone match per tone, levels, identical clips, F0 span;
//                                     F0DIR/<name>.f0 (Hz every 10 ms, 0 unvoiced: praat's
//                                     track, bench/voice_praat.sh) in place of our tracker
//   voice_bench joins STORE LIST...   join jumps and pace of play-lists (clipsay --playlist)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "yinclip/clip.h"
#include "yinclip/convert.h"

namespace {
namespace fs = std::filesystem;

constexpr double kRate = 11025;
constexpr int kHop = 110;     // 10 ms
constexpr int kWindow = 184;  // 17 ms: espeak-ng's falls are fast
constexpr int kMinLag = 22;   // 500 Hz
constexpr int kMaxLag = 184;  // 60 Hz

std::vector<float> load(const std::string& path) {
    std::vector<float> out;
    if (path.size() > 4 && (path.ends_with(".YIN") || path.ends_with(".yin"))) {
        std::string bytes;
        yinclip::Status s;
        if (!yinclip::read_whole_file(path, bytes, s)) return out;
        yinclip::ClipInfo info = yinclip::probe_bytes(bytes);
        if (!info.has_header) return out;
        auto n = std::min<size_t>(info.form.wavlen, bytes.size() - kHeaderBytes);
        for (uint8_t v : yinclip::decode_samples(std::string_view(bytes).substr(kHeaderBytes, n)))
            out.push_back((static_cast<float>(v) - 128.0f) / 128.0f);
        return out;
    }
    yinclip::Sound sound;
    if (yinclip::read_sound(path, 11025, sound).ok()) out = sound.samples;
    return out;
}

double rms_db(const std::vector<float>& x, size_t a, size_t b) {
    double e = 0;
    for (size_t i = a; i < b; ++i) e += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(e / static_cast<double>(std::max<size_t>(1, b - a)) + 1e-12);
}

/// The active level: the power of the 10 ms frames within 25 dB of the loudest, in dBFS.
double active_level(const std::vector<float>& x, size_t a = 0, size_t b = SIZE_MAX) {
    b = std::min(b, x.size());
    std::vector<double> frames;
    for (size_t i = a; i + kHop <= b; i += kHop) frames.push_back(rms_db(x, i, i + kHop));
    if (frames.empty()) return -120;
    double top = *std::max_element(frames.begin(), frames.end());
    double e = 0;
    int n = 0;
    for (double f : frames)
        if (f > top - 25) e += std::pow(10.0, f / 10), ++n;
    return 10 * std::log10(e / n);
}

std::vector<double> near_median(std::vector<double> f0);

/// F0 every 10 ms; 0 where unvoiced or quiet.
std::vector<double> contour(const std::vector<float>& x) {
    std::vector<double> f0;
    if (x.size() < static_cast<size_t>(kWindow + kMaxLag)) return f0;
    double top = -120;
    for (size_t i = 0; i + kWindow + kMaxLag <= x.size(); i += kHop)
        top = std::max(top, rms_db(x, i, i + kWindow));
    std::vector<double> d(kMaxLag + 2);
    for (size_t i = 0; i + kWindow + kMaxLag <= x.size(); i += kHop) {
        if (rms_db(x, i, i + kWindow) < top - 30) {
            f0.push_back(0);
            continue;
        }
        d[0] = 1;
        double sum = 0;
        for (int tau = 1; tau <= kMaxLag + 1; ++tau) {
            double s = 0;
            for (int j = 0; j < kWindow; ++j) {
                double v = x[i + j] - x[i + j + tau];
                s += v * v;
            }
            sum += s;
            d[tau] = sum > 0 ? s * tau / sum : 1;
        }
        int best = 0;
        for (int tau = kMinLag; tau <= kMaxLag; ++tau) {
            if (d[tau] < 0.2) {
                while (tau + 1 <= kMaxLag && d[tau + 1] < d[tau]) ++tau;
                best = tau;
                break;
            }
        }
        if (!best) {
            // No clear dip: the deepest, if it is deep enough to be a period.
            int deepest = kMinLag;
            for (int tau = kMinLag; tau <= kMaxLag; ++tau)
                if (d[tau] < d[deepest]) deepest = tau;
            if (d[deepest] < 0.45) best = deepest;
        }
        if (!best) {
            f0.push_back(0);
            continue;
        }
        double a = d[best - 1], b = d[best], c = d[best + 1];
        double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
        f0.push_back(kRate / (best + std::clamp(shift, -0.5, 0.5)));
    }
    // Octave slips and lone frames: keep what lies near the clip's median.
    return near_median(f0);
}

double semitones(double hz) {
    return 12 * std::log2(hz / 100);
}

/// The same kept near the median: octave slips and lone frames dropped.
std::vector<double> near_median(std::vector<double> f0) {
    std::vector<double> voiced;
    for (double f : f0)
        if (f > 0) voiced.push_back(f);
    if (voiced.empty()) return f0;
    std::nth_element(voiced.begin(), voiced.begin() + static_cast<long>(voiced.size() / 2),
                     voiced.end());
    double median = voiced[voiced.size() / 2];
    for (double& f : f0)
        if (f > 0 && std::abs(12 * std::log2(f / median)) > 7) f = 0;
    return f0;
}

/// A track another tracker wrote: one F0 in Hz a line, 0 where unvoiced.
std::vector<double> read_track(const fs::path& p) {
    std::vector<double> f0;
    std::ifstream in(p);
    for (double f; in >> f;) f0.push_back(f);
    return near_median(f0);
}

/// The voiced frames of a contour, in semitones.
std::vector<double> voiced_part(const std::vector<double>& f0) {
    std::vector<double> st;
    for (double f : f0)
        if (f > 0) st.push_back(semitones(f));
    return st;
}

/// Five points of the contour (0, 25, 50, 75, 100 %), each the mean about it.
std::vector<double> five_points(const std::vector<double>& st) {
    std::vector<double> p;
    const size_t n = st.size();
    for (int k = 0; k < 5; ++k) {
        double centre = (n - 1) * k / 4.0;
        size_t a = static_cast<size_t>(std::max(0.0, centre - n / 10.0));
        size_t b = std::min(n - 1, static_cast<size_t>(centre + n / 10.0));
        double s = 0;
        for (size_t i = a; i <= b; ++i) s += st[i];
        p.push_back(s / static_cast<double>(b - a + 1));
    }
    return p;
}

struct Clip {
    std::string name;
    int tone = 0;
    std::vector<double> st;  // voiced contour, semitones
    double level = -120;
    int clipped = 0;
    size_t samples = 0;
    std::string digest;
};

// A tone from its contour's shape: `st` its five points in semitones, `chao` the same on the
// store's own five levels (its 2nd to 98th percentile of F0). A pitch change of 1.5
// semitones or more within a syllable is a contour; less is a level tone. `lenient` takes a
// third of that (0.5 semitones, a dip of 1/3): a contour's direction more than its size.
int classify(const std::vector<double>& st, const std::vector<double>& chao, bool cantonese,
             bool lenient = false) {
    const double rise = st[4] - st[0];
    const double low = std::min({st[1], st[2], st[3]});
    const double mean = std::accumulate(chao.begin(), chao.end(), 0.0) / 5;
    const double step = lenient ? 0.5 : 1.5, dip = lenient ? 1.0 / 3 : 1.0;
    if (!cantonese) {
        if (st[0] - low >= dip && st[4] - low >= dip) return 3;  // a dip
        if (rise >= step) return 2;
        if (rise <= -step) return 4;
        return mean >= 3.5 ? 1 : 3;  // low and level: a half third tone
    }
    if (rise >= step) return chao[4] >= 4.0 ? 2 : 5;
    if (rise <= -step) return chao[0] >= 4.0 ? 1 : 4;
    if (mean >= 4.0) return 1;
    if (mean >= 2.6) return 3;
    return chao[4] <= 1.5 ? 4 : 6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p / 100 * static_cast<double>(v.size() - 1))];
}

std::map<std::string, std::vector<std::string>> read_index(const fs::path& store) {
    std::map<std::string, std::vector<std::string>> index;
    std::ifstream in(store / "index.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::vector<std::string> f;
        for (std::string w; s >> w;) f.push_back(w);
        if (!f.empty()) index[f[0]] = f;
    }
    return index;
}

int store(const std::string& lang, const fs::path& dir, const fs::path& tracks, bool list_misses) {
    const bool cantonese = lang == "yue";
    std::vector<Clip> clips;
    for (const auto& [name, fields] : read_index(dir)) {
        if (name == "pause") continue;
        Clip c;
        c.name = name;
        c.tone = isdigit(static_cast<unsigned char>(name.back())) ? name.back() - '0' : 0;
        std::vector<float> x = load((dir / "YIN" / ("f" + name + ".YIN")).string());
        c.samples = x.size();
        c.level = active_level(x);
        for (float v : x)
            if (v <= -1.0f || v >= 127.0f / 128) ++c.clipped;
        c.digest.assign(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(float));
        c.st = voiced_part(tracks.empty() ? contour(x) : read_track(tracks / (name + ".f0")));
        clips.push_back(std::move(c));
    }
    std::vector<double> all, levels;
    for (const Clip& c : clips) {
        all.insert(all.end(), c.st.begin(), c.st.end());
        levels.push_back(c.level);
    }
    double lo = percentile(all, 2), hi = percentile(all, 98);
    std::printf("%s: %zu clips; F0 %.0f-%.0f Hz (1st-99th percentile), %.1f semitones\n",
                lang.c_str(), clips.size(), 100 * std::exp2(percentile(all, 1) / 12),
                100 * std::exp2(percentile(all, 99) / 12),
                percentile(all, 99) - percentile(all, 1));
    std::map<int, std::pair<int, int>> match;  // tone -> matched, measured
    std::map<int, int> rhyme_match;            // tone -> matched over the rhyme alone
    std::map<int, int> lenient_match;          // tone -> matched by the lenient rule
    std::map<int, std::vector<std::vector<double>>> shapes;
    int unvoiced = 0;
    for (const Clip& c : clips) {
        if (c.tone < 1 || c.tone > (cantonese ? 6 : 4)) continue;
        if (c.st.size() < 4) {
            ++unvoiced;
            if (list_misses) std::printf("  no pitch: %s\n", c.name.c_str());
            ++match[c.tone].second;
            continue;
        }
        std::vector<double> st = five_points(c.st), chao;
        for (double s : st) chao.push_back(1 + 4 * (s - lo) / (hi - lo));
        shapes[c.tone].push_back(chao);
        int heard = classify(st, chao, cantonese);
        ++match[c.tone].second;
        if (classify(st, chao, cantonese, true) == c.tone) ++lenient_match[c.tone];
        // The rhyme alone: a voiced initial's pitch (l-, m-, n-, w-, y-) is the synthesiser's
        // glide up from its base, not the tone.
        std::vector<double> rhyme(c.st.begin() + static_cast<long>(c.st.size() / 5), c.st.end());
        std::vector<double> rst = five_points(rhyme), rchao;
        for (double s : rst) rchao.push_back(1 + 4 * (s - lo) / (hi - lo));
        if (classify(rst, rchao, cantonese) == c.tone) ++rhyme_match[c.tone];
        if (heard == c.tone) {
            ++match[c.tone].first;
        } else if (list_misses) {
            std::printf("  %s heard as %d:", c.name.c_str(), heard);
            for (double v : chao) std::printf(" %.1f", v);
            std::printf("\n");
        }
    }
    int m = 0, n = 0, rm = 0, lm = 0;
    for (const auto& [tone, mn] : match) {
        m += mn.first;
        n += mn.second;
        rm += rhyme_match[tone];
        lm += lenient_match[tone];
        std::vector<double> mean(5);
        for (const auto& s : shapes[tone])
            for (int k = 0; k < 5; ++k) mean[k] += s[k] / static_cast<double>(shapes[tone].size());
        std::printf(
            "  tone %d: %d/%d match (%.1f %%; rhyme %.1f %%; lenient %.1f %%), mean shape "
            "%.1f %.1f %.1f %.1f %.1f\n",
            tone, mn.first, mn.second, 100.0 * mn.first / mn.second,
            100.0 * rhyme_match[tone] / mn.second, 100.0 * lenient_match[tone] / mn.second, mean[0],
            mean[1], mean[2], mean[3], mean[4]);
    }
    std::printf("  all tones: %.1f %% (rhyme %.1f %%; lenient %.1f %%; %d without pitch)\n",
                100.0 * m / n, 100.0 * rm / n, 100.0 * lm / n, unvoiced);
    double med = percentile(levels, 50);
    double mean =
        std::accumulate(levels.begin(), levels.end(), 0.0) / static_cast<double>(levels.size());
    double var = 0;
    int far = 0, clipped = 0;
    for (const Clip& c : clips) {
        var += (c.level - mean) * (c.level - mean);
        if (std::abs(c.level - med) > 3) {
            ++far;
            if (list_misses) std::printf("  level %s %.1f\n", c.name.c_str(), c.level);
        }
        clipped += c.clipped;
    }
    std::printf(
        "  active level: median %.1f dBFS, sd %.2f dB, %d clips (%.1f %%) over 3 dB from "
        "the median; %d clipped samples\n",
        med, std::sqrt(var / static_cast<double>(levels.size())), far,
        100.0 * far / static_cast<double>(clips.size()), clipped);
    std::map<std::string, std::vector<std::string>> same;
    for (const Clip& c : clips) same[c.digest].push_back(c.name);
    int groups = 0, dupes = 0;
    for (const auto& [d, names] : same) {
        if (names.size() < 2) continue;
        ++groups;
        dupes += static_cast<int>(names.size());
        if (list_misses || groups <= 5) {
            std::printf("  identical:");
            for (const auto& nm : names) std::printf(" %s", nm.c_str());
            std::printf("\n");
        }
    }
    std::printf("  identical clips: %d in %d groups\n", dupes, groups);
    return 0;
}

/// Play-list lines "name from to" (DOS form), the directory line skipped.
std::vector<std::vector<std::string>> read_playlist(const fs::path& p) {
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(p);
    bool first = true;
    for (std::string line; std::getline(in, line);) {
        if (first) {
            first = false;
            continue;
        }
        std::istringstream s(line);
        std::vector<std::string> f;
        for (std::string w; s >> w;) f.push_back(w);
        if (f.size() == 3) lines.push_back(f);
    }
    return lines;
}

int joins(const fs::path& dir, const std::vector<std::string>& lists) {
    std::map<std::string, std::vector<float>> sound;
    int jumps = 0, count = 0, syllables = 0;
    double worst = 0, seconds = 0, pause_seconds = 0;
    std::string worst_at;
    for (const auto& list : lists) {
        double prev = 0;
        std::string prev_name;
        for (const auto& f : read_playlist(list)) {
            std::string name = f[0];
            for (char& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            uint32_t from = static_cast<uint32_t>(std::stoul(f[1]));
            uint32_t to = static_cast<uint32_t>(std::stoul(f[2]));
            if (from == 0) from = 45;
            double len = (to - from) / kRate;
            seconds += len;
            if (name == "pause") {
                pause_seconds += len;
                prev_name.clear();
                continue;
            }
            if (!sound.count(name))
                sound[name] = load((dir / "YIN" / ("f" + name + ".YIN")).string());
            double level = active_level(sound[name], from, to);
            ++syllables;
            if (!prev_name.empty()) {
                ++count;
                double jump = level - prev;
                if (std::abs(jump) > 6) ++jumps;
                if (std::abs(jump) > std::abs(worst))
                    worst = jump, worst_at = prev_name + " " + name;
            }
            prev = level;
            prev_name = name;
        }
    }
    std::printf(
        "  %d syllables, %d joins, %d over 6 dB (largest %+.1f dB, %s); %.2f syllables/s "
        "(%.2f without pauses)\n",
        syllables, count, jumps, worst, worst_at.c_str(), syllables / seconds,
        syllables / (seconds - pause_seconds));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool misses = false;
    if (!args.empty() && args[0] == "-v") {
        misses = true;
        args.erase(args.begin());
    }
    if (args.size() == 2 && args[0] == "contour") {
        std::vector<float> x = load(args[1]);
        std::printf("level %.1f dBFS, %zu samples\n", active_level(x), x.size());
        for (double f : contour(x)) std::printf("%.0f ", f);
        std::printf("\n");
        return 0;
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "store")
        return store(args[1], args[2], args.size() == 4 ? args[3] : "", misses);
    if (args.size() >= 3 && args[0] == "joins")
        return joins(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    std::fprintf(stderr,
                 "usage: voice_bench [-v] contour FILE | store cmn|yue STORE [F0DIR] | joins STORE "
                 "LIST...\n");
    return 2;
}
