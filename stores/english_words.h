// The English word store's words: which words of the word lists it says, the clip each has
// (its own name when that is a DOS name, else a mapped one), and the lexicon that keys every
// word to its clips. Pure functions on text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon.h"

namespace stores {

/// What the English store says: each clip and the text espeak-ng says it from.
struct EnglishStore {
    Lexicon lexicon;                           ///< key (lower case) -> clip names
    std::map<std::string, std::string> clips;  ///< clip name -> text (espeak-ng's input)
};

/// A character the store names (an emoji, a symbol): its text, its name in small letters
/// ("grinning face") and whether the store says the words of the name it lacks.
struct NamedCharacter {
    std::string text;
    std::string name;
    bool say_words = false;
};

/// The store of `lists` (word lists, a word a line: letters, maybe one apostrophe) and
/// `extra` (lines "key" or "key<TAB>text"; "#" comments): the words the front end itself
/// says, letters as "_a", sounds as "sfx_s" with phoneme text. A key of letters alone of up
/// to 7 is its own clip name, but "pause" (the silence); any other gets the name of its first
/// letters, '~' and a number ("gener~1"), given in key order. A possessive ("ability's") is
/// keyed to its plural's clip when the lists have it and is left out otherwise (the front end
/// says word + s). Of words that differ only in case, one clip: the lower-case word's text.
/// Each of `named` is keyed by its text to the clips of its name's words: the store's word,
/// a digit's word, else (unless the store says the words it lacks) the word's letters.
EnglishStore english_store(const std::vector<std::string>& lists, std::string_view extra,
                           const std::vector<NamedCharacter>& named = {});

/// The clip list: a line "clip<TAB>text" a clip, in name order.
std::string clip_list(const EnglishStore& store);

/// The clips of a clip list.
std::map<std::string, std::string> parse_clip_list(std::string_view text);

}  // namespace stores
