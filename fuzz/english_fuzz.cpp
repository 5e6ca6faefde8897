// clipsay's English text front end over a word store's lexicon: any text (decoded as the
// tools decode it) is read into clips the lexicon names and pauses, never words left for
// another lexicon, never more than a bounded number of tokens a character, and every
// error names what has no clip.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clipsay/decode.h"
#include "clipsay/english.h"
#include "frontend/wordlist.h"
#include "fuzz_support.h"
#include "tools/errors.h"

namespace {

// The lexicon under test beside the names it can give: `clips` is collected from the readings of
// the same entries that `words` is built from, so a clip name outside the set can't have come from
// the lexicon.
struct Store {
    clipsay::WordList words;
    std::set<std::string> clips;
};

const Store& store() {
    // Built at the first call and shared read-only by every later input, so the sorting and
    // parsing are paid for once.
    static const Store s = [] {
        std::vector<std::string> entries = {"the\tthe",
                                            "mr\tmr",
                                            "cafe\tcafe",
                                            "it\tit",
                                            "file\tfile",
                                            "system\tsystem",
                                            "general\tgener~1",
                                            "dont\tdont~1",
                                            "don't\tdont~1",
                                            "and\tand",
                                            "dot\tdot",
                                            "at\tat",
                                            "percent\tpercent",
                                            "o'clock\toclock",
                                            "oh\toh",
                                            "minus\tminus",
                                            "dollar\tdollar",
                                            "point\tpoint",
                                            "hundred\thundred",
                                            "thousand\tthous~1",
                                            "japanese\tjapan~1",
                                            "korean\tkorean",
                                            "\xCF\x80\tpi",
                                            "\xF0\x9F\x98\x80\tgrinn~1 face"};
        for (const char* n : {"zero", "one", "two", "three", "four", "five", "six", "seven",
                              "eight", "nine", "ten", "twenty", "thirty", "first", "second"})
            entries.push_back(std::string(n) + "\t" + n);
        for (char c = 'a'; c <= 'z'; ++c) entries.push_back(std::string("_") + c + "\t_" + c);
        for (const char* s : {"sfx_s", "sfx_z", "sfx_iz", "sfx_ing", "sfx_d", "sfx_t", "sfx_id",
                              "sfx_ly", "un", "non"})
            entries.push_back(std::string(s) + "\t" + s);
        // WordList searches by halving, so the lines must be in bytewise order of their keys, the
        // part before the tab. std::string compares bytes as unsigned: "don't" comes before "dont"
        // (0x27 < 0x74), and the keys starting with 0xCF and 0xF0 come after all the ASCII ones.
        std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
        });
        // Version 1, as the entries have no cost field; each word then costs kUnknownCost.
        std::string text = "#clipvoice-lexicon 1 en\n";
        std::set<std::string> clips;
        for (const auto& e : entries) {
            text += e + "\n";
            std::string_view v = std::string_view(e).substr(e.find('\t') + 1);
            // Cuts the reading at its blanks: "grinn~1 face" gives "grinn~1", then "face". The
            // last name has no blank after it, so the whole rest is removed; npos + 1 would wrap
            // to 0, remove nothing and loop forever.
            while (!v.empty()) {
                size_t blank = v.find(' ');
                clips.insert(std::string(v.substr(0, blank)));
                v.remove_prefix(blank == std::string_view::npos ? v.size() : blank + 1);
            }
        }
        std::string error;
        auto w = clipsay::WordList::from_text(text, &error);
        fuzz::check(w.has_value(), "the lexicon can't be read");
        return Store{std::move(*w), std::move(clips)};
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tools::Errors errors;
    auto decoder = clipsay::Decoder::open("UTF-8", &errors);
    // The token bound below is measured on this decoded text, in bytes, not on the raw input: 9
    // bytes allow 64 * 10 = 640 tokens, and an empty text still allows 64.
    std::string text =
        decoder->feed(std::string_view(reinterpret_cast<const char*>(data), size), true, &errors);
    // Drops what opening and decoding reported, so that the check of the messages at the end sees
    // only those from `read`.
    errors.clear();
    clipsay::EnglishFrontEnd english(store().words);
    std::vector<clipsay::Token> tokens;
    english.read(text, &tokens, &errors);
    for (const clipsay::Token& t : tokens) {
        fuzz::check(t.kind != clipsay::Token::kWord, "a word left for another lexicon");
        // Only a syllable's text is looked up as a clip name; tokens of other kinds, such as
        // pauses, pass without it.
        if (t.kind == clipsay::Token::kSyllable)
            fuzz::check(store().clips.count(t.text) == 1, "a clip the lexicon doesn't name");
    }
    // A character is at most a few dozen clips: the longest number's words, a name.
    fuzz::check(tokens.size() <= 64 * (text.size() + 1), "tokens beyond any reading");
    // rfind with position 0 can match only at the start, so this tests how each message begins
    // without searching the rest of it.
    for (const std::string& p : errors)
        fuzz::check(p.rfind("no clip for \"", 0) == 0 || p.rfind("no name for", 0) == 0,
                    "an error that names no character");
    return 0;
}
