// What a listener hears, measured: a capture of the sink against the recording the virtual
// clock made of the same run. Levels are of 16-bit samples at the line-out's rate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace test {

using Samples = std::vector<int16_t>;

/// At most this is near-silence: what a sink renders when nothing is there.
constexpr int kNearSilence = 16;
/// Beyond this a sample is sound (an 8-bit step is 256).
constexpr int kAudible = 64;

/// The first sample from `from` on beyond `level`; s.size() when there is none.
inline size_t first_audible(const Samples& s, size_t from = 0, int level = kAudible) {
    for (size_t i = from; i < s.size(); ++i)
        if (std::abs(s[i]) > level) return i;
    return s.size();
}

/// The last sample beyond `level`; s.size() when there is none.
inline size_t last_audible(const Samples& s, int level = kAudible) {
    for (size_t i = s.size(); i-- > 0;)
        if (std::abs(s[i]) > level) return i;
    return s.size();
}

/// Normalised cross-correlation of capture[offset + i] with reference[i] for i in
/// [from, from + n) (clipped to the reference); capture outside its bounds is silence.
inline double correlation_at(const Samples& capture, const Samples& reference, long offset,
                             size_t from = 0, size_t n = SIZE_MAX) {
    const size_t end =
        n > reference.size() - std::min(from, reference.size()) ? reference.size() : from + n;
    double cr = 0, cc = 0, rr = 0;
    for (size_t i = from; i < end; ++i) {
        const double r = reference[i];
        rr += r * r;
        const long k = offset + static_cast<long>(i);
        if (k < 0 || k >= static_cast<long>(capture.size())) continue;
        const double c = capture[static_cast<size_t>(k)];
        cr += c * r;
        cc += c * c;
    }
    return cc > 0 && rr > 0 ? cr / std::sqrt(cc * rr) : 0;
}

struct Alignment {
    long offset = 0;         ///< capture[offset + i] is reference[i]
    double correlation = 0;  ///< over the whole reference at that offset
};

/// Among the offsets lo + k whose correlation is a peak within 0.002 of the best, the one
/// nearest `prefer`: a periodic sound matches itself a period on nearly as well.
inline long nearest_best(const std::vector<double>& ncc, long lo, long prefer) {
    const double top = *std::max_element(ncc.begin(), ncc.end());
    long best = prefer;
    long best_distance = -1;
    for (size_t k = 0; k < ncc.size(); ++k) {
        const bool peak =
            (k == 0 || ncc[k] >= ncc[k - 1]) && (k + 1 == ncc.size() || ncc[k] >= ncc[k + 1]);
        if (!peak || ncc[k] < top - 0.002) continue;
        const long off = lo + static_cast<long>(k);
        if (best_distance < 0 || std::labs(off - prefer) < best_distance) {
            best = off;
            best_distance = std::labs(off - prefer);
        }
    }
    return best;
}

/// Where `s` has its first 0.5 ms of near-silence from `from` on; s.size() if nowhere.
inline size_t first_gap(const Samples& s, size_t from, int rate_hz) {
    const size_t shortest = static_cast<size_t>(rate_hz) / 2000;
    size_t quiet = 0;
    for (size_t i = from; i < s.size(); ++i) {
        quiet = std::abs(s[i]) <= kNearSilence ? quiet + 1 : 0;
        if (quiet == shortest) return i + 1 - shortest;
    }
    return s.size();
}

/// Where the reference lies in the capture: guessed from where each becomes audible, then
/// searched 20 ms around that guess on the reference's first 300 ms of sound, or less where
/// the capture has a gap sooner (a window across a dropout would match neither side).
inline Alignment align(const Samples& capture, const Samples& reference, int rate_hz) {
    const size_t c0 = first_audible(capture), r0 = first_audible(reference);
    if (c0 == capture.size() || r0 == reference.size()) return {};
    const long guess = static_cast<long>(c0) - static_cast<long>(r0);
    const long reach = rate_hz / 50;
    const size_t window =
        std::clamp(first_gap(capture, c0, rate_hz) - c0, static_cast<size_t>(rate_hz) / 100,
                   static_cast<size_t>(rate_hz) * 3 / 10);
    std::vector<double> ncc(static_cast<size_t>(2 * reach + 1));
    for (long k = 0; k <= 2 * reach; ++k)
        ncc[static_cast<size_t>(k)] =
            correlation_at(capture, reference, guess - reach + k, r0, window);
    Alignment a;
    a.offset = nearest_best(ncc, guess - reach, guess);
    a.correlation = correlation_at(capture, reference, a.offset);
    return a;
}

/// A stretch of near-silence in the capture that the reference does not have.
struct Dropout {
    size_t at = 0;      ///< capture frame the near-silence starts at
    size_t frames = 0;  ///< of it where the reference has sound
};

/// Stretches of at least 0.5 ms of near-silence inside the captured sound (from its first to
/// its last audible sample) where the reference, aligned as `start` says, has 0.5 ms or more
/// of sound. Content the sink skipped or delayed moves the alignment: after each dropout it is
/// searched again on the 50 ms that follow.
inline std::vector<Dropout> find_dropouts(const Samples& capture, const Samples& reference,
                                          Alignment start, int rate_hz) {
    std::vector<Dropout> found;
    const size_t shortest = static_cast<size_t>(rate_hz) / 2000;
    const size_t window = static_cast<size_t>(rate_hz) / 20;
    const size_t first = first_audible(capture), last = last_audible(capture);
    if (first >= capture.size()) return found;
    long offset = start.offset;
    for (size_t i = first; i < last;) {
        if (std::abs(capture[i]) > kNearSilence) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < last && std::abs(capture[j]) <= kNearSilence) ++j;
        const size_t length = j - i;
        if (length >= shortest) {
            size_t sound = 0;
            for (size_t k = i; k < j; ++k) {
                const long r = static_cast<long>(k) - offset;
                sound += r < 0 || r >= static_cast<long>(reference.size()) ||
                         std::abs(reference[static_cast<size_t>(r)]) > kAudible;
            }
            if (sound >= shortest) {
                found.push_back({i, sound});
                // Resumed where it stopped (offset + length) or further on, having skipped
                // up to 200 ms of what was due: the capture's next 50 ms slid along the
                // reference over that range.
                const Samples ahead(
                    capture.begin() + static_cast<long>(j),
                    capture.begin() + static_cast<long>(std::min(j + window, capture.size())));
                const long resumed = offset + static_cast<long>(length);
                const long lo = offset - rate_hz / 5, hi = resumed + rate_hz / 200;
                std::vector<double> ncc(static_cast<size_t>(hi - lo + 1), 0.0);
                for (long off = lo; off <= hi; ++off) {
                    const long r = static_cast<long>(j) - off;
                    if (r >= 0 && r < static_cast<long>(reference.size()))
                        ncc[static_cast<size_t>(off - lo)] = correlation_at(reference, ahead, r);
                }
                const bool found_again = *std::max_element(ncc.begin(), ncc.end()) > 0.5;
                offset = found_again ? nearest_best(ncc, lo, resumed) : resumed;
            }
        }
        i = j;
    }
    return found;
}

}  // namespace test
