// English: what a Latin run of text becomes over an English store, and the names of
// letters, digits and symbols that spelling says (in English, or in Han text for Mandarin).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compose.h"
#include "frontend/wordlist.h"
#include "tools/errors.h"

namespace clipsay {

/// The name of `c` as a screen reader says it ("dollar", "at", "underscore"), in English or,
/// with `mandarin`, in Han text ("美元", "艾特"); empty when none. Letters and digits have no
/// name here: a letter is said by its letter clip, a digit as its number.
std::string_view symbol_name(char32_t c, bool mandarin);

/// The small letters a Latin letter of U+0000 to U+017F comes from: "e" for é or E, "ae"
/// for Æ, "ss" for ß; empty for anything else.
std::string_view unaccented(char32_t c);

/// The lexicon key, and clip name, of the name of the letter `c` ("_a" for a, A or Å); empty
/// when `c` is not a Latin letter that one letter of a to z says.
std::string letter_key(char32_t c);

/// English text into the clips of an English store.
///
/// Without a lexicon (the demo store) it reads as it always did: the words split_words finds,
/// each a kWord that the store's own lexicon.txt or clip names speak, and no pauses.
///
/// Over a word store's lexicon (language "en": every word it says, its letters under
/// letter_key, each keyed to its clips) nothing is left unsaid, each clip said over its loud
/// span: a word of the store is its clip; an acronym (USB) and a word nothing else says are
/// spelled; letters and digits are cut apart (ext4); numbers, years, decimals, ordinals,
/// money and times are read in English; a contraction is whole, a possessive or a missing
/// plural the word and its s, a missing -ing, -ed or -ly the word and its ending; a compound
/// or a camel-case word its words; symbols inside a word are said by name; punctuation and
/// line ends are pauses. Only a character with neither letters nor a name is an error.
class EnglishFrontEnd : public FrontEnd {
public:
    EnglishFrontEnd() = default;
    explicit EnglishFrontEnd(const WordList& words) : words_(&words) {}

    void read(std::string_view text, std::vector<Token>* out, tools::Errors* errors) const override;
    void read_letter(char32_t c, std::vector<Token>* out, tools::Errors* errors) const override;

private:
    bool find_word(const std::string& key, std::vector<Token>* out) const;
    bool find_named(char32_t c, std::vector<Token>* out) const;
    void say_words(const std::vector<std::string>& words, std::vector<Token>* out,
                   tools::Errors* errors) const;
    void spell(std::string_view w, std::vector<Token>* out, tools::Errors* errors) const;
    void word(std::string_view w, bool shouted, bool in_mixed, std::vector<Token>* out,
              tools::Errors* errors) const;
    bool compound(const std::string& key, std::vector<Token>* out) const;
    bool derived(const std::string& key, bool compounds, std::vector<Token>* out) const;
    void number(std::string_view n, std::string_view after, bool* suffix_used,
                std::vector<Token>* out, tools::Errors* errors) const;
    void chunk(std::string_view t, bool shouted, std::vector<Token>* out,
               tools::Errors* errors) const;
    const WordList* words_ = nullptr;
};

}  // namespace clipsay
