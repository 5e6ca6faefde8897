// English in clipsay: the names of symbols, the front end over a word store's lexicon on
// strings alone, and spelling and mixed text over stores made by code.
#include "clipsay/english.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "clipsay/store.h"
#include "clipsay/text.h"
#include "clipsay_support.h"
#include "frontend/chinese.h"
#include "frontend/wordlist.h"
#include "live_fixtures.h"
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
using test::lexicon;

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

// ---- The front end over a word store's lexicon ------------------------------------------------

/// A store's lexicon of a few words, the long ones mapped, the letters and the sounds of s.
const WordList& words() {
    static const WordList w = [] {
        std::vector<std::string> e = {"the\tthe",
                                      "general\tgeneral",
                                      "licenses\tlicen~1",
                                      "software\tsoftw~1",
                                      "don't\tdont~1",
                                      "it\tit",
                                      "it's\tits~1",
                                      "file\tfile",
                                      "system\tsystem",
                                      "at\tat",
                                      "dot\tdot",
                                      "slash\tslash",
                                      "and\tand",
                                      "point\tpoint",
                                      "oh\toh",
                                      "ram\tram",
                                      "terms\tterms",
                                      "conditions\tcondi~1",
                                      "a\ta",
                                      "hello\thello",
                                      "dash\tdash",
                                      "percent\tpercent",
                                      "convey\tconvey",
                                      "modified\tmodif~1",
                                      "un\tun",
                                      "warranty\twarra~1",
                                      "happy\thappy",
                                      "jump\tjump",
                                      "want\twant",
                                      "dollar\tdollar",
                                      "minus\tminus",
                                      "o'clock\to'clock",
                                      "cafe\tcafe",
                                      "naive\tnaive",
                                      "\U0001F600\tgrinn~1 face",
                                      "\U0001F44D\tthumbs up",
                                      "\u03C0\tpi",
                                      "japanese\tjapan~1",
                                      "korean\tkorean",
                                      "hebrew\thebrew",
                                      "mr\tmr",
                                      "cent\tcent",
                                      "cents\tcents",
                                      "ninety\tninety",
                                      "nineties\tninet~2",
                                      "fifties\tfifties",
                                      "december\tdecem~1"};
        for (const char* n :
             {"zero",     "one",     "two",      "three",  "four",    "five",   "six",   "seven",
              "eight",    "nine",    "ten",      "eleven", "sixteen", "twenty", "fifty", "thirty",
              "nineteen", "hundred", "thousand", "first",  "second",  "third"})
            e.push_back(std::string(n) + "\t" + n);
        for (char c = 'a'; c <= 'z'; ++c) e.push_back(std::string("_") + c + "\t_" + c);
        for (const char* s :
             {"sfx_s", "sfx_z", "sfx_iz", "sfx_ing", "sfx_d", "sfx_t", "sfx_id", "sfx_ly"})
            e.push_back(std::string(s) + "\t" + s);
        return lexicon("en", e);
    }();
    return w;
}

/// The clips a text is read as, blank-separated, "," a short pause and "." a long one, with
/// `gaps` "+" the gap between words; problems after " | ".
std::string read(const std::string& text, bool gaps = false) {
    EnglishFrontEnd english(words());
    std::vector<Token> tokens;
    std::vector<std::string> problems;
    english.read(text, &tokens, &problems);
    std::string out;
    for (const Token& t : tokens) {
        if (t.kind == Token::kWordGap && !gaps) continue;
        std::string s = t.kind == Token::kShortPause  ? ","
                        : t.kind == Token::kLongPause ? "."
                        : t.kind == Token::kWordGap   ? "+"
                                                      : t.text;
        out += (out.empty() ? "" : " ") + s;
    }
    for (const auto& p : problems) out += " | " + p;
    return out;
}

