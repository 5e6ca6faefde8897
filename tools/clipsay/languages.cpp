#include "languages.h"

namespace clipsay {
namespace fs = std::filesystem;

fs::path Languages::default_english(const fs::path& data_dir) {
    std::error_code ec;
    fs::path words = data_dir / "stores" / "en";
    if (fs::is_directory(words / "YIN", ec) && fs::exists(words / "lexicon.lex", ec)) return words;
    return data_dir / "demo" / "store";
}

std::unique_ptr<Languages> Languages::open(const std::string& language, const std::string& store,
                                           const fs::path& english, const fs::path& data_dir,
                                           std::string* error, std::vector<std::string>* warnings) {
    std::unique_ptr<Languages> l(new Languages);
    bool han_named = language == "cmn" || language == "yue";
    fs::path english_dir = !store.empty() && !han_named ? fs::path(store) : english;
    std::vector<std::string> english_warnings;
    l->english_ = Store::open(english_dir, error, &english_warnings);
    if (!l->english_) return nullptr;
    for (const auto& w : english_warnings)
        warnings->push_back(l->english_->dir().string() + "/" + w);
    // A word store keys every word it says in its lexicon; the demo store has none.
    fs::path english_lexicon = l->english_->dir() / "lexicon.lex";
    std::error_code exists_ec;
    if (fs::exists(english_lexicon, exists_ec)) {
        l->english_words_ = WordList::open(english_lexicon, error);
        if (!l->english_words_) return nullptr;
        if (l->english_words_->language() != "en") {
            *error = english_lexicon.string() + ": a lexicon of \"" +
                     l->english_words_->language() + "\", not \"en\"";
            return nullptr;
        }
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
    if (han_named || fs::is_directory(han_dir, ec)) {
        l->han_ = Store::open(han_dir, error, nullptr);
        if (!l->han_) return nullptr;
        l->words_ = WordList::open(l->han_->dir() / "lexicon.lex", error);
        if (!l->words_) return nullptr;
        if (l->words_->language() != lang) {
            *error = (l->han_->dir() / "lexicon.lex").string() + ": a lexicon of \"" +
                     l->words_->language() + "\", not \"" + lang + "\"";
            return nullptr;
        }
        l->han_front_ = std::make_unique<ChineseFrontEnd>(
            *l->words_, lang == "yue" ? ChineseFrontEnd::Dialect::kCantonese
                                      : ChineseFrontEnd::Dialect::kMandarin);
        l->primary_is_han_ = han_named;
    }
    std::optional<Voice> han;
    if (l->han_) han = Voice{&*l->han_, l->han_front_.get()};
    l->composer_ = std::make_unique<Composer>(Voice{&*l->english_, &*l->english_front_}, han,
                                              l->han_ && l->primary_is_han_);
    return l;
}

}  // namespace clipsay
