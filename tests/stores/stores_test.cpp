// The Chinese clip stores: the lexicon compiler on small fixtures made here (field priority,
// weights, Simplified keys, the file's order and header), and the stores the build made from
// the installed data: a clip for every syllable the lexicon or the front end's rules can give,
// 8.3 names, an index that matches its clips, and the readings the lexicon must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stores/lexicon.h"
#include "yinclip/clip.h"
#include "yinclip/store.h"

namespace {

namespace fs = std::filesystem;
using stores::Language;

const fs::path kStoresDir = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/stores";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line, char sep = ' ') {
    std::vector<std::string> out;
    for (size_t at = 0; at <= line.size();) {
        size_t end = std::min(line.find(sep, at), line.size());
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// --- the compiler, on fixtures ------------------------------------------------------------

TEST(StoresPinyin, ToneMarksBecomeClipNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"zhǎng", "zhang3"}, {"xíng", "xing2"}, {"yī", "yi1"},     {"dì", "di4"},
        {"de", "de5"},       {"lǜ", "lv4"},     {"nǚ", "nv3"},     {"lüè", "lve4"},
        {"ḿ", "m2"},         {"m\u0304", "m1"}, {"ê\u0304", "e1"}, {"zhuāng", "zhuang1"},
        {"Xíng", ""},        {"xǐng2", ""},     {"zhuāngg", ""},   {"", ""},
        {"lǜǜ", ""},         {"a b", ""},
    };
    for (const auto& [marked, name] : cases)
        EXPECT_EQ(stores::pinyin_to_clip_name(marked), name) << marked;
}

TEST(StoresUtf8, DecodesEveryLengthAndMarksBadBytes) {
    // One, two, three and four bytes (an Extension B character); a stray continuation byte,
    // a cut sequence and a byte no UTF-8 has become U+FFFD.
    EXPECT_EQ(stores::from_utf8("a\xC3\xBC\xE9\x8A\x80\xF0\xA0\x80\x80"),
              U"a\u00FC\u9280\U00020000");
    EXPECT_EQ(stores::from_utf8("\x80x\xE9\x8A"), U"\uFFFDx\uFFFD\uFFFD");
    EXPECT_EQ(stores::from_utf8("\xFFy"), U"\uFFFDy");
    EXPECT_EQ(stores::to_utf8(U"a\u00FC\u9280\U00020000"), "a\xC3\xBC\xE9\x8A\x80\xF0\xA0\x80\x80");
}

TEST(StoresSyllable, IsLettersAndAToneOfTheLanguageIn83) {
    EXPECT_TRUE(stores::is_syllable(Language::kMandarin, "zhuang1"));
    EXPECT_TRUE(stores::is_syllable(Language::kMandarin, "de5"));
    EXPECT_FALSE(stores::is_syllable(Language::kMandarin, "de6"));
    EXPECT_TRUE(stores::is_syllable(Language::kCantonese, "dung6"));
    EXPECT_FALSE(stores::is_syllable(Language::kCantonese, "dung0"));
    EXPECT_FALSE(stores::is_syllable(Language::kMandarin, "zhuangg1"));  // f + 8 letters
    EXPECT_FALSE(stores::is_syllable(Language::kMandarin, "Ma1"));
    EXPECT_FALSE(stores::is_syllable(Language::kMandarin, "1"));
}

