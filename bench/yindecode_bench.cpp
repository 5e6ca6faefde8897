// yindecode against the byte-by-byte loop it replaced, on a clip's 5000 bytes and on 1 MiB:
// nanoseconds a byte, best of 7 rounds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/yin.h"

namespace {

__attribute__((noinline)) void byte_by_byte(const uint8_t* stored, uint8_t* out, uint32_t n) {
    // The stored bytes run backwards: with n = 5000, out[0] comes from stored[4999].
    for (uint32_t i = 0; i < n; ++i) out[i] = yinsample(stored[n - 1 - i]);
}

using Decode = void (*)(const uint8_t*, uint8_t*, uint32_t);

double ns_per_byte(Decode decode, uint32_t n) {
    std::vector<uint8_t> stored(n), out(n);
    // 97 is odd, so each run of 256 bytes holds every byte value once.
    for (uint32_t i = 0; i < n; ++i) stored[i] = static_cast<uint8_t>(i * 97 + 13);
    // About 2^28 bytes a round for either size: 53687 calls at 5000 bytes, 256 at 1 MiB. An n of 0
    // would divide by zero.
    const uint32_t reps = (1u << 28) / n;
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (uint32_t r = 0; r < reps; ++r) {
            decode(stored.data(), out.data(), n);
            // Makes the compiler take the output as read, so it can't drop the decoding.
            asm volatile("" ::"r"(out.data()) : "memory");
        }
        std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - t0;
        if (t.count() < best) best = t.count();
    }
    return best / (double(reps) * n);
}

}  // namespace

int main() {
    std::printf("%8s %14s %14s %7s\n", "bytes", "byte_by_byte", "yindecode", "ratio");
    for (uint32_t n : {5000u, 1u << 20}) {
        double slow = ns_per_byte(byte_by_byte, n), fast = ns_per_byte(yindecode, n);
        // A ratio below 1 means yindecode is the faster.
        std::printf("%8u %11.3f ns %11.3f ns %7.2f\n", n, slow, fast, fast / slow);
    }
}
