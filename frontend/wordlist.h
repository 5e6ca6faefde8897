// A compiled lexicon of words and their toned syllables: the file "lexicon.lex" of a
// Chinese store, mapped and binary-searched as it lies, never parsed at load.
//
//   #clipvoice-lexicon 2 cmn
//   银行<TAB>yin2 hang2<TAB>84
//   ...
//
// After the header line, one word a line, keys unique and sorted bytewise; the last field
// is the word's cost, -10 ln of its probability in running text (version 1 files have
// none: every word costs kUnknownCost).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipsay {

/// The most characters a word of the lexicon has.
inline constexpr size_t kLongestWord = 8;

/// The cost of a word whose line gives none.
inline constexpr unsigned kUnknownCost = 200;

class WordList {
public:
    /// Reads the lexicon at `path` (a copy: a file changed later changes nothing of it);
    /// nullopt with `error` set when it can't be read, changed while read, or its header is
    /// not a lexicon's.
    static std::optional<WordList> open(const std::filesystem::path& path, std::string* error);
    /// A lexicon held in memory (for tests): `text` as the file would hold it.
    static std::optional<WordList> from_text(std::string text, std::string* error);

    /// The language of the header line ("cmn", "yue").
    const std::string& language() const { return language_; }

    /// The reading of the word `key` ("yin2 hang2"), if the lexicon has it.
    std::optional<std::string_view> find(std::string_view key) const;

    struct Match {
        size_t bytes = 0;              ///< how much of the text the word is
        std::string_view reading;      ///< its syllables, blank-separated
        unsigned cost = kUnknownCost;  ///< -10 ln of how often it is met
    };
    /// The longest word the lexicon has at the start of `text` (UTF-8), of at most
    /// kLongestWord characters, if any.
    std::optional<Match> longest(std::string_view text) const;
    /// Every word the lexicon has at the start of `text`, shortest first (at most
    /// kLongestWord, each of Han characters); returns how many it put in `out`.
    size_t words_at(std::string_view text, Match (&out)[kLongestWord]) const;

    /// The word of `key`'s line as a Match (for a key found by `find`).
    std::optional<Match> entry(std::string_view key) const;

    /// Calls `f(key, match)` for every line, in key order.
    template <typename F>
    void for_each(F f) const {
        for (size_t at = body_; at < size_;) {
            std::string_view key = key_at(at);
            size_t end = line_end(at);
            if (at + key.size() + 1 <= end) f(key, match_at(at, key.size()));
            at = end;
        }
    }

private:
    bool init(std::string* error);
    // The first line of [lo, hi) whose key is not less than `key`, or (`prefix`) the first
    // one whose key does not begin with `key` and is greater.
    size_t bound(size_t lo, size_t hi, std::string_view key, bool prefix) const;
    size_t line_start(size_t lo, size_t at) const;
    size_t line_end(size_t at) const;
    std::string_view key_at(size_t line) const;
    Match match_at(size_t line, size_t key_bytes) const;

    std::shared_ptr<const char> data_;
    size_t size_ = 0;
    size_t body_ = 0;  // where the first word's line begins
    std::string language_;
    // The lines of the words that begin with one or two characters, as found at their first
    // use: most of a text's searches begin there.
    // A cache of them, direct-mapped by the characters' code points (a slot another prefix
    // takes is found again by halving): a fixed size however long the text.
    struct Prefix {
        uint64_t code = 0;  // 0: empty
        size_t lo = 0, hi = 0;
    };
    mutable std::shared_ptr<Prefix> prefixes_;  // kPrefixesKept of them, zeroed lazily
};

/// One line of a lexicon file, as the writer takes it.
struct LexiconEntry {
    std::string_view key;      ///< a Han character or word, UTF-8
    std::string_view reading;  ///< its syllables, blank-separated
    unsigned cost = kUnknownCost;
};

/// The file WordList reads: the header line "#clipvoice-lexicon 2 <language>", then
/// "key<TAB>reading<TAB>cost" lines; `entries` must be unique and sorted by their keys' bytes.
std::string lexicon_text(std::string_view language, const std::vector<LexiconEntry>& entries);

/// How a screen reader tells the character `c` apart from its homophones: the most
/// frequent word of the lexicon that holds it, 的, then `c` ("中国的中"); empty when no word
/// holds it. Reads the whole lexicon (a few milliseconds): for one character at a time.
std::string describe_han(const WordList& words, char32_t c);

}  // namespace clipsay
