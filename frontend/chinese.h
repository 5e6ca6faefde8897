// The Chinese front ends: Mandarin and Cantonese text into toned syllables over the word
// lexicon of their store. Segmentation takes the words of highest probability together (a
// unigram model over the lexicon's costs), so a character takes the reading of its word; numbers
// are read as a person reads them; punctuation and line ends are pauses; Mandarin gets its tone
// changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend.h"
#include "wordlist.h"

namespace clipsay {

class ChineseFrontEnd : public FrontEnd {
public:
    enum class Dialect { kMandarin, kCantonese };
    ChineseFrontEnd(const WordList& words, Dialect dialect) : words_(words), dialect_(dialect) {}

    void read(std::string_view text, std::vector<Token>* out,
              std::vector<std::string>* problems) const override;

private:
    const WordList& words_;
    Dialect dialect_;
};

/// The syllable a Zhuyin letter is named by, as a Mandarin reader says it ("bo1" for ㄅ);
/// empty for any other character.
std::string_view zhuyin_syllable(char32_t c);

/// Zhuyin's tone marks (ˊ ˇ ˋ ˙ ˉ): said as nothing, their letter's name being said.
inline bool is_zhuyin_tone(char32_t c) {
    return c == 0x02C7 || c == 0x02C9 || c == 0x02CA || c == 0x02CB || c == 0x02D9;
}

/// A word of a segmentation: its bytes in the text and its reading (empty: no word holds
/// that character).
struct Piece {
    size_t at = 0;
    size_t bytes = 0;
    std::string_view reading;
    bool operator==(const Piece&) const = default;
};

/// `text` (Han characters) cut into the words whose costs sum least, the fewest words of
/// equal cost: a dynamic programme over the characters, each trying at most kLongestWord
/// words.
std::vector<Piece> best_path(const WordList& words, std::string_view text);

}  // namespace clipsay
