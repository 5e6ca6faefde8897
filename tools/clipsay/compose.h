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

namespace clipsay {

class Store;

/// English, as the demo store speaks it: the words split_words finds, and no pauses.
class EnglishFrontEnd : public FrontEnd {
public:
    void read(std::string_view text, std::vector<Token>* out,
              std::vector<std::string>* problems) const override;
};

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
    std::vector<std::string> problems;  ///< each a message for standard error
};

/// The silences of pauses, in samples of a pause clip (at 11025 per second).
inline constexpr uint32_t kShortPauseSamples = 2200;
inline constexpr uint32_t kLongPauseSamples = 4400;

/// The lines of a `kSyllable` token: the clip's loud span when the store's index has one,
/// else the whole clip; nullopt with `problem` set when the store can't speak it.
std::optional<std::vector<ClipLine>> syllable_lines(Store& store, const std::string& name,
                                                    std::string* problem);

/// Text into play-list lines. Without a Han voice all text is the Latin voice's (as it was
/// before there were other languages); with one, Han runs go to it and the rest to the Latin
/// voice, in order, each pause from punctuation a silence of the store it falls in.
class Composer {
public:
    /// `han_first`: text of no script of its own (digits, symbols alone) is the Han voice's,
    /// as when the language asked for is Chinese.
    explicit Composer(Voice latin, std::optional<Voice> han = std::nullopt, bool han_first = false)
        : latin_(latin), han_(han), han_first_(han_first) {}

    /// The lines of `text` (UTF-8).
    Composed compose(std::string_view text) const;

private:
    void add(const Voice& v, std::string_view text, Composed* out, bool* pending_long,
             bool* pending_short) const;
    // A syllable's lines, or why it has none: the same few hundred again and again.
    struct Said {
        std::vector<ClipLine> lines;
        std::string problem;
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
    /// empty with `error` set.
    std::string link(Store& store, const std::string& name, std::string* error);

private:
    std::filesystem::path yin_dir_;
    std::map<std::pair<const Store*, std::string>, std::string> names_;  // by store and clip
    std::map<std::string, const Store*> taken_;                          // by folded name
    unsigned next_ = 0;
};

}  // namespace clipsay
