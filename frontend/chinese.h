// The Chinese front ends: Mandarin and Cantonese text into toned syllables over the word
// lexicon of their store. Segmentation takes the words of highest probability together (a
// unigram model over the lexicon's costs), so a character takes the reading of its word; numbers
// are read as a person reads them; punctuation and line ends are pauses; Mandarin gets its tone
// changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compose.h"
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

/// A number of Arabic digits (ASCII, with an optional decimal point and percent sign) in Han
/// numerals as it is read: 123 一百二十三, 10005 一万零五, 3.14 三点一四, 50% 百分之五十; digit by
/// digit (二零二六) when it is a year (`next`, the character after it, is 年) or starts with 0;
/// 2 before a measure word is 两. `counting` gets a flag for each byte of the result: whether
/// its character is said one by one (an 一 there keeps its tone).
std::string number_in_han(std::string_view number, char32_t next, std::vector<bool>* counting);

/// A number as written ("123", "3.6", "-5", "5-10", "10:30", "2026-01-05", "9.5.6",
/// "50%", digits and ASCII marks) in Han numerals as it is read, given the characters
/// before and after it (blanks aside): 第2次 第二次, -5度 零下五度, 5-10 五到十, 10:30
/// 十点三十分, 2026-01-05 二零二六年一月五日, 9.5.6 九点五点六, an 11-digit mobile number
/// digit by digit. `counting` as number_in_han's; before 月日号点时分秒年 all of it counting.
std::string written_number_in_han(std::string_view written, char32_t before, char32_t next,
                                  std::vector<bool>* counting);

}  // namespace clipsay
