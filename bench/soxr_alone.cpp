// libsoxr alone, called as the line-out calls it: 16-bit quality, int16 in and out, no
// dither, one thread, 128-sample blocks, the end of the run flushed. The floor for a
// recording: lptsay into a WAV file can't be faster than this on the same samples.
//   soxr_alone [--rate HZ] CHUNK REPEATS [OUT]
// CHUNK holds 8-bit unsigned samples; the run is CHUNK REPEATS times over (lptsay's chunks at
// one rate are one run), at HZ (default 1193180 / 108, lptsay's timer for 11025). OUT receives
// the 44100 Hz frames, the data of the WAV file lptsay writes; without it they are dropped.
#include <soxr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t kBlockSamples = 128;
constexpr size_t kOutFrames = 16384;
constexpr double kOutHz = 44100;

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    double rate = 1193180.0 / 108;
    int a = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rate") == 0) {
        rate = std::atof(argv[2]);
        a = 3;
    }
    if (argc - a < 2) {
        std::fprintf(stderr, "usage: soxr_alone [--rate HZ] CHUNK REPEATS [OUT]\n");
        return 2;
    }
    std::ifstream chunk_file(argv[a], std::ios::binary);
    const std::vector<uint8_t> chunk((std::istreambuf_iterator<char>(chunk_file)),
                                     std::istreambuf_iterator<char>());
    const long runs = std::atol(argv[a + 1]);
    std::FILE* out_file = argc - a > 2 ? std::fopen(argv[a + 2], "wb") : nullptr;
    if (chunk.empty() || runs <= 0 || (argc - a > 2 && !out_file)) {
        std::fprintf(stderr, "soxr_alone: bad chunk, repeat count or output\n");
        return 2;
    }

    const double t0 = now_s();
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t err = nullptr;
    soxr_t soxr = soxr_create(rate, kOutHz, 1, &err, &io, &quality, &runtime);
    if (err || !soxr) {
        std::fprintf(stderr, "soxr_alone: %s\n", err ? err : "soxr_create failed");
        return 1;
    }
    std::vector<int16_t> in(kBlockSamples), out(kOutFrames);
    uint64_t frames = 0;
    auto emit = [&](size_t n) {
        frames += n;
        if (out_file) std::fwrite(out.data(), sizeof(int16_t), n, out_file);
    };
    // The blocks run on across the repeats, as the line-out's pending samples do.
    const uint64_t total = static_cast<uint64_t>(chunk.size()) * runs;
    for (uint64_t at = 0; at < total; at += kBlockSamples) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlockSamples, total - at));
        for (size_t i = 0; i < n; ++i)
            in[i] = static_cast<int16_t>((chunk[(at + i) % chunk.size()] - 128) * 256);
        size_t used = 0;
        while (used < n) {
            size_t idone = 0, odone = 0;
            if (soxr_process(soxr, in.data() + used, n - used, &idone, out.data(), out.size(),
                             &odone))
                return 1;
            emit(odone);
            used += idone;
            if (idone == 0 && odone == 0) break;
        }
    }
    size_t odone = 0;
    do {
        if (soxr_process(soxr, nullptr, 0, nullptr, out.data(), out.size(), &odone)) return 1;
        emit(odone);
    } while (odone > 0);
    soxr_delete(soxr);
    const double secs = now_s() - t0;
    if (out_file && std::fclose(out_file) != 0) return 1;
    const double sound_s = static_cast<double>(chunk.size()) * runs / rate;
    std::fprintf(stderr, "soxr_alone: %.2f s of sound, %llu frames, %.3f s, %.0fx real time\n",
                 sound_s, static_cast<unsigned long long>(frames), secs, sound_s / secs);
    return 0;
}
