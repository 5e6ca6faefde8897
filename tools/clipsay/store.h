// A clip store on disk: YIN/f<name>.YIN clips, the fallback clip NOYIN.YIN and the lexicon
// lexicon.txt, and the words it can speak.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playlist.h"
#include "text.h"
#include "tools/errors.h"

namespace clipsay {

class Store {
public:
    /// Opens the store at `dir` (made absolute); nullopt with an error added when it has no
    /// YIN directory. Its lexicon's errors go to `lexicon_errors` when given ("lexicon.txt:
    /// line N: ..."): the store opens all the same.
    static std::optional<Store> open(const std::filesystem::path& dir, tools::Errors* errors,
                                     tools::Errors* lexicon_errors);

    const std::filesystem::path& dir() const { return dir_; }
    /// The fallback clip's path, or empty when the store has none.
    std::filesystem::path fallback() const;

    /// The play-list lines that speak `word`, or nullopt with an error added ("no clip for
    /// ...") when it can't be spoken.
    std::optional<std::vector<ClipLine>> lines_for(const std::string& word, tools::Errors* errors);

    /// A clip of the store: its name and file as spelt on disk, and its samples.
    struct Clip {
        std::string name;
        std::string file;
        uint32_t samples = 0;
    };
    /// The clip `name` (any case), or nullopt when there is none or it is not a YIN clip.
    std::optional<Clip> clip(const std::string& name);
    /// The loud span of clip `name` from the store's index.txt (0-based, inclusive), if any.
    std::optional<std::pair<uint32_t, uint32_t>> loud_span(const std::string& name) const;

private:
    struct Entry {
        std::string name;  ///< as the file spells it
        std::string file;
        std::optional<uint32_t> samples;  ///< read on first use; 0 when not a YIN clip
        std::string refusal;              ///< why the players refuse its header, if they do
    };
    Entry* find_clip(const std::string& name);
    // The name and span of the clip `key` (folded) in a sorted index, searched where it lies.
    std::optional<std::pair<std::string, std::pair<uint32_t, uint32_t>>> indexed(
        std::string_view key) const;
    uint32_t samples_of(Entry& e);

    std::filesystem::path dir_;
    std::map<std::string, Entry> clips_;  // by case-folded name
    Lexicon lexicon_;
    std::map<std::string, std::pair<uint32_t, uint32_t>> spans_;  // by case-folded name
    std::shared_ptr<const std::string> index_text_;  // a sorted index, searched by its lines
    std::vector<uint32_t> index_lines_;
};

}  // namespace clipsay
