// The lexicon compiler: character readings from Unihan and word readings from Rime word
// lists, made into the sorted file clipsay maps, and the syllables a store needs clips for.
// Parsers take text; reading files is left to the thin tool around them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace stores {

enum class Language { kMandarin, kCantonese, kEnglish };

/// "cmn", "yue" or "en" (the English word store's lexicon).
std::string_view language_code(Language lang);

/// The longest word the lexicon keeps, in characters.
inline constexpr size_t kMaxWordLength = 8;

/// Whether `c` is a Han character a key may hold.
bool is_han(char32_t c);

/// Whether `syl` is a clip name of the language: lower-case letters, then a tone digit (1-5
/// Mandarin, 1-6 Cantonese), 8.3 with its "f" in front.
bool is_syllable(Language lang, std::string_view syl);

/// Pinyin with tone marks ("zhǎng", "lǜ", "de") as a clip name ("zhang3", "lv4", "de5");
/// empty when it is not one.
std::string pinyin_to_clip_name(std::string_view marked);

/// A character's readings, best first, from its Unihan fields: for Mandarin kHanyuPinlu by
/// falling frequency, then kMandarin, except that a neutral tone first gives way to
/// kMandarin's first reading when that has a tone (unless `as_counted`); for Cantonese
/// kCantonese in its order. Readings that are not clip names are dropped.
std::vector<std::string> character_readings(Language lang,
                                            const std::map<std::string, std::string>& fields,
                                            bool as_counted = false);

/// Unihan_Readings.txt: the fields the language reads, per code point.
std::map<char32_t, std::map<std::string, std::string>> parse_unihan_readings(std::string_view text,
                                                                             Language lang);

/// Unihan_Variants.txt: each character's kSimplifiedVariant characters.
std::map<char32_t, std::vector<char32_t>> parse_simplified_variants(std::string_view text);

/// One entry of a Rime word list: its text, its syllables and its weight (a percentage; an
/// entry without a weight counts 100).
struct WordEntry {
    std::u32string key;
    std::vector<std::string> syllables;
    double weight = 100;
};

/// The entries of a Rime .dict.yaml file after its "..." header line, in file order.
std::vector<WordEntry> parse_rime_dict(std::string_view text);

/// The compiled lexicon: UTF-8 key -> syllables joined by blanks.
using Lexicon = std::map<std::string, std::string>;

/// How often each key occurs in running text, as a cost: -10 ln p of a unigram model,
/// rounded. The front end's segmentation takes the path of least cost.
using Costs = std::map<std::string, unsigned>;

/// The cost of a key no count is known for (a word listed for its reading, a rare character).
inline constexpr unsigned kUnknownCost = 200;  // as frontend/wordlist.h's

/// Everything the Mandarin lexicon is made from, all optional but Unihan.
struct Sources {
    /// Unihan_Readings.txt's fields of the language, per code point.
    std::map<char32_t, std::map<std::string, std::string>> unihan;
    /// Unihan's kSimplifiedVariant.
    std::map<char32_t, std::vector<char32_t>> simplified;
    /// OpenCC's TSCharacters / TSPhrases / STCharacters: a key's forms, the usual first.
    std::map<std::u32string, std::vector<std::u32string>> ts_characters, ts_phrases, st_characters;
    /// Toned word lists (terra-pinyin; for Cantonese jyut6ping3), in order of precedence.
    std::vector<std::vector<WordEntry>> toned;
    /// Toneless lists with weights: Simplified keys with counts of running text
    /// (pinyin-simp), and mainland readings with percentages (luna-pinyin).
    std::vector<WordEntry> counted, mainland;
};

/// An OpenCC dictionary in text form: "key<TAB>form form ..." lines.
std::map<std::u32string, std::vector<std::u32string>> parse_opencc(std::string_view text);

/// Compiles the lexicon and its costs from all the sources. Mandarin: a word's syllables
/// are chosen by the weight of their toneless spelling in running text, then the mainland
/// list's weight, then the toned list's, then how often its characters are said so; each
/// syllable with a tone the mainland dictionaries don't give its character takes the
/// mainland one. A character alone takes its most frequent reading.
Lexicon compile(Language lang, const Sources& sources, Costs* costs);

/// Compiles the lexicon: every Han character with a reading, then the words of `dicts` (in
/// the order given; of one word's entries the heaviest wins, of equals the one closest to
/// its characters' most frequent readings, then the first), and each word's Simplified forms
/// where no word of that form is listed itself.
Lexicon compile(Language lang, const std::map<char32_t, std::map<std::string, std::string>>& unihan,
                const std::map<char32_t, std::vector<char32_t>>& simplified,
                const std::vector<std::vector<WordEntry>>& dicts);

/// The lexicon file: the header line "#clipvoice-lexicon 2 <lang>", then
/// "key\tsyllables\tcost" lines in byte order (a key without a cost gets kUnknownCost).
std::string lexicon_file(Language lang, const Lexicon& lexicon, const Costs& costs = {});

/// Every syllable the store needs: those of the lexicon, those the front end's tone rules
/// make (Mandarin: each third tone's second, yi1 yi2 yi4, bu2 bu4, the particles') and
/// those of reading numbers.
std::set<std::string> store_syllables(Language lang, const Lexicon& lexicon);

/// UTF-8 of code points, and back (invalid bytes become U+FFFD).
std::string to_utf8(std::u32string_view s);
std::u32string from_utf8(std::string_view s);

}  // namespace stores
