// Says a text with espeak-ng and keeps the sound from its Nth phoneme on: a syllable said
// after a carrier vowel, without the carrier.
//
//   espeak_cut [-s WPM] DATA VOICE SKIP TEXT OUT.wav
//
// DATA holds espeak-ng-data, VOICE is a voice in it, TEXT is said with [[phonemes]] read as
// phonemes, SKIP is how many of its phonemes are cut from the start (pauses not counted),
// WPM the rate in words a minute (espeak-ng's -s; its default 175).
// espeak-ng starts a voiced initial (l, m, n, w, ...) after a pause some semitones below the
// tone and glides up into it; after a vowel it starts where that vowel ended. The cut falls
// where espeak-ng's own phoneme event says the next phoneme starts, softened over 5 ms.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<int16_t> g_samples;
std::vector<std::pair<int, std::string>> g_phonemes;  // sample where it starts, its name

int collect(short* wav, int n, espeak_EVENT* events) {
    if (wav && n > 0) g_samples.insert(g_samples.end(), wav, wav + n);
    for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_PHONEME) continue;
        std::string name(e->id.string, strnlen(e->id.string, sizeof e->id.string));
        if (name.empty() || name[0] == '_') continue;  // pauses
        g_phonemes.emplace_back(e->sample, name);
    }
    return 0;
}

void put_le(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
}

bool write_wav(const char* path, const std::vector<int16_t>& s, uint32_t rate) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const uint32_t data = static_cast<uint32_t>(s.size() * 2);
    std::fputs("RIFF", f);
    put_le(f, 36 + data, 4);
    std::fputs("WAVEfmt ", f);
    put_le(f, 16, 4);
    put_le(f, 1, 2);  // PCM
    put_le(f, 1, 2);  // mono
    put_le(f, rate, 4);
    put_le(f, rate * 2, 4);
    put_le(f, 2, 2);
    put_le(f, 16, 2);
    std::fputs("data", f);
    put_le(f, data, 4);
    for (int16_t v : s) put_le(f, static_cast<uint16_t>(v), 2);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int wpm = 0;
    if (argc > 2 && std::strcmp(argv[1], "-s") == 0) {
        wpm = std::atoi(argv[2]);
        if (wpm <= 0) argc = 0;  // not a rate: the usage below
        argv += 2;
        argc -= 2;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: espeak_cut [-s WPM] DATA VOICE SKIP TEXT OUT.wav\n");
        return 2;
    }
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, argv[1], espeakINITIALIZE_PHONEME_EVENTS);
    if (rate <= 0) {
        std::fprintf(stderr, "espeak_cut: espeak-ng found no data in %s\n", argv[1]);
        return 1;
    }
    if (espeak_SetVoiceByName(argv[2]) != EE_OK) {
        std::fprintf(stderr, "espeak_cut: no voice %s in %s\n", argv[2], argv[1]);
        return 1;
    }
    if (wpm > 0 && espeak_SetParameter(espeakRATE, wpm, 0) != EE_OK) {
        std::fprintf(stderr, "espeak_cut: espeak-ng takes no rate %d\n", wpm);
        return 1;
    }
    espeak_SetSynthCallback(collect);
    const std::string text = argv[4];
    if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakPHONEMES | espeakENDPAUSE, nullptr,
                     nullptr) != EE_OK ||
        espeak_Synchronize() != EE_OK) {
        std::fprintf(stderr, "espeak_cut: espeak-ng failed on \"%s\"\n", argv[4]);
        return 1;
    }
    espeak_Terminate();
    const size_t skip = static_cast<size_t>(std::atoi(argv[3]));
    if (g_phonemes.size() <= skip) {
        std::fprintf(stderr, "espeak_cut: \"%s\" has %zu phonemes, none after the first %zu\n",
                     argv[4], g_phonemes.size(), skip);
        return 1;
    }
    const size_t from = std::min(static_cast<size_t>(g_phonemes[skip].first), g_samples.size());
    std::vector<int16_t> kept(g_samples.begin() + static_cast<long>(from), g_samples.end());
    // The cut falls inside voicing: a 5 ms fade in keeps it from clicking.
    const size_t fade = std::min(kept.size(), static_cast<size_t>(rate / 200));
    for (size_t i = 0; i < fade; ++i)
        kept[i] = static_cast<int16_t>(kept[i] * static_cast<double>(i) / fade);
    if (!write_wav(argv[5], kept, static_cast<uint32_t>(rate))) {
        std::fprintf(stderr, "espeak_cut: can't write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
