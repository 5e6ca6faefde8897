#include "languages.h"

namespace clipsay {
namespace fs = std::filesystem;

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
    if (language == "en") {
        l->composer_ = std::make_unique<Composer>(Voice{&*l->english_, &l->english_front_});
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
    l->composer_ = std::make_unique<Composer>(Voice{&*l->english_, &l->english_front_}, han,
                                              l->han_ && l->primary_is_han_);
    return l;
}

}  // namespace clipsay
