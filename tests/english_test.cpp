// English in clipsay: the names of symbols, the front end over a word store's lexicon on
// strings alone, and spelling and mixed text over stores made by code.
#include "clipsay/english.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "clipsay/chinese.h"
#include "clipsay/store.h"
#include "clipsay/wordlist.h"
#include "support.h"
#include "yinclip/clip.h"

namespace {

namespace fs = std::filesystem;

using clipsay::Composed;
using clipsay::Composer;
using clipsay::EnglishFrontEnd;
using clipsay::Store;
using clipsay::Token;
using clipsay::Voice;
using clipsay::WordList;

/// A lexicon as the store's build writes it: the header, then "key\tclip" sorted bytewise.
WordList lexicon(const std::string& language, std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
    });
    std::string text = "#clipvoice-lexicon 1 " + language + "\n";
    for (const auto& e : entries) text += e + "\n";
    std::string error;
    auto w = WordList::from_text(text, &error);
    EXPECT_TRUE(w) << error;
    return *w;
}

// ---- Names --------------------------------------------------------------------------------

TEST(SymbolName, EnglishAndMandarinNamesAndNoneForLettersDigitsAndUnknowns) {
    struct Case {
        char32_t c;
        const char* english;
        const char* mandarin;
    } cases[] = {
        {U'@', "at", "艾特"},
        {U'.', "dot", "点"},
        {U'/', "slash", "斜杠"},
        {U'_', "underscore", "下划线"},
        {U'#', "hash", "井号"},
        {U'$', "dollar", "美元"},
        {U'\\', "backslash", "反斜杠"},
        {U'\uFF0C', "comma", "逗号"},
        {U'\uFF20', "at", "艾特"},  // a full-width form is its ASCII one's
        {U'a', "", ""},
        {U'7', "", ""},
        {U'\u4E2D', "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipsay::symbol_name(c.c, false), c.english) << static_cast<int>(c.c);
        EXPECT_EQ(clipsay::symbol_name(c.c, true), c.mandarin) << static_cast<int>(c.c);
    }
    // Every printable ASCII character that is not a letter or a digit has both names.
    for (char32_t c = 0x21; c < 0x7F; ++c) {
        bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        EXPECT_EQ(clipsay::symbol_name(c, false).empty(), alnum) << static_cast<char>(c);
        EXPECT_EQ(clipsay::symbol_name(c, true).empty(), alnum) << static_cast<char>(c);
    }
    EXPECT_EQ(clipsay::letter_key(U'Q'), "_q");
    EXPECT_EQ(clipsay::letter_key(U'q'), "_q");
    EXPECT_EQ(clipsay::letter_key(U'1'), "");
}

// ---- Spelling over stores made by code ----------------------------------------------------

void make_clip(const test::TempDir& dir, const std::string& file, uint32_t samples) {
    std::vector<uint8_t> sound(samples, 0x80);
    for (uint32_t i = 0; i < samples; ++i) sound[i] = static_cast<uint8_t>(0x80 + (i % 40) - 20);
    dir.write(file, yinclip::clip_bytes(11025, sound));
}

/// An English word store (a few words, the letters a, b, c) and a Mandarin store of the
/// syllables of a few names, each clip 3000 samples with the loud span 100 to 2899.
class EnglishStores : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> en_clips = {"_a",  "_b",     "_c",    "at",    "dot",  "one",
                                             "two", "dollar", "pause", "linux", "zero", "gener~1"};
        std::vector<std::string> cmn_clips = {"ai4", "te4", "dian3",  "mei3", "yuan2",
                                              "yi1", "er4", "zhong1", "pause"};
        for (auto [dir, clips] : {std::pair{"en", en_clips}, std::pair{"cmn", cmn_clips}}) {
            std::string index = "# clip samples first last\n";
            std::sort(clips.begin(), clips.end());
            for (const auto& c : clips) {
                make_clip(dir_, std::string(dir) + "/YIN/f" + c + ".YIN", 3000);
                index += c + " 3000 100 2899\n";
            }
            dir_.write(std::string(dir) + "/index.txt", index);
        }
        std::string error;
        en_ = Store::open(dir_ / "en", &error, nullptr);
        cmn_ = Store::open(dir_ / "cmn", &error, nullptr);
        ASSERT_TRUE(en_ && cmn_) << error;
    }
    test::TempDir dir_;
    std::optional<Store> en_, cmn_;
    WordList en_words_ =
        lexicon("en", {"_a\t_a", "_b\t_b", "_c\t_c", "at\tat", "dot\tdot", "one\tone", "two\ttwo",
                       "dollar\tdollar", "linux\tlinux", "zero\tzero", "general\tgener~1"});
    WordList cmn_words_ = lexicon("cmn", {"艾\tai4", "特\tte4", "点\tdian3", "美\tmei3",
                                          "元\tyuan2", "一\tyi1", "二\ter4", "中\tzhong1"});
    EnglishFrontEnd english_{en_words_};
    clipsay::ChineseFrontEnd mandarin_{cmn_words_, clipsay::ChineseFrontEnd::Dialect::kMandarin};
};

/// The clip names of a composition, one per clip (a clip's several windows once).
std::string clips_of(const Composed& c) {
    std::string out;
    const clipsay::ClipLine* prev = nullptr;
    for (const auto& l : c.lines) {
        if (prev && prev->name == l.line.name && prev->to == l.line.from) {
            prev = &l.line;
            continue;
        }
        out += (out.empty() ? "" : " ") + l.line.name;
        prev = &l.line;
    }
    return out;
}

TEST_F(EnglishStores, SpellingSaysEveryCharacterByItsNameInEnglishOrInMandarin) {
    Composer both(Voice{&*en_, &english_}, Voice{&*cmn_, &mandarin_});
    struct Case {
        const char* text;
        bool mandarin;
        const char* clips;
    } cases[] = {
        {"Ab1@", false, "_a _b one at"},
        {"Ab1@", true, "_a _b yi1 ai4 te4"},
        {"c.$2", true, "_c dian3 mei3 yuan2 er4"},
        {"c.$2", false, "_c dot dollar two"},
        {"中a", true, "zhong1 _a"},
    };
    for (const Case& c : cases) {
        Composed got = both.spell(c.text, c.mandarin);
        EXPECT_EQ(clips_of(got), c.clips) << c.text << " " << c.mandarin;
        EXPECT_TRUE(got.problems.empty()) << c.text << ": " << got.problems.front();
    }
    // Without a Han voice Mandarin names are not there to be said: English ones are.
    Composer english_only(Voice{&*en_, &english_});
    EXPECT_EQ(clips_of(english_only.spell("a@0", true)), "_a at zero");
}

TEST_F(EnglishStores, ACharacterWithoutANameOrAStoreWithoutLettersIsDescribed) {
    Composer both(Voice{&*en_, &english_}, Voice{&*cmn_, &mandarin_});
    Composed got = both.spell("a\u263Ab", false);
    EXPECT_EQ(clips_of(got), "_a _b");
    ASSERT_EQ(got.problems.size(), 1u);
    EXPECT_EQ(got.problems[0], "no name for \"\u263A\"");
    // The demo's kind of store has no letter names.
    EnglishFrontEnd demo;
    Composer plain(Voice{&*en_, &demo});
    Composed spelled = plain.spell("ab", false);
    EXPECT_EQ(clips_of(spelled), "");
    EXPECT_EQ(spelled.problems, (std::vector<std::string>{"no name for the letter \"a\"",
                                                          "no name for the letter \"b\""}));
}

}  // namespace