TEST(EnglishFrontEnd, EveryKindOfWordIsItsClipsOrItsLettersNeverNothing) {
    struct Case {
        const char* text;
        const char* clips;
    } cases[] = {
        // store words, any case; a long word through its mapped name
        {"The general", "the general"},
        {"SOFTWARE licenses", "softw~1 licen~1"},
        // an unknown word is spelled; an acronym is, even where it is a word of two letters
        {"Debian", "_d _e _b _i _a _n"},
        {"USB GPU HTTP", "_u _s _b _g _p _u _h _t _t _p"},
        {"the IT ram RAM", "the _i _t ram ram"},
        // a line in capitals is shouted: its words are words
        {"TERMS AND CONDITIONS", "terms and condi~1"},
        // letters and numbers cut apart; a lone letter among digits is its name
        {"ext4 F10 16GB mp3", "_e _x _t four _f ten sixteen _g _b _m _p three"},
        {"6.1 3.5 .5", "six point one three point five point five"},
        // numbers in English, a year as a year, ordinals, groups of thousands
        {"123", "one hundred twenty three"},
        {"2026 1905 2007", "twenty twenty six nineteen oh five two thousand seven"},
        {"1,200 1st 3rd", "one thousand two hundred first third"},
        {"007", "zero zero seven"},
        {"50%", "fifty percent"},
        // money, a minus, the time of day
        {"$5 $1 -3", "five dollar sfx_z one dollar minus three"},
        {"10:30 9:05 11:00", "ten thirty nine oh five eleven o'clock"},
        {"10:30pm 9:05am, 9:05 AM", "ten thirty _p _m nine oh five _a _m , nine oh five _a _m"},
        // cents; decades
        {"$5.50 $1.01 $0.99",
         "five dollar sfx_z fifty cents one dollar one cent ninety nine cents"},
        {"1990s the 50s", "nineteen ninet~2 the fifties"},
        // a date; what is no date stays numbers
        {"2026-12-31 2026-11-32",
         "decem~1 thirty first twenty twenty six twenty twenty six dash eleven dash thirty two"},
        // letters between points are spelled, their point no sentence's end
        {"e.g. it", "_e _g it"},
        // contractions whole, possessives word + s, a plural the lists lack
        {"don't it's", "dont~1 its~1"},
        {"Debian's system's", "_d _e _b _i _a _n sfx_z system sfx_z"},
        {"files hellos", "file sfx_z hello sfx_z"},
        // endings the lists lack, over a word or a compound
        {"conveying warranties happily", "convey sfx_ing warra~1 sfx_z happy sfx_ly"},
        {"filed jumped wanted unmodified", "file sfx_d jump sfx_t want sfx_id un modif~1"},
        // compounds of the store's words; camel case
        {"filesystem FileSystem", "file system file system"},
        // symbols inside words by name; a hyphen joins; pauses from punctuation
        {"it@the.dot a/b", "it at the dot dot a slash _b"},
        {"Hello, general. The end-to-end - it",
         "hello , general . the _e _n _d _t _o _e _n _d , it"},
        {"--help", "dash dash _h _e _l _p"},
        // a title's point ends no sentence
        {"Mr. Smith. It", "mr _s _m _i _t _h . it"},
        // accented letters are the letters they come from, in a word of the store or spelled
        {"Café NAÏVE Ærø ß", "cafe naive _a _e _r _o _s _s"},
        // an emoji the store names; what only shapes it (presentation, skin tone, joiner)
        {"it \U0001F600\uFE0F \U0001F44D\U0001F3FD\u200D\U0001F600.",
         "it grinn~1 face thumbs up grinn~1 face ."},
        // Cyrillic and Greek words in Latin letters, a Greek letter alone by its name; a
        // script it can't read named once a run
        {"Привет Київ Γειά π", "_p _r _i _v _e _t _k _i _y _i _v _g _e _i _a pi"},
        {"こんにちはテキ, 안녕 하세요 שלום", "japan~1 , korean hebrew"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.clips) << c.text;
}

TEST(EnglishFrontEnd, WordsAreApartButNotTheLettersOfASpelledWordNorTheWordsOfANumber) {
    struct Case {
        const char* text;
        const char* clips;
    } cases[] = {
        {"the general software", "the + general + softw~1"},
        {"USB it", "_u _s _b + it"},
        {"123 files", "one hundred twenty three + file sfx_z"},
        {"2026 it's 6.1", "twenty twenty six + its~1 + six point one"},
        {"ext4 FileSystem 10:30", "_e _x _t four + file system + ten thirty"},
        // where a pause is, it is the silence
        {"hello, it. The - end", "hello , it . the , _e _n _d"},
        {"it\nit", "it . it"},
        {"(the) \"file\"", "the + file"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text, true), c.clips) << c.text;
}

TEST(EnglishFrontEnd, OnlyWhatHasNoLettersAndNoNameIsNamedAsUnsaid) {
    EXPECT_EQ(read("it \u4F60\u597D it"), "it it | no clip for \"\u4F60\u597D\"");
    EXPECT_EQ(read("it & \u263A."), "it and . | no clip for \"\u263A\"");
}

TEST(EnglishFrontEnd, WithoutAWordStoreTheWordsAreTheStoresOwnAsBefore) {
    EnglishFrontEnd demo;
    std::vector<Token> tokens;
    std::vector<std::string> problems;
    demo.read("Hello, USB world 42.", &tokens, &problems);
    std::vector<Token> want = {{Token::kWord, "Hello"},
                               {Token::kWord, "USB"},
                               {Token::kWord, "world"},
                               {Token::kWord, "42"}};
    EXPECT_EQ(tokens, want);
    EXPECT_TRUE(problems.empty());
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
        tools::Errors errors;
        en_ = Store::open(dir_ / "en", &errors, nullptr);
        cmn_ = Store::open(dir_ / "cmn", &errors, nullptr);
        ASSERT_TRUE(en_ && cmn_) << ::testing::PrintToString(errors);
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
        EXPECT_TRUE(got.errors.empty()) << c.text << ": " << got.errors.front();
    }
    // Without a Han voice Mandarin names are not there to be said: English ones are.
    Composer english_only(Voice{&*en_, &english_});
    EXPECT_EQ(clips_of(english_only.spell("a@0", true)), "_a at zero");
}

