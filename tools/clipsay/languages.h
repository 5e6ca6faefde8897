// The languages of a run: which store speaks which text, each with its front end, found by
// the options and the data directory, and the Composer over them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose.h"
#include "english.h"
#include "frontend/chinese.h"
#include "frontend/wordlist.h"
#include "store.h"

namespace clipsay {

/// The language names of -l.
inline constexpr const char* kLanguages[] = {"cmn", "yue", "en"};

class Languages {
public:
    /// The stores of a run. `language` is "" (by script: Han text is Mandarin when its store
    /// is there, the rest English), "cmn", "yue" (Han text in that language) or "en" (all
    /// text English). `store` (if not empty) stands in for the store of `language` (of
    /// English when that is ""); `english` is the English store otherwise. nullopt with an
    /// error added when a store named or needed is not one; the errors of the English store's
    /// lexicon go to `lexicon_errors`.
    static std::unique_ptr<Languages> open(const std::string& language, const std::string& store,
                                           const std::filesystem::path& english,
                                           const std::filesystem::path& data_dir,
                                           tools::Errors* errors, tools::Errors* lexicon_errors);

    /// The English store where none is named: the word store of `data_dir` when it is
    /// there, else the demo's.
    static std::filesystem::path default_english(const std::filesystem::path& data_dir);

    const Composer& composer() const { return *composer_; }
    /// The Han store's lexicon, if there is a Han store.
    const WordList* han_words() const { return words_ ? &*words_ : nullptr; }
    /// The store the fallback clip comes from: the one -l names, else the English one.
    Store& primary() { return han_ && primary_is_han_ ? *han_ : *english_; }

private:
    Languages() = default;
    std::optional<Store> english_;
    std::optional<Store> han_;
    std::optional<WordList> words_;
    std::optional<WordList> english_words_;
    std::optional<EnglishFrontEnd> english_front_;
    std::unique_ptr<ChineseFrontEnd> han_front_;
    std::unique_ptr<Composer> composer_;
    bool primary_is_han_ = false;
};

}  // namespace clipsay
