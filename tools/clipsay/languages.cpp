/*
 * Settles which stores a run needs, opens each with its lexicon and front end, and builds one
 * Composer over them. English comes first, since no run goes without it; the Han side follows only
 * when the language names it or the data directory holds a Mandarin store. Front ends and Composer
 * point at members of the same object, so it is built in place on the heap and its parts must
 * outlive both.
 */
#include "languages.h"

namespace clipsay {
namespace fs = std::filesystem;

// The folder counts as a word store only with both its clips and its lexicon. A path that can't be
// examined counts as absent, as the error code keeps these tests from throwing.
fs::path Languages::default_english(const fs::path& data_dir) {
    std::error_code ec;
    fs::path words = data_dir / "stores" / "en";
    if (fs::is_directory(words / "YIN", ec) && fs::exists(words / "lexicon.lex", ec)) return words;
    return data_dir / "demo" / "store";
}

std::unique_ptr<Languages> Languages::open(const std::string& language, const std::string& store,
                                           const fs::path& english, const fs::path& data_dir,
                                           tools::Errors* errors, tools::Errors* lexicon_errors) {
    std::unique_ptr<Languages> l(new Languages);
    bool han_named = language == "cmn" || language == "yue";
    // For "cmn" and "yue" `store` is the Han store, so English still comes from `english`.
    fs::path english_dir = !store.empty() && !han_named ? fs::path(store) : english;
    tools::Errors english_lexicon_errors;
    l->english_ = Store::open(english_dir, errors, &english_lexicon_errors);
    if (!l->english_) return nullptr;
    for (const auto& e : english_lexicon_errors)
        lexicon_errors->push_back(l->english_->dir().string() + "/" + e);
    // A word store keys every word it says in its lexicon; the demo store has none.
    fs::path english_lexicon = l->english_->dir() / "lexicon.lex";
    std::error_code exists_ec;
    if (fs::exists(english_lexicon, exists_ec)) {
        std::string error;  // the lexicon reader's own: frontend/ has only the standard library
        l->english_words_ = WordList::open(english_lexicon, &error);
        if (!l->english_words_) {
            errors->push_back(error);
            return nullptr;
        }
        if (l->english_words_->language() != "en") {
            errors->push_back(english_lexicon.string() + ": a lexicon of \"" +
                              l->english_words_->language() + "\", not \"en\"");
            return nullptr;
        }
        // The front end keeps a pointer to the list, so the list must already be in its final
        // place.
        l->english_front_.emplace(*l->english_words_);
    } else {
        l->english_front_.emplace();
    }
    if (language == "en") {
        l->composer_ = std::make_unique<Composer>(Voice{&*l->english_, &*l->english_front_});
        return l;
    }
    std::string lang = han_named ? language : "cmn";
    fs::path han_dir = han_named && !store.empty() ? fs::path(store) : data_dir / "stores" / lang;
    std::error_code ec;
    // A named Han language goes on without its folder, so that opening the store fails the run;
    // with "" a missing folder just leaves English alone.
    if (han_named || fs::is_directory(han_dir, ec)) {
        l->han_ = Store::open(han_dir, errors, nullptr);
        if (!l->han_) return nullptr;
        std::string error;
        l->words_ = WordList::open(l->han_->dir() / "lexicon.lex", &error);
        if (!l->words_) {
            errors->push_back(error);
            return nullptr;
        }
        if (l->words_->language() != lang) {
            errors->push_back((l->han_->dir() / "lexicon.lex").string() + ": a lexicon of \"" +
                              l->words_->language() + "\", not \"" + lang + "\"");
            return nullptr;
        }
        l->han_front_ = std::make_unique<ChineseFrontEnd>(
            *l->words_, lang == "yue" ? ChineseFrontEnd::Dialect::kCantonese
                                      : ChineseFrontEnd::Dialect::kMandarin);
        // With "" this stays false even when the Mandarin store was found: the fallback clip is
        // then English.
        l->primary_is_han_ = han_named;
    }
    std::optional<Voice> han;
    if (l->han_) han = Voice{&*l->han_, l->han_front_.get()};
    l->composer_ = std::make_unique<Composer>(Voice{&*l->english_, &*l->english_front_}, han,
                                              l->han_ && l->primary_is_han_);
    return l;
}

}  // namespace clipsay