// A small Unihan and word list.
constexpr const char* kReadings =
    "# Unihan_Readings.txt\n"
    "U+884C\tkCantonese\thang4 hong4\n"
    "U+884C\tkHanyuPinlu\txíng(2943) háng(218)\n"
    "U+884C\tkMandarin\tháng\n"
    "U+9280\tkMandarin\tyín\n"
    "U+94F6\tkMandarin\tyín\n"
    "U+9577\tkHanyuPinlu\tcháng(1179) zhǎng(1879)\n"
    "U+957F\tkHanyuPinlu\tzhǎng(1879) cháng(1179)\n"
    "U+7684\tkHanyuPinlu\tde(75596) dì(157)\n"
    "U+5B50\tkMandarin\tzǐ\n"
    "U+513F\tkHanyuPinlu\tr(3254) ér(581)\n"
    "U+513F\tkMandarin\tér\n"
    "U+5019\tkHanyuPinlu\thou(2060) hòu(300)\n"
    "U+5019\tkMandarin\thòu\n"
    "U+5730\tkHanyuPinlu\tde(7394) dì(4976)\n"
    "U+5730\tkMandarin\tde dì\n"
    "U+6642\tkMandarin\tshí\n"
    "U+4E00\tkMandarin\tyī\n"
    "U+4E00\tkDefinition\tone\n"
    "U+5F8C\tkMandarin\thòu\n"
    "U+540E\tkMandarin\thòu\n"
    "U+4F86\tkMandarin\tlái\n"
    "U+6765\tkMandarin\tlái\n"
    "U+57CE\tkMandarin\tchéng\n"
    "U+91CD\tkMandarin\tzhòng\n"
    "U+6176\tkMandarin\tqìng\n"
    "U+5E86\tkMandarin\tqìng\n"
    "U+662F\tkMandarin\tshì\n"
    "U+4E0D\tkMandarin\tbù\n"
    "U+0041\tkMandarin\tā\n"
    "U+4E59\tkMandarin\tXYZ\n";

constexpr const char* kVariants =
    "U+9280\tkSimplifiedVariant\tU+94F6\n"
    "U+9577\tkSimplifiedVariant\tU+957F\n"
    "U+5F8C\tkSimplifiedVariant\tU+540E\n"
    "U+4F86\tkSimplifiedVariant\tU+6765\n"
    "U+6176\tkSimplifiedVariant\tU+5E86\n"
    "U+4E7E\tkSimplifiedVariant\tU+4E7E U+5E72\n"
    "U+6DE8\tkSimplifiedVariant\tU+51C0\n"
    "U+884C\tkTraditionalVariant\tU+884C\n";

constexpr const char* kWords =
    "# Rime dictionary\n"
    "---\n"
    "name: fixture\n"
    "行走\txing2 zou3\n"  // inside the header: not an entry
    "...\n"
    "\n"
    "行\thang2\t10%\n"           // Unihan has 行: the word list's character is not used
    "子\tzi5\n"                  // nor here
    "乙\tyi3\t100%\n"            // Unihan's reading is no clip name: the list's stands in
    "銀行\tyin2 hang2\n"         // Traditional only: 银行 derived
    "重慶\tchong2 qing4\t20%\n"  // the heavier of two readings, whichever comes first
    "重慶\tzhong4 qing4\t5%\n"
    "長城\tzhang3 cheng2\t0.5%\n"
    "長城\tchang2 cheng2\t99.5%\n"
    "不是\tbu2 shi4\n"  // equal weights (none), as far from the characters: the first
    "不是\tbu4 shi5\n"
    "行重\txing2 chong2\n"  // equal weights: the characters' own readings
    "行重\txing2 zhong4\n"
    "時候\tshi2 hou4\n"  // equal weights: the characters as said most often
    "時候\tshi2 hou5\n"
    "乾淨\tgan1 jing4\n"  // 乾 has two Simplified forms, itself and 干: both keys
    "後來\thou4 lai2\n"   // 后来 derived, but listed itself below: its own entry wins
    "后来\thou4 lai5\t1%\n"
    "銀行行\tyin2 hang2\n"  // syllables don't match the characters
    "A行\ta1 hang2\n"       // not Han only
    "一一一一一一一一一\tyi1 yi1 yi1 yi1 yi1 yi1 yi1 yi1 yi1\n"  // longer than 8
    "一行\tyi1 hang7\n";                                         // not a clip name

