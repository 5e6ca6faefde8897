// Mandarin's tone rules, in one place: the particles read by their neighbours and the tone
// changes of speech, over the syllables of a stretch between pauses; and the syllables those
// rules can make, which a store must have clips for.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace clipsay {

/// A syllable of a stretch as the rules see it.
struct Syllable {
    std::string name;       ///< its clip name, "ma3"
    char32_t ch = 0;        ///< the character it reads, when its word's reading has one each
    int word = 0;           ///< which word of the stretch it belongs to
    bool counting = false;  ///< said one by one in a number (an 一 there keeps its tone)
};

/// 得, 地, 为 and 过 standing alone, read by their neighbours.
void mandarin_particles(std::vector<Syllable>& s);

/// The tone changes of 一 and 不 and of a third tone before a third.
void mandarin_sandhi(std::vector<Syllable>& s);

/// Adds to `syllables` (a lexicon's) every syllable the rules above can make of them.
void add_tone_changes(std::set<std::string>* syllables);

}  // namespace clipsay
