// English: what a Latin run of text becomes over an English store, and the names of
// letters, digits and symbols that spelling says (in English, or in Han text for Mandarin).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compose.h"
#include "wordlist.h"

namespace clipsay {

/// The name of `c` as a screen reader says it ("dollar", "at", "underscore"), in English or,
/// with `mandarin`, in Han text ("美元", "艾特"); empty when none. Letters and digits have no
/// name here: a letter is said by its letter clip, a digit as its number.
std::string_view symbol_name(char32_t c, bool mandarin);

/// The lexicon key, and clip name, of the name of the letter `c` ("_a" for a or A); empty
/// when `c` is not a Latin letter a to z.
std::string letter_key(char32_t c);

/// English text into the clips of an English store.
///
/// Without a lexicon (the demo store) it reads as it always did: the words split_words finds,
/// each a kWord that the store's own lexicon.txt or clip names speak, and no pauses.
///
/// Over a word store's lexicon (language "en": every word it says, its letters under
/// letter_key, each keyed to its clip) every word becomes a clip of its loud span.
class EnglishFrontEnd : public FrontEnd {
public:
    EnglishFrontEnd() = default;
    explicit EnglishFrontEnd(const WordList& words) : words_(&words) {}

    void read(std::string_view text, std::vector<Token>* out,
              std::vector<std::string>* problems) const override;
    void read_letter(char32_t c, std::vector<Token>* out,
                     std::vector<std::string>* problems) const override;

private:
    const WordList* words_ = nullptr;
};

}  // namespace clipsay