TEST_F(EnglishStores, BetweenWordsTheGapIsAShortStretchOfThePauseAndNoneAtAPauseOrAnEnd) {
    auto lines = [](const Composed& c) {
        std::string out;
        for (const auto& l : c.lines)
            out += l.line.name + " " + std::to_string(l.line.from) + " " +
                   std::to_string(l.line.to) + "; ";
        return out;
    };
    const std::string gap =
        "pause 1 " + std::to_string(clipsay::pause_samples(clipsay::Token::kWordGap) + 1) + "; ";
    const std::string comma =
        "pause 1 " + std::to_string(clipsay::pause_samples(clipsay::Token::kShortPause) + 1) + "; ";
    Composer english_only(Voice{&*en_, &english_});
    Composed one = english_only.compose("one");
    ASSERT_EQ(one.lines.size(), 1u);
    const std::string w = lines(one).substr(3);  // the span every clip here has
    EXPECT_EQ(lines(english_only.compose("one two, at dot ")),
              "one" + w + gap + "two" + w + comma + "at" + w + gap + "dot" + w);
    // never inside a number or a spelled word, never where the runs of two languages meet
    Composer both(Voice{&*en_, &english_}, Voice{&*cmn_, &mandarin_});
    EXPECT_EQ(lines(both.compose("012 abc中one")), "zero" + w + "one" + w + "two" + w + gap + "_a" +
                                                       w + "_b" + w + "_c" + w + "zhong1" + w +
                                                       "one" + w);
}

TEST_F(EnglishStores, ACharacterWithoutANameOrAStoreWithoutLettersIsDescribed) {
    Composer both(Voice{&*en_, &english_}, Voice{&*cmn_, &mandarin_});
    Composed got = both.spell("a\u263Ab", false);
    EXPECT_EQ(clips_of(got), "_a _b");
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0], "no name for \"\u263A\"");
    // The demo's kind of store has no letter names.
    EnglishFrontEnd demo;
    Composer plain(Voice{&*en_, &demo});
    Composed spelled = plain.spell("ab", false);
    EXPECT_EQ(clips_of(spelled), "");
    EXPECT_EQ(spelled.errors, (std::vector<std::string>{"no name for the letter \"a\"",
                                                        "no name for the letter \"b\""}));
}

