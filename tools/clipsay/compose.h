// Text into play-list lines over the stores of a run: the text is cut into runs by script,
// each run read by the front end of its language into words, toned syllables and pauses,
// and those become clip lines of the run's stores.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/frontend.h"
#include "playlist.h"
#include "tools/errors.h"

namespace clipsay {

class Store;

/// A store and the front end that reads text for it.
struct Voice {
    Store* store = nullptr;
    const FrontEnd* front_end = nullptr;
};

/// A play-list line and the store whose clip it names.
struct StoreLine {
    Store* store = nullptr;
    ClipLine line;
};

/// What a text becomes: its lines in order, and what could not be spoken.
struct Composed {
    std::vector<StoreLine> lines;
    tools::Errors errors;  ///< what could not be spoken, each a message for standard error
};

/// The one table of pause lengths, in samples of the pause clip (11025 a second). `--rate`
/// scales them as it scales the syllables: the pause clip is changed like any other.
struct PauseLength {
    Token::Kind kind;
    uint32_t samples;
};
inline constexpr PauseLength kPauseLengths[] = {
    {Token::kShortPause, 1760},  // 160 ms: a comma, 、；：
    {Token::kLongPause, 3520},   // 320 ms: a sentence's end, 。！？… or a line end
    // 18 ms between two English words: about what espeak-ng leaves where one word meets the
    // next in running speech (17 ms on average); words said alone would run into each other.
    {Token::kWordGap, 200},
};
/// The samples of the pause `kind` (kShortPause, kLongPause or kWordGap) from kPauseLengths.
constexpr uint32_t pause_samples(Token::Kind kind) {
    for (const PauseLength& p : kPauseLengths)
        if (p.kind == kind) return p.samples;
    return 0;
}

/// The lines of a `kSyllable` token: the clip's loud span when the store's index has one,
/// else the whole clip; nullopt with an error added when the store can't speak it.
std::optional<std::vector<ClipLine>> syllable_lines(Store& store, const std::string& name,
                                                    tools::Errors* errors);

/// Text into play-list lines. Without a Han voice all text is the Latin voice's (as it was
/// before there were other languages); with one, Han runs go to it and the rest to the Latin
/// voice, in order, each pause from punctuation a silence of the store it falls in. A
/// sentence's end is its pause wherever it falls, at the end of the text too, so that lines
/// said one after the other are sentences apart; a comma's pause is heard only between
/// things said.
class Composer {
public:
    /// `han_first`: text of no script of its own (digits, symbols alone) is the Han voice's,
    /// as when the language asked for is Chinese.
    explicit Composer(Voice latin, std::optional<Voice> han = std::nullopt, bool han_first = false)
        : latin_(latin), han_(han), han_first_(han_first) {}

    /// The lines of `text` (UTF-8).
    Composed compose(std::string_view text) const;
    /// Every character of `text` said by its name: Latin letters as the English letter
    /// names, digits and symbols by name (in Mandarin when `mandarin` and there is a Han
    /// voice), Han characters as their syllable. Defined in english.cpp.
    Composed spell(std::string_view text, bool mandarin) const;

private:
    void add(const Voice& v, std::string_view text, Composed* out, bool* pending_long,
             bool* pending_short) const;
    void add_tokens(const Voice& v, const std::vector<Token>& tokens, Composed* out,
                    bool* pending_long, bool* pending_short) const;
    // A syllable's lines, or why it has none: the same few hundred again and again.
    struct Said {
        std::vector<ClipLine> lines;
        tools::Errors errors;
    };
    const Said& syllable(Store& store, const std::string& name) const;
    Voice latin_;
    std::optional<Voice> han_;
    bool han_first_ = false;
    mutable std::map<const Store*, std::unordered_map<std::string, Said>> syllables_;
};

/// The one clip directory a run's play-list names (its directory line maps there): links to
/// the clips of every store the run speaks with. A clip keeps its name unless another
/// store's clip has it already; then it gets one of its own.
class ClipLinks {
public:
    explicit ClipLinks(std::filesystem::path yin_dir) : yin_dir_(std::move(yin_dir)) {}
    /// The name the clip `name` of `store` is linked under (linked at its first use), or
    /// empty with an error added.
    std::string link(Store& store, const std::string& name, tools::Errors* errors);

private:
    std::filesystem::path yin_dir_;
    std::map<std::pair<const Store*, std::string>, std::string> names_;  // by store and clip
    std::map<std::string, const Store*> taken_;                          // by folded name
    unsigned next_ = 0;
};

}  // namespace clipsay
