// What every front end reads text as, and the interface they share: clipsay's composer
// cuts text into runs by script and hands each to the front end of its language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipsay {

/// What a front end reads text as.
struct Token {
    enum Kind {
        kWord,        ///< a word, spoken as its store's lexicon says (the English store)
        kSyllable,    ///< a clip name, spoken over the clip's loud span (a toned syllable)
        kShortPause,  ///< a comma's silence
        kLongPause,   ///< a full stop's or a line end's silence
        kWordGap,     ///< the short silence between two words of an English run
    };
    Kind kind;
    std::string text;
    bool operator==(const Token&) const = default;
};

/// One language's reading of text: segmentation, readings, rules, numbers, pauses. Each is
/// tested on strings alone.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    /// Appends the tokens of `text` (UTF-8, all of it this language's) to `out`; what it
    /// can't read is described in `problems` ("no reading for ...") and skipped.
    virtual void read(std::string_view text, std::vector<Token>* out,
                      std::vector<std::string>* problems) const = 0;
    /// Appends the tokens that say the letter `c` by its name (spelling); a front end
    /// without letter names describes that in `problems`.
    virtual void read_letter(char32_t c, std::vector<Token>* out,
                             std::vector<std::string>* problems) const;
};

}  // namespace clipsay
