// Text into words: the separators, letter case, and the lexicon format. Pure functions on
// strings.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/errors.h"

namespace clipsay {

/// The words of `text` in order. Blanks, controls and punctuation separate words; letters,
/// digits and other non-ASCII characters make them up. Bytes that are not UTF-8 are read as
/// Latin-1, so text in either form gives the same words (always as UTF-8).
std::vector<std::string> split_words(std::string_view text);

/// `s` with its letters in lower case: ASCII, Latin-1, Latin Extended-A, Greek and
/// Cyrillic capitals; everything else is left as it is.
std::string fold_case(std::string_view s);

/// One lexicon entry: the clip names a word is spoken with, in order.
using Lexicon = std::map<std::string, std::vector<std::string>>;

/// Reads a lexicon text: one entry a line, a word then its clip names, separated by blanks;
/// a field starting with '#' begins a comment to the end of the line. Words are kept
/// case-folded; a later entry for a word replaces an earlier one. A line that has a word but
/// no clip, or whose word is not one word, is skipped and described in `errors`
/// ("line N: ...").
Lexicon parse_lexicon(std::string_view text, tools::Errors* errors);

/// The longest line spoken at once: a longer one is spoken in pieces.
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

/// UTF-8 text that arrives in parts (standard input, decoded) cut into lines, in time linear
/// in its length and memory bounded by `max_bytes`. A longer line is cut after the last ASCII
/// separator that keeps a piece within the bound, else after the last other punctuation or
/// blank (full-width), else between two characters; an ASCII word longer than the bound is
/// dropped whole.
class LineCutter {
public:
    explicit LineCutter(size_t max_bytes = kMaxLineBytes) : max_(max_bytes ? max_bytes : 1) {}
    /// Adds `bytes`; each line (without its '\n') or piece they complete goes to `out`.
    void feed(std::string_view bytes, std::vector<std::string>* out);
    /// What is left after the last line end: the last line when it had none.
    const std::string& rest() const { return pending_; }
    /// How many words were dropped for their length so far.
    size_t dropped_words() const { return dropped_; }

private:
    size_t max_;
    std::string pending_;
    bool dropping_ = false;  // inside a word too long to keep
    size_t dropped_ = 0;
};

}  // namespace clipsay