TEST(StoreIndex, SortedOrNotItGivesTheSameClipsAndSpans) {
    // Given one store's index as yinclip writes it (sorted, lower case) and shuffled
    const std::string lines[] = {"alpha 3000 10 2000\n", "beta 3000 20 2999\n",
                                 "broken 3000 20 9999\n", "gamma~1 3000 0 100 -20.5\n"};
    std::string sorted = "# clip samples first last\n", shuffled = sorted;
    for (const auto& l : lines) sorted += l;
    for (int k : {3, 0, 2, 1}) shuffled += lines[k];
    for (const std::string& index : {sorted, shuffled}) {
        test::TempDir dir;
        for (const char* c : {"alpha", "beta", "broken", "gamma~1"})
            make_clip(dir, std::string("YIN/f") + c + ".YIN", 3000);
        dir.write("index.txt", index);
        tools::Errors errors;
        auto store = Store::open(dir.path(), &errors, nullptr);
        ASSERT_TRUE(store) << ::testing::PrintToString(errors);
        // Then each clip is found in any case with its span; a span outside its clip lists no
        // clip; a name the index lacks is none
        EXPECT_EQ(store->loud_span("ALPHA"), std::make_pair(10u, 2000u));
        ASSERT_TRUE(store->clip("Beta"));
        EXPECT_EQ(store->clip("Beta")->samples, 3000u);
        EXPECT_EQ(store->loud_span("beta"), std::make_pair(20u, 2999u));
        EXPECT_EQ(store->loud_span("gamma~1"), std::make_pair(0u, 100u));
        EXPECT_FALSE(store->clip("broken"));
        EXPECT_FALSE(store->clip("delta"));
        EXPECT_FALSE(store->loud_span("alph"));
    }
}

// ---- The built word store -------------------------------------------------------------------

const fs::path kData = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice";

#define REQUIRE_WORD_STORE()                              \
    do {                                                  \
        if (!fs::exists(kData / "stores/en/lexicon.lex")) \
            FAIL() << kData / "stores/en"                 \
                   << " lacks the store: build store_en"; \
    } while (0)

struct Ran {
    std::optional<int> status;
    std::string out, err;
};

Ran clipsay(const test::TempDir& dir, const std::vector<std::string>& args,
            const std::string& input = {}) {
    test::Env env;
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    env["HOME"] = dir.path().string();
    env["CLIPVOICE_AUDIO"] = "none";
    env["CLIPVOICE_STATE"] = (dir / ".state").string();
    std::vector<std::string> argv{test::program_path("clipsay")};
    argv.insert(argv.end(), args.begin(), args.end());
    int in = -1;
    if (!input.empty()) {
        dir.write(".in", input);
        in = ::open((dir / ".in").c_str(), O_RDONLY | O_CLOEXEC);
    }
    test::Child c(argv, env, test::Stdio{in, (dir / ".out").string(), (dir / ".err").string()},
                  dir.path().string());
    if (in >= 0) ::close(in);
    Ran r;
    r.status = c.wait(std::chrono::seconds(120));
    r.out = dir.read(".out");
    r.err = dir.read(".err");
    return r;
}

/// The clip names of a play-list, a clip's several lines once.
std::string clip_names(const std::string& list) {
    std::string out, prev;
    std::istringstream in(list);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (name != prev) out += (out.empty() ? "" : " ") + name;
        prev = name;
    }
    return out;
}

TEST(EnglishWordStore, MixedChineseAndEnglishIsOneListInTheOrderOfTheText) {
    REQUIRE_WORD_STORE();
    if (!fs::exists(kData / "stores/cmn/lexicon.lex")) FAIL() << "build store_cmn";
    test::TempDir dir;
    struct Case {
        const char* text;
        const char* clips;
    } cases[] = {
        // the words of computers and their names are words, in any case, a stretch of the
        // pause between two
        {"我用Firefox打开GitHub网站", "wo3 yong4 firefox da3 kai1 github wang3 zhan4"},
        {"请在Terminal里输入sudo apt update",
         "qing3 zai4 termi~1 li3 shu1 ru4 sudo pause apt pause update"},
        {"Linux 6.1", "linux pause six point one"},
        {"在Ubuntu上装WeChat和Bluetooth驱动",
         "zai4 ubuntu shang4 zhuang1 wechat he2 bluet~1 qu1 dong4"},
        {"Huawei手机", "huawei shou3 ji1"},
        // an acronym the lists do not say whole is spelled, a unit too
        {"USB接口", "_u _s _b jie1 kou3"},
        {"16GB内存", "sixteen _g _b nei4 cun2"},
        {"GPU和HTML", "_g _p _u he2 _h _t _m _l"},
    };
    for (const Case& c : cases) {
        Ran r = clipsay(dir, {"--playlist", c.text});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(clip_names(r.out), c.clips) << c.text;
        EXPECT_EQ(r.err, "") << c.text;
    }
}