stores::Lexicon fixture_lexicon() {
    auto unihan = stores::parse_unihan_readings(kReadings, Language::kMandarin);
    auto simplified = stores::parse_simplified_variants(kVariants);
    return stores::compile(Language::kMandarin, unihan, simplified,
                           {stores::parse_rime_dict(kWords)});
}

TEST(StoresLexicon, CharactersWordsWeightsAndSimplifiedKeysFromFixtures) {
    const stores::Lexicon expected = {
        // characters: kHanyuPinlu by frequency, then kMandarin; a neutral tone first gives
        // way to kMandarin's toned reading (儿 候), not to a neutral one (的 地)
        {"行", "xing2"},
        {"銀", "yin2"},
        {"银", "yin2"},
        {"長", "zhang3"},
        {"长", "zhang3"},
        {"的", "de5"},
        {"子", "zi3"},
        {"儿", "er2"},
        {"候", "hou4"},
        {"地", "de5"},
        {"時", "shi2"},
        {"一", "yi1"},
        {"後", "hou4"},
        {"后", "hou4"},
        {"來", "lai2"},
        {"来", "lai2"},
        {"城", "cheng2"},
        {"重", "zhong4"},
        {"慶", "qing4"},
        {"庆", "qing4"},
        {"是", "shi4"},
        {"不", "bu4"},
        {"乙", "yi3"},
        // words, and their Simplified keys
        {"銀行", "yin2 hang2"},
        {"银行", "yin2 hang2"},
        {"重慶", "chong2 qing4"},
        {"重庆", "chong2 qing4"},
        {"長城", "chang2 cheng2"},
        {"长城", "chang2 cheng2"},
        {"不是", "bu2 shi4"},
        {"行重", "xing2 zhong4"},
        {"時候", "shi2 hou5"},
        {"乾淨", "gan1 jing4"},
        {"乾净", "gan1 jing4"},
        {"干净", "gan1 jing4"},
        {"後來", "hou4 lai2"},
        {"后来", "hou4 lai5"},
    };
    EXPECT_EQ(fixture_lexicon(), expected);
}

TEST(StoresLexicon, FileIsTheHeaderThenUniqueKeysInByteOrder) {
    std::string file = stores::lexicon_file(Language::kMandarin, fixture_lexicon());
    ASSERT_EQ(file.back(), '\n');
    auto lines = lines_of(file);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], "#clipvoice-lexicon 2 cmn");
    for (size_t i = 1; i < lines.size(); ++i) {
        auto tab = lines[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << lines[i];
        // Byte order, as memcmp sees it: the previous line's key is smaller.
        std::string key = lines[i].substr(0, tab);
        std::string before = lines[i - 1].substr(0, lines[i - 1].find('\t'));
        EXPECT_LT(std::string_view(before).compare(key), 0) << before << " / " << key;
    }
    EXPECT_NE(file.find("\n银行\tyin2 hang2\t200\n"), std::string::npos);  // no cost known
    std::string costed =
        stores::lexicon_file(Language::kMandarin, {{"银行", "yin2 hang2"}}, {{"银行", 84}});
    EXPECT_EQ(costed, "#clipvoice-lexicon 2 cmn\n银行\tyin2 hang2\t84\n");
}

TEST(StoresLexicon, CantoneseTakesKCantoneseAndItsOwnHeader) {
    auto unihan = stores::parse_unihan_readings(kReadings, Language::kCantonese);
    auto lexicon = stores::compile(Language::kCantonese, unihan, {}, {});
    EXPECT_EQ(lexicon, (stores::Lexicon{{"行", "hang4"}}));
    EXPECT_EQ(lines_of(stores::lexicon_file(Language::kCantonese, lexicon))[0],
              "#clipvoice-lexicon 2 yue");
}

