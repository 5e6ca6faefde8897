// The English word store's build tool.
//
//   enstore words LEXICON CLIPS WAVDIR EXTRA... -- LIST...
//       the lexicon and the clip list of the word lists and the extra words (the files
//       before the --, a later one's text of a word winning), and the emoji, symbols and
//       Greek letters keyed to the words of their Unicode names; a file is
//       written only when it changes, and a WAV file in WAVDIR of a clip no longer listed is
//       removed.
//   enstore say CLIPS BATCH BATCHES WAVDIR VOICE RATE
//       espeak-ng says the clips of batch BATCH of BATCHES (by a hash of the name) into
//       WAVDIR/<clip>.wav, the silence at both ends cut, 5 ms kept before and 20 ms after.
//       A clip said before from the same text with the same voice is kept.
//
// One process says a whole batch through libespeak-ng: a process a word would cost more
// than the speech.
#include <espeak-ng/speak_lib.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "english_words.h"
#include "frontend/utf8.h"
#include "lexicon.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::cerr << "enstore: can't read " << p.string() << "\n";
        std::exit(1);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` to `p` unless it holds that already, so what depends on it is not redone.
void write_if_changed(const fs::path& p, const std::string& text) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        if (s.str() == text) return;
    }
    fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::cerr << "enstore: can't write " << tmp.string() << "\n";
            std::exit(1);
        }
    }
    fs::rename(tmp, p);
}

std::string utf8(char32_t c) {
    std::string s;
    clipsay::utf8_append(s, c);
    return s;
}

// What a screen reader names by its Unicode name: emoji (their words said, so a message's
// emoji is heard as words, not spelled), the symbols of text (their missing words spelled:
// a few hundred words more for characters rarely met), Greek letters; a flag's letters as
// letters. Box drawing, block elements and braille are drawing, not text.
std::vector<stores::NamedCharacter> named_characters() {
    std::vector<stores::NamedCharacter> named;
    for (UChar32 c = 0xA0; c < 0x1FB00; ++c) {
        if (c >= 0x2500 && c < 0x25A0) continue;
        if (c >= 0x2800 && c < 0x2900) continue;
        if (c >= 0x2C00 && c < 0x1F000) continue;
        if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) {
            named.push_back({utf8(static_cast<char32_t>(c)),
                             std::string("_") + static_cast<char>('a' + (c - 0x1F1E6))});
            continue;
        }
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) continue;
        int8_t type = u_charType(c);
        bool emoji = u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION);
        bool greek = c >= 0x391 && c <= 0x3C9;
        bool symbol = type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL ||
                      type == U_OTHER_SYMBOL || type == U_OTHER_NUMBER;
        if (!emoji && !greek && !symbol) continue;
        char buf[128];
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
        if (U_FAILURE(err) || n <= 0) continue;
        std::string name(buf, static_cast<size_t>(n));
        for (char& ch : name)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // Said the way people say them: "pi", "capital sigma", "one half", "thumbs up".
        auto drop = [&](std::string_view part, std::string_view with = {}) {
            size_t at = name.find(part);
            if (at != std::string::npos) name.replace(at, part.size(), with);
        };
        drop("greek small letter ");
        drop("greek capital letter ", "capital ");
        drop("vulgar fraction ");
        if (name.size() > 5 && name.compare(name.size() - 5, 5, " sign") == 0)
            name.resize(name.size() - 5);
        named.push_back({utf8(static_cast<char32_t>(c)), name, emoji || greek});
    }
    return named;
}

int words(int argc, char** argv) {
    if (argc < 8) return 2;
    fs::path lexicon = argv[2], clips = argv[3], wavs = argv[4];
    std::string extra;
    int i = 5;
    for (; i < argc && std::string_view(argv[i]) != "--"; ++i) extra += read_file(argv[i]) + "\n";
    if (i == 5 || i + 1 >= argc) return 2;
    std::vector<std::string> lists;
    for (++i; i < argc; ++i) lists.push_back(read_file(argv[i]));
    stores::EnglishStore store = stores::english_store(lists, extra, named_characters());
    fs::create_directories(lexicon.parent_path());
    fs::create_directories(wavs);
    write_if_changed(lexicon, stores::lexicon_file(stores::Language::kEnglish, store.lexicon));
    write_if_changed(clips, stores::clip_list(store));
    for (const auto& e : fs::directory_iterator(wavs)) {
        std::string file = e.path().filename().string();
        if (e.path().extension() != ".wav") continue;
        if (!store.clips.count(file.substr(0, file.size() - 4))) fs::remove(e.path());
    }
    return 0;
}

std::vector<short>* g_sound = nullptr;

int collect(short* wav, int n, espeak_EVENT*) {
    if (wav && n > 0) g_sound->insert(g_sound->end(), wav, wav + n);
    return 0;
}

void put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string wav_file(const std::vector<short>& sound, int rate) {
    std::string w = "RIFF";
    uint32_t data = static_cast<uint32_t>(sound.size() * 2);
    put(w, 36 + data, 4);
    w += "WAVEfmt ";
    put(w, 16, 4);
    put(w, 1, 2);  // PCM
    put(w, 1, 2);  // mono
    put(w, static_cast<uint32_t>(rate), 4);
    put(w, static_cast<uint32_t>(rate) * 2, 4);
    put(w, 2, 2);
    put(w, 16, 2);
    w += "data";
    put(w, data, 4);
    for (short s : sound) put(w, static_cast<uint16_t>(s), 2);
    return w;
}

// The speech without the silence at its ends (what is below 0.3 % of full scale, as sox's
// silence effect is told in the syllable stores), 5 ms kept before and 20 ms after.
std::vector<short> trimmed(const std::vector<short>& sound, int rate) {
    const int quiet = 32768 * 3 / 1000;
    size_t first = 0, last = sound.size();
    while (first < sound.size() && std::abs(sound[first]) <= quiet) ++first;
    while (last > first && std::abs(sound[last - 1]) <= quiet) --last;
    std::vector<short> out(static_cast<size_t>(rate) * 5 / 1000, 0);
    out.insert(out.end(), sound.begin() + static_cast<std::ptrdiff_t>(first),
               sound.begin() + static_cast<std::ptrdiff_t>(last));
    out.resize(out.size() + static_cast<size_t>(rate) * 20 / 1000, 0);
    return out;
}

uint32_t name_hash(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

int say(int argc, char** argv) {
    if (argc != 8) return 2;
    auto clips = stores::parse_clip_list(read_file(argv[2]));
    const unsigned batch = static_cast<unsigned>(std::atoi(argv[3]));
    const unsigned batches = static_cast<unsigned>(std::atoi(argv[4]));
    const fs::path wavs = argv[5];
    const std::string voice = argv[6];
    const int speed = std::atoi(argv[7]);
    if (batches == 0 || batch >= batches) return 2;

    // What this batch said last time, and how: a clip is said again only when that changed.
    const std::string how = "voice " + voice + " rate " + argv[7] + " trim 3/1000 5 20";
    const fs::path said_path = wavs / (".said-" + std::to_string(batch) + ".txt");
    std::map<std::string, std::string> said;
    std::error_code ec;
    if (fs::exists(said_path, ec)) {
        std::string text = read_file(said_path);
        if (text.compare(0, how.size() + 1, how + "\n") == 0)
            said = stores::parse_clip_list(text.substr(how.size() + 1));
    }

    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0 || espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
        std::cerr << "enstore: espeak-ng can't speak with the voice " << voice << "\n";
        return 1;
    }
    espeak_SetParameter(espeakRATE, speed, 0);
    std::vector<short> sound;
    g_sound = &sound;
    espeak_SetSynthCallback(collect);

    std::string done = how + "\n";
    for (const auto& [clip, text] : clips) {
        if (name_hash(clip) % batches != batch) continue;
        fs::path wav = wavs / (clip + ".wav");
        auto before = said.find(clip);
        if (before == said.end() || before->second != text || !fs::exists(wav, ec)) {
            sound.clear();
            espeak_ERROR e = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8 | espeakPHONEMES, nullptr, nullptr);
            if (e == EE_OK) e = espeak_Synchronize();
            if (e != EE_OK || sound.empty()) {
                std::cerr << "enstore: espeak-ng said nothing for \"" << text << "\"\n";
                return 1;
            }
            write_if_changed(wav, wav_file(trimmed(sound, rate), rate));
        }
        done += clip + "\t" + text + "\n";
    }
    espeak_Terminate();
    write_if_changed(said_path, done);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    int rc = command == "words" ? words(argc, argv) : command == "say" ? say(argc, argv) : 2;
    if (rc == 2)
        std::cerr << "usage: enstore words LEXICON CLIPS WAVDIR EXTRA... -- LIST...\n"
                     "       enstore say CLIPS BATCH BATCHES WAVDIR VOICE RATE\n";
    return rc;
}