TEST(EnglishWordStore, ItsPauseIsSilenceAsTheSyllableStoresAndTheWordPauseAWordOfItsOwn) {
    REQUIRE_WORD_STORE();
    if (!fs::exists(kData / "stores/cmn/index.txt")) FAIL() << "build store_cmn";
    auto pause_line = [](const fs::path& index) {
        std::ifstream in(index);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("pause ", 0) == 0) return line;
        return std::string("none in ") + index.string();
    };
    EXPECT_EQ(pause_line(kData / "stores/en/index.txt"),
              pause_line(kData / "stores/cmn/index.txt"));
    std::string error;
    auto lexicon = WordList::open(kData / "stores/en/lexicon.lex", &error);
    ASSERT_TRUE(lexicon) << error;
    std::optional<std::string_view> word = lexicon->find("pause");
    ASSERT_TRUE(word);
    EXPECT_NE(*word, "pause");
    test::TempDir dir;
    Ran r = clipsay(dir, {"-l", "en", "--playlist", "pause, pause."});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clip_names(r.out), std::string(*word) + " pause " + std::string(*word));
}

TEST(EnglishWordStore, RealProseIsSaidWholeAndEveryNameTheFrontEndSaysIsInTheStore) {
    REQUIRE_WORD_STORE();
    test::TempDir dir;
    // Prose nobody here wrote: a licence text every Debian system has.
    std::ifstream f("/usr/share/common-licenses/GPL-3");
    ASSERT_TRUE(f) << "no /usr/share/common-licenses/GPL-3";
    std::string prose, line;
    for (size_t words = 0; words < 1200 && std::getline(f, line);) {
        prose += line + "\n";
        words += clipsay::split_words(line).size();
    }
    Ran r = clipsay(dir, {"-l", "en", "--playlist"}, prose);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // and every symbol's name, the letters and the numbers' words are clips of the store
    std::string names =
        "0123456789 10 11 12 13 14 15 16 17 18 19 20 30 40 50 60 70 80 90 100 "
        "1000 1000000 1000000000 1st 2nd 3rd 5th 12th 20th 100th ";
    for (char32_t c = 0x21; c < 0x7F; ++c)
        if (!clipsay::symbol_name(c, false).empty()) names += std::string("x") + char(c) + "x ";
    names += "x\u00A9x x\u2026x x\u20ACx abcdefghijklmnopqrstuvwxyz's";
    std::string error;
    auto lexicon = WordList::open(kData / "stores/en/lexicon.lex", &error);
    ASSERT_TRUE(lexicon) << error;
    for (const char* sound :
         {"sfx_s", "sfx_z", "sfx_iz", "sfx_ing", "sfx_d", "sfx_t", "sfx_id", "sfx_ly", "un", "non"})
        EXPECT_TRUE(lexicon->find(sound)) << sound;
    for (char c = 'a'; c <= 'z'; ++c) EXPECT_TRUE(lexicon->find(clipsay::letter_key(c))) << c;
    Ran all = clipsay(dir, {"-l", "en", "--playlist", names});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    // emoji, symbols, Greek letters and flags by name; accented words as their letters
    Ran named = clipsay(dir, {"-l", "en", "--playlist",
                              "😀 👍🏽 ❤️ 🇺🇸 "
                              "⌘ ½ π → ∞ café naïve Мир こんにちは مرحبا"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err, "");
    for (const char* clip :
         {"grinn~1 ", "thumbs ", "heart ", "_u ", "_s ", "place ", "half ", "pi ", "arrow ",
          "infin~3 ", "caf~1 ", "naive ", "_m ", "japan~1 ", "arabic "})
        EXPECT_NE(named.out.find(std::string("\n") + clip), std::string::npos) << clip;
    // contractions are their own words, never a word spelled like them (he'll is not hell)
    Ran contractions = clipsay(dir, {"-l", "en", "--playlist", "I'll he'll she'll we'll we've"});
    EXPECT_EQ(contractions.err, "");
    for (const char* word : {"ill ", "hell ", "shell ", "well ", "we ", "_v "})
        EXPECT_EQ(contractions.out.find(std::string("\n") + word), std::string::npos) << word;
}

}  // namespace