TEST(StoresSyllables, TheLexiconsTheToneChangesAndTheNumbers) {
    auto syllables = stores::store_syllables(Language::kMandarin, fixture_lexicon());
    for (const char* s : {"yin2", "zhang3", "zhang2", "yi3", "yi2", "yi1", "yi4", "bu2", "bu4",
                          "de5", "liang3", "liang2", "ling2", "bai3", "bai2", "jiu2", "wan4"})
        EXPECT_TRUE(syllables.count(s)) << s;
    auto cantonese = stores::store_syllables(Language::kCantonese, {{"行", "hang4"}});
    for (const char* s : {"hang4", "ling4", "jat1", "loeng5", "maan6", "dim2"})
        EXPECT_TRUE(cantonese.count(s)) << s;
    EXPECT_FALSE(cantonese.count("hang2"));  // no third-tone rule in Cantonese
}

// --- the stores the build made ------------------------------------------------------------

struct StoreCase {
    const char* lang;
    Language language;
    // Characters read in numbers: their readings need clips.
    const char* numbers;
    // Readings the lexicon must give.
    std::vector<std::pair<const char*, const char*>> readings;
};

const StoreCase kStores[] = {
    {"cmn",
     Language::kMandarin,
     "零一二两三四五六七八九十百千万亿点分之第",
     {{"银行", "yin2 hang2"},
      {"銀行", "yin2 hang2"},
      {"行走", "xing2 zou3"},
      {"重庆", "chong2 qing4"},
      {"重要", "zhong4 yao4"},
      {"长城", "chang2 cheng2"},
      {"长", "chang2"},  // most often "long" alone; 长大 a word of the counted list
      {"长大", "zhang3 da4"},
      {"大", "da4"},
      // Simplified keys of words spelt with 爲 and the like (OpenCC's characters)
      {"认为", "ren4 wei2"},
      {"成为", "cheng2 wei2"},
      {"作为", "zuo4 wei2"},
      {"行为", "xing2 wei2"},
      {"干净", "gan1 jing4"},
      // ties broken by the weights of running text, not by spelling
      {"睡觉", "shui4 jiao4"},
      {"便宜", "pian2 yi5"},
      {"相应", "xiang1 ying4"},
      {"一行", "yi1 hang2"},  // 一's tone change is the front end's
      // mainland readings over Taiwan's
      {"信息", "xin4 xi1"},
      {"日期", "ri4 qi1"},
      {"识别", "shi2 bie2"},
      {"框架", "kuang4 jia4"},
      {"研究", "yan2 jiu1"},
      {"寂寞", "ji4 mo4"},
      {"垃圾", "la1 ji1"},
      // single characters as running text says them most often; words as they say them
      {"应", "ying1"},
      {"应用", "ying4 yong4"},
      {"应该", "ying1 gai1"},
      {"似", "si4"},
      {"尽", "jin4"},
      {"子", "zi3"},
      {"电子", "dian4 zi3"},
      {"唯一", "wei2 yi1"},
      {"统一", "tong3 yi1"},
      // neutral tones of words and particles
      {"时候", "shi2 hou5"},
      {"东西", "dong1 xi5"},
      {"部分", "bu4 fen4"},
      {"了", "le5"},
      {"着", "zhe5"},
      {"吗", "ma5"},
      {"呢", "ne5"},
      {"吧", "ba5"},
      {"音乐", "yin1 yue4"},
      {"快乐", "kuai4 le4"},
      {"桌子", "zhuo1 zi5"},
      {"的", "de5"},
      {"绿", "lv4"}}},
    {"yue",
     Language::kCantonese,
     "零一二兩两三四五六七八九十百千萬万億亿點点分之第廿卅",
     {{"早晨", "zou2 san4"}, {"银行", "ngan4 hong4"}, {"广东", "gwong2 dung1"}}},
};

class StoresBuilt : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override {
        dir_ = kStoresDir / GetParam().lang;
        if (!fs::exists(dir_ / "index.txt"))
            GTEST_SKIP() << "the store is not built (espeak-ng, sox or the data missing)";
        // Read once for all the tests of a store.
        static std::map<std::string, std::vector<std::string>> read;
        auto [it, fresh] = read.try_emplace(GetParam().lang);
        if (fresh) it->second = lines_of(slurp(dir_ / "lexicon.lex"));
        lexicon_ = &it->second;
        ASSERT_FALSE(lexicon_->empty());
    }
    std::string reading_of(const std::string& key) const {
        // Searched by halves, as the front end does: "key\t" sorts just before its line.
        std::string probe = key + "\t";
        auto it = std::lower_bound(lexicon_->begin() + 1, lexicon_->end(), probe);
        if (it == lexicon_->end() || it->rfind(probe, 0) != 0) return "";
        return fields_of(*it, '\t')[1];
    }

    fs::path dir_;
    const std::vector<std::string>* lexicon_ = nullptr;  // the header line first
};

TEST_P(StoresBuilt, LexiconIsSortedUniqueHanKeysWithClipSyllables) {
    const StoreCase& c = GetParam();
    const auto& lexicon = *lexicon_;
    EXPECT_EQ(lexicon[0], std::string("#clipvoice-lexicon 2 ") + c.lang);
    ASSERT_GT(lexicon.size(), 20000u);
    std::string previous;
    for (size_t i = 1; i < lexicon.size(); ++i) {
        auto parts = fields_of(lexicon[i], '\t');
        ASSERT_EQ(parts.size(), 3u) << lexicon[i];
        ASSERT_FALSE(parts[2].empty()) << lexicon[i];
        ASSERT_EQ(parts[2].find_first_not_of("0123456789"), std::string::npos) << lexicon[i];
        ASSERT_LT(std::string_view(previous).compare(parts[0]), 0) << previous << " / " << parts[0];
        previous = parts[0];
        auto key = stores::from_utf8(parts[0]);
        ASSERT_LE(key.size(), stores::kMaxWordLength) << parts[0];
        auto syllables = fields_of(parts[1]);
        ASSERT_EQ(syllables.size(), key.size()) << lexicon[i];
        for (char32_t ch : key) ASSERT_TRUE(stores::is_han(ch)) << lexicon[i];
        for (const std::string& s : syllables)
            ASSERT_TRUE(stores::is_syllable(c.language, s)) << lexicon[i];
    }
    for (const auto& [key, reading] : c.readings) EXPECT_EQ(reading_of(key), reading) << key;
}

TEST_P(StoresBuilt, HasAClipForEverySyllableTheFrontEndCanAskFor) {
    const StoreCase& c = GetParam();
    std::set<std::string> needed;
    for (size_t i = 1; i < lexicon_->size(); ++i)
        for (const std::string& s : fields_of(fields_of((*lexicon_)[i], '\t')[1])) needed.insert(s);
    for (char32_t ch : stores::from_utf8(c.numbers)) {
        std::string reading = reading_of(stores::to_utf8(std::u32string(1, ch)));
        EXPECT_FALSE(reading.empty()) << stores::to_utf8(std::u32string(1, ch));
        needed.insert(reading);
    }
    if (c.language == Language::kMandarin) {
        std::set<std::string> second;
        for (const std::string& s : needed)
            if (s.back() == '3') second.insert(s.substr(0, s.size() - 1) + "2");
        needed.insert(second.begin(), second.end());
        needed.insert({"yi1", "yi2", "yi4", "bu2", "bu4"});
    }
    needed.insert("pause");
    for (const std::string& s : needed)
        EXPECT_TRUE(fs::exists(dir_ / "YIN" / ("f" + s + ".YIN"))) << s;

    for (const auto& e : fs::directory_iterator(dir_ / "YIN")) {
        std::string name = e.path().filename().string();
        auto dot = name.find('.');
        EXPECT_TRUE(dot >= 1 && dot <= 8 && name.substr(dot) == ".YIN") << name;
    }
    EXPECT_EQ(yinclip::probe_bytes(slurp(dir_ / "NOYIN.YIN")).err, CLIP_OK);
}

TEST_P(StoresBuilt, IndexListsEveryClipWithItsLengthLoudSpanAndLevel) {
    auto lines = lines_of(slurp(dir_ / "index.txt"));
    std::map<std::string, std::string> sounds;  // no two syllables sound the same
    std::vector<std::pair<std::string, double>> levels;
    std::set<std::string> clips;
    for (const auto& e : fs::directory_iterator(dir_ / "YIN")) clips.insert(e.path().filename());
    std::set<std::string> listed;
    std::string previous;
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind("#", 0) == 0) ++i;
    for (; i < lines.size(); ++i) {
        auto f = fields_of(lines[i]);
        ASSERT_EQ(f.size(), 5u) << lines[i];
        ASSERT_LT(previous, f[0]);
        previous = f[0];
        listed.insert("f" + f[0] + ".YIN");
        std::string bytes = slurp(dir_ / "YIN" / ("f" + f[0] + ".YIN"));
        auto info = yinclip::probe_bytes(bytes);
        ASSERT_EQ(info.err, CLIP_OK) << f[0];
        auto sound = yinclip::decode_samples(std::string_view(bytes).substr(44));
        const uint32_t n = std::stoul(f[1]), first = std::stoul(f[2]), last = std::stoul(f[3]);
        ASSERT_EQ(n, sound.size()) << lines[i];
        ASSERT_LE(first, last) << lines[i];
        ASSERT_LT(last, n) << lines[i];
        std::vector<float> wave;
        for (uint8_t v : sound) wave.push_back((static_cast<float>(v) - 128.0f) / 128.0f);
        const double level = std::stod(f[4]);
        EXPECT_NEAR(level, yinclip::active_level(wave, static_cast<int32_t>(info.freq)), 0.051)
            << lines[i];
        // Outside the span all is quiet; inside, a loud sample lies within 5 ms of each edge
        // (the pause, all quiet, spans all of itself).
        auto loud = [&](uint32_t k) {
            return std::abs(static_cast<int>(sound[k]) - 0x80) > yinclip::kQuietLevel;
        };
        for (uint32_t k = 0; k < first; ++k) ASSERT_FALSE(loud(k)) << f[0] << " at " << k;
        for (uint32_t k = last + 1; k < n; ++k) ASSERT_FALSE(loud(k)) << f[0] << " at " << k;
        const uint32_t keep = info.freq * yinclip::kKeepMs / 1000;
        if (f[0] == "pause") {
            EXPECT_EQ(n, 5512u);
            EXPECT_EQ(first, 0u);
            EXPECT_EQ(last, n - 1);
            EXPECT_EQ(level, yinclip::kSilentDb);
            continue;
        }
        levels.push_back({f[0], level});
        EXPECT_EQ(std::count(sound.begin(), sound.end(), 0x00) +
                      std::count(sound.begin(), sound.end(), 0xFF),
                  0)
            << f[0] << " clips";
        auto [same, fresh] = sounds.try_emplace(std::string(sound.begin(), sound.end()), f[0]);
        EXPECT_TRUE(fresh) << f[0] << " sounds the same as " << same->second;
        bool near_first = false, near_last = false;
        for (uint32_t k = first; k <= std::min(last, first + keep); ++k) near_first |= loud(k);
        for (uint32_t k = last - std::min(last - first, keep); k <= last; ++k) near_last |= loud(k);
        EXPECT_TRUE(near_first && near_last) << lines[i];
    }
    EXPECT_EQ(listed, clips);
    // One active level for all, a neutral tone a small step below it.
    ASSERT_FALSE(levels.empty());
    std::vector<double> sorted;
    for (const auto& l : levels) sorted.push_back(l.second);
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (const auto& [name, level] : levels) {
        const bool neutral = GetParam().language == Language::kMandarin && name.back() == '5';
        EXPECT_NEAR(level, median - (neutral ? yinclip::kNeutralStepDb : 0), 0.5) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoresBuilt, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.lang); });

}  // namespace
