// Chinese in clipsay: the front ends on strings alone (the compiled lexicon's search, the
// decoding of old encodings, numbers, sentences into toned syllables and pauses), then the
// program on stores made by code and on the built Mandarin and Cantonese stores: mixed text
// in one play-list, encodings, joins without gaps, recordings and live sound.
#include "frontend/chinese.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "clipsay/compose.h"
#include "clipsay/decode.h"
#include "clipsay_support.h"
#include "frontend/numbers.h"
#include "frontend/punctuation.h"
#include "frontend/tones.h"
#include "frontend/utf8.h"
#include "frontend/wordlist.h"
#include "live_fixtures.h"
#include "support.h"
#include "yinclip/clip.h"

namespace {

using test::base_env;
using test::clipsay_run;
using test::Said;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using clipsay::ChineseFrontEnd;
using clipsay::Token;
using clipsay::WordList;
using test::lexicon;

const WordList& mandarin() {
    static const WordList w = lexicon("cmn", {"你\tni3",
                                              "好\thao3",
                                              "你好\tni3 hao3",
                                              "老虎\tlao3 hu3",
                                              "银\tyin2",
                                              "行\txing2",
                                              "银行\tyin2 hang2",
                                              "行走\txing2 zou3",
                                              "走\tzou3",
                                              "重\tzhong4",
                                              "重庆\tchong2 qing4",
                                              "重要\tzhong4 yao4",
                                              "很\then3",
                                              "长\tchang2",
                                              "长城\tchang2 cheng2",
                                              "长大\tzhang3 da4",
                                              "音乐\tyin1 yue4",
                                              "快乐\tkuai4 le4",
                                              "乐\tle4",
                                              "一\tyi1",
                                              "个\tge4",
                                              "样\tyang4",
                                              "天\ttian1",
                                              "第\tdi4",
                                              "不\tbu4",
                                              "是\tshi4",
                                              "我\two3",
                                              "想\txiang3",
                                              "买\tmai3",
                                              "展览馆\tzhan3 lan3 guan3",
                                              "的\tde5",
                                              "桌子\tzhuo1 zi5",
                                              "零\tling2",
                                              "二\ter4",
                                              "三\tsan1",
                                              "四\tsi4",
                                              "五\twu3",
                                              "六\tliu4",
                                              "十\tshi2",
                                              "百\tbai3",
                                              "千\tqian1",
                                              "万\twan4",
                                              "点\tdian3",
                                              "分\tfen1",
                                              "之\tzhi1",
                                              "两\tliang3",
                                              "年\tnian2",
                                              "世界\tshi4 jie4",
                                              "一起\tyi4 qi3",
                                              "们\tmen5",
                                              "去\tqu4",
                                              "我们\two3 men5",
                                              "一下子\tyi2 xia4 zi5",
                                              "女\tnv3"});
    return w;
}

std::string said(const WordList& words, ChineseFrontEnd::Dialect d, const std::string& text,
                 std::vector<std::string>* problems = nullptr) {
    ChineseFrontEnd fe(words, d);
    std::vector<Token> tokens;
    std::vector<std::string> ignored;
    fe.read(text, &tokens, problems ? problems : &ignored);
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += ' ';
        out += t.kind == Token::kSyllable     ? t.text
               : t.kind == Token::kShortPause ? ","
               : t.kind == Token::kLongPause  ? "."
                                              : "?" + t.text;
    }
    return out;
}

// ---- The lexicon ------------------------------------------------------------------------------

TEST(WordList, LongestWordAtTheStartAndExactKeys) {
    const WordList& w = mandarin();
    EXPECT_EQ(w.language(), "cmn");
    EXPECT_EQ(w.find("银行"), "yin2 hang2");
    EXPECT_EQ(w.find("银"), "yin2");
    EXPECT_FALSE(w.find("银行走"));
    EXPECT_FALSE(w.find("x"));
    struct Case {
        const char* text;
        size_t bytes;
        const char* reading;
    } cases[] = {
        {"银行走", 6, "yin2 hang2"},  // the word, not its first character
        {"展览馆里", 9, "zhan3 lan3 guan3"},
        {"展览", 0, ""},            // a word's beginning is not a word
        {"一下", 3, "yi1"},         // nor is the beginning of a longer one
        {"你好，", 6, "ni3 hao3"},  // a word ends at punctuation
        {"好", 3, "hao3"},
    };
    for (const auto& c : cases) {
        auto m = w.longest(c.text);
        if (c.bytes == 0) {
            EXPECT_FALSE(m) << c.text;
            continue;
        }
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->bytes, c.bytes) << c.text;
        EXPECT_EQ(m->reading, c.reading) << c.text;
    }
    std::string error;
    EXPECT_FALSE(WordList::from_text("银行\tyin2 hang2\n", &error));
    EXPECT_NE(error.find("not a lexicon"), std::string::npos) << error;
}

// ---- Numbers ------------------------------------------------------------------------------------

TEST(NumberInHan, AsAPersonReadsThem) {
    struct Case {
        const char* number;
        char32_t next;
        const char* han;
    } cases[] = {
        {"123", 0, "一百二十三"},
        {"10005", 0, "一万零五"},
        {"3.14", 0, "三点一四"},
        {"50%", 0, "百分之五十"},
        {"2026", U'年', "二零二六"},
        {"2", U'个', "两"},
        {"2", 0, "二"},
        {"10", 0, "十"},
        {"15", 0, "十五"},
        {"110", 0, "一百一十"},
        {"1050", 0, "一千零五十"},
        {"100000", 0, "十万"},
        {"1000001", 0, "一百万零一"},
        {"100010000", 0, "一亿零一万"},
        {"2000", 0, "两千"},
        {"0", 0, "零"},
        {"007", 0, "零零七"},
        {"0.5", 0, "零点五"},
        {"12.5%", 0, "百分之十二点五"},
    };
    for (const auto& c : cases) {
        std::vector<bool> counting;
        std::string han = clipsay::number_in_han(c.number, c.next, &counting);
        EXPECT_EQ(han, c.han) << c.number;
        EXPECT_EQ(counting.size(), han.size()) << c.number;
    }
}

TEST(NumberInHan, WrittenEveryWayRound) {
    struct Case {
        const char* written;
        char32_t before, next;
        const char* han;
    } cases[] = {
        {"2", U'第', U'次', "二"},
        {"2", 0, U'个', "两"},
        {"-5", 0, U'度', "零下五"},
        {"-5", 0, 0, "负五"},
        {"5-10", 0, U'个', "五到十"},
        {"5~10", 0, 0, "五到十"},
        {"5-10%", 0, 0, "百分之五到百分之十"},
        {"-5%", 0, 0, "负百分之五"},
        {"3/4", 0, 0, "四分之三"},
        {"10:30", 0, 0, "十点三十分"},
        {"10:05", 0, 0, "十点零五分"},
        {"10:00", 0, 0, "十点"},
        {"2:30", 0, 0, "两点三十分"},
        {"8:05:09", 0, 0, "八点零五分零九秒"},
        {"2026-01-05", 0, 0, "二零二六年一月五日"},
        {"2026/1/5", 0, 0, "二零二六年一月五日"},
        {"9.5.6", 0, 0, "九点五点六"},
        {"6.1", 0, 0, "六点一"},
        {"3.6", 0, 0, "三点六"},
        {"12.5%", 0, 0, "百分之十二点五"},
        {"13812345678", 0, 0, "幺三八幺二三四五六七八"},
        {"1970", 0, U'年', "一九七零"},
    };
    for (const auto& c : cases) {
        std::vector<bool> counting;
        std::string han = clipsay::written_number_in_han(c.written, c.before, c.next, &counting);
        EXPECT_EQ(han, c.han) << c.written;
        EXPECT_EQ(counting.size(), han.size()) << c.written;
    }
    // Before 月 the whole number is counting: its 一 keeps its tone.
    std::vector<bool> counting;
    clipsay::written_number_in_han("11", 0, U'月', &counting);
    EXPECT_EQ(counting, std::vector<bool>(6, true));
}

// ---- Sentences ----------------------------------------------------------------------------------

struct SentenceCase {
    const char* behaviour;
    const char* text;
    const char* syllables;  // "," a short pause, "." a long one
};

class Mandarin : public testing::TestWithParam<SentenceCase> {};

TEST_P(Mandarin, SentenceIsItsSyllables) {
    std::vector<std::string> problems;
    EXPECT_EQ(said(mandarin(), ChineseFrontEnd::Dialect::kMandarin, GetParam().text, &problems),
              GetParam().syllables)
        << GetParam().text;
    EXPECT_TRUE(problems.empty()) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(
    Readings, Mandarin,
    testing::Values(SentenceCase{"WordReadings", "银行行走重庆很重要",
                                 "yin2 hang2 xing2 zou3 chong2 qing4 hen3 zhong4 yao4"},
                    SentenceCase{"MoreWordReadings", "长城长大音乐快乐",
                                 "chang2 cheng2 zhang3 da4 yin1 yue4 kuai4 le4"},
                    SentenceCase{"ThirdToneInAWord", "老虎", "lao2 hu3"},
                    SentenceCase{"ThirdTonesOfTwoSingleWords", "我想", "wo2 xiang3"},
                    SentenceCase{"ThreeThirdTonesInAWord", "展览馆", "zhan2 lan2 guan3"},
                    SentenceCase{"ThreeSingleThirdTones", "我想买", "wo2 xiang2 mai3"},
                    SentenceCase{"ASingleBeforeAWordOfThirdTones", "我你好", "wo3 ni2 hao3"},
                    SentenceCase{"YiBeforeAFourthTone", "一样", "yi2 yang4"},
                    SentenceCase{"YiBeforeOtherTones", "一天", "yi4 tian1"},
                    SentenceCase{"YiAsAnOrdinalAndAtTheEnd", "第一天十一",
                                 "di4 yi1 tian1 shi2 yi1"},
                    SentenceCase{"YiCounting", "一二三", "yi1 er4 san1"},
                    SentenceCase{"YiAsTheWordListSaysInAWord", "一下子", "yi2 xia4 zi5"},
                    SentenceCase{"BuBeforeAFourthTone", "不是不好", "bu2 shi4 bu4 hao3"},
                    SentenceCase{"NeutralTonesFromTheLexicon", "我的桌子", "wo3 de5 zhuo1 zi5"},
                    SentenceCase{"UmlautAsV", "女", "nv3"},
                    SentenceCase{"Numbers", "123个", "yi4 bai3 er4 shi2 san1 ge4"},
                    SentenceCase{"NumberWithZero", "10005", "yi2 wan4 ling2 wu3"},
                    SentenceCase{"DecimalDigitsOneByOne", "3.14", "san1 dian3 yi1 si4"},
                    SentenceCase{"Percent", "50%", "bai3 fen1 zhi1 wu3 shi2"},
                    SentenceCase{"YearDigitByDigit", "2001年", "er4 ling2 ling2 yi1 nian2"},
                    SentenceCase{"LiangBeforeAMeasure", "2个", "liang3 ge4"},
                    SentenceCase{"FullWidthDigits", "１２", "shi2 er4"},
                    SentenceCase{"PausesFullWidthAndAscii", "你好，世界。你好, 世界!好",
                                 "ni2 hao3 , shi4 jie4 . ni2 hao3 , shi4 jie4 . hao3"},
                    SentenceCase{"EnumerationCommaAndLineEnd", "你、我\n好", "ni3 , wo3 . hao3"},
                    SentenceCase{"BlanksAndQuotesAreSilent", " “你好” ", "ni2 hao3"},
                    SentenceCase{"TheDemo", "我们一起去银行", "wo3 men5 yi4 qi3 qu4 yin2 hang2"},
                    SentenceCase{"ZhuyinLettersByTheirNamesTheirTonesSilent", "ㄓㄨˋ ㄅㄆㄇ",
                                 "zhi1 wu1 bo1 po1 mo1"}),
    [](const testing::TestParamInfo<SentenceCase>& i) { return std::string(i.param.behaviour); });

TEST(MandarinText, ACharacterWithoutAReadingIsNamedAndSkipped) {
    std::vector<std::string> problems;
    EXPECT_EQ(said(mandarin(), ChineseFrontEnd::Dialect::kMandarin, "你㐀好ぁ", &problems),
              "ni2 hao3");
    EXPECT_EQ(problems,
              (std::vector<std::string>{"no reading for \"㐀\"", "no reading for \"ぁ\""}));
}

TEST(Cantonese, ReadingsAndNumbersOfItsOwnWithoutMandarinsToneChanges) {
    WordList yue = lexicon(
        "yue", {"早晨\tzou2 san4", "早\tzou2", "一\tjat1", "百\tbaak3", "二\tji6", "十\tsap6",
                "三\tsaam1", "两\tloeng5", "个\tgo3", "好\thou2", "你\tnei5", "你好\tnei5 hou2"});
    EXPECT_EQ(said(yue, ChineseFrontEnd::Dialect::kCantonese, "早晨，你好。123，2个"),
              "zou2 san4 , nei5 hou2 . jat1 baak3 ji6 sap6 saam1 , loeng5 go3");
}

// ---- Decoding -----------------------------------------------------------------------------------

std::string decode_all(const std::string& encoding, const std::vector<std::string>& pieces,
                       std::vector<std::string>* problems) {
    tools::Errors errors;
    auto d = clipsay::Decoder::open(encoding, &errors);
    EXPECT_TRUE(d) << ::testing::PrintToString(errors);
    if (!d) return {};
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i)
        out += d->feed(pieces[i], i + 1 == pieces.size(), problems);
    return out;
}

TEST(Decoder, OldEncodingsGiveTheUtf8TextAndCharactersCutBetweenPiecesAreKept) {
    // 你好，世界 in each encoding, fed one byte at a time
    struct Case {
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"},
        {"GB2312", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"},
        {"gbk", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"},
        {"GB18030", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"},
        {"BIG5", "\xA7\x41\xA6\x6E\xA1\x41\xA5\x40\xAC\xC9"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> bytes;
        for (char b : c.bytes) bytes.push_back(std::string(1, b));
        std::vector<std::string> problems;
        EXPECT_EQ(decode_all(c.encoding, bytes, &problems), "你好，世界") << c.encoding;
        EXPECT_TRUE(problems.empty()) << c.encoding << ": " << problems.front();
        EXPECT_EQ(decode_all(c.encoding, {c.bytes}, &problems), "你好，世界") << c.encoding;
    }
}

TEST(Decoder, AnUndecodableByteIsNamedByItsOffsetAndNothingElseIsLost) {
    std::vector<std::string> problems;
    // A stray continuation byte, a lone lead byte before ASCII, and a character cut off at
    // the end
    EXPECT_EQ(decode_all("UTF-8", {"a\x80\xE4\xBD", "\xA0 \xE4 b\xE4\xBD"}, &problems), "a你  b");
    EXPECT_EQ(problems, (std::vector<std::string>{"offset 1: byte 0x80 is not UTF-8: skipped",
                                                  "offset 6: byte 0xE4 is not UTF-8: skipped",
                                                  "offset 9: byte 0xE4 is not UTF-8: skipped",
                                                  "offset 10: byte 0xBD is not UTF-8: skipped"}));
    problems.clear();
    EXPECT_EQ(decode_all("GBK", {"\xC4\xE3\xFF\xBA\xC3"}, &problems), "你好");
    EXPECT_EQ(problems, (std::vector<std::string>{"offset 2: byte 0xFF is not GBK: skipped"}));
    tools::Errors errors;
    EXPECT_FALSE(clipsay::Decoder::open("NO-SUCH-CODE", &errors));
    EXPECT_EQ(errors, tools::Errors{"unknown encoding \"NO-SUCH-CODE\""});
}

// ---- The program on stores made by code --------------------------------------------------------

/// A clip of `samples` samples: quiet for `quiet` samples at each end, a tone between.
void make_clip(const test::TempDir& dir, const std::string& file, uint32_t samples,
               uint32_t quiet = 0) {
    std::vector<uint8_t> sound(samples, 0x80);
    for (uint32_t i = quiet; i + quiet < samples; ++i)
        sound[i] = static_cast<uint8_t>(0x80 + (i % 40) - 20);
    dir.write(file, yinclip::clip_bytes(11025, sound));
}

/// A Mandarin store of a few syllables (each with its loud span in the index), its lexicon
/// and pause, and an English store of one word, "linux", that has a clip "ni3" of its own.
class ChineseStores : public testing::Test {
protected:
    void SetUp() override {
        struct Syl {
            const char* name;
            uint32_t samples, first, last;
        } syls[] = {{"ni2", 3000, 400, 2599},  {"ni3", 3000, 400, 2599},
                    {"hao3", 6000, 0, 5999},   {"wo3", 2000, 100, 1899},
                    {"yong4", 2500, 50, 2449}, {"gong1", 2200, 300, 1899},
                    {"zuo4", 2400, 200, 2199}, {"pause", 5513, 0, 5512}};
        // Old indexes end with the span; new ones add the level, which is not read.
        std::string index = "# clip samples first last [level]\n";
        bool level = false;
        for (const auto& s : syls) {
            make_clip(dir_, std::string("cmn/YIN/f") + s.name + ".YIN", s.samples,
                      std::string(s.name) == "pause" ? s.samples : s.first);
            index += std::string(s.name) + " " + std::to_string(s.samples) + " " +
                     std::to_string(s.first) + " " + std::to_string(s.last) +
                     ((level = !level) ? " -20.0\n" : "\n");
        }
        dir_.write("cmn/index.txt", index);
        dir_.write("cmn/lexicon.lex",
                   "#clipvoice-lexicon 1 cmn\n你\tni3\n你好\tni3 hao3\n好\thao3\n工作\tgong1 zuo4\n"
                   "我\two3\n用\tyong4\n");
        make_clip(dir_, "cmn/NOYIN.YIN", 500);
        make_clip(dir_, "en/YIN/flinux.YIN", 4000);
        make_clip(dir_, "en/YIN/fni3.YIN", 1000);
        env_ = base_env(dir_);
        env_["CLIPVOICE_STORE"] = (dir_ / "en").string();
    }
    Said say(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"-l", "cmn", "--store", (dir_ / "cmn").string()});
        return clipsay_run(dir_, args, env_, {}, input, {}, 120s);
    }
    test::TempDir dir_;
    test::Env env_;
};

TEST_F(ChineseStores, MixedTextIsOnePlayListOverBothStoresEachSyllableItsLoudSpan) {
    // When a sentence with an English word and a comma is listed
    Said s = say({"--playlist", "我用Linux工作，你好"});
    // Then the syllables speak their loud spans, the word its whole clip, the comma a short
    // pause, in the order of the text
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out,
              "D:\r\nwo3 100 1900\r\nyong4 50 2450\r\nlinux 0 3999\r\ngong1 300 1900\r\n"
              "zuo4 200 2200\r\npause 1 1761\r\nni2 400 2600\r\nhao3 1 5001\r\nhao3 5001 5999\r\n");
    EXPECT_EQ(s.err, "");
    // And written apart, a short joint on each side of the English word; a comma's pause
    // stands for it
    Said apart = say({"--playlist", "我用 Linux 工作，你好"});
    ASSERT_EQ(apart.status, 0) << apart.err;
    EXPECT_EQ(apart.out,
              "D:\r\nwo3 100 1900\r\nyong4 50 2450\r\npause 1 661\r\nlinux 0 3999\r\n"
              "pause 1 661\r\ngong1 300 1900\r\nzuo4 200 2200\r\npause 1 1761\r\n"
              "ni2 400 2600\r\nhao3 1 5001\r\nhao3 5001 5999\r\n");
}

TEST_F(ChineseStores, ASentenceEndIsTheLongPauseWhereverItFallsACommaOnlyBetweenWords) {
    using clipsay::pause_samples;
    using clipsay::Token;
    const std::string long_pause =
        "pause 1 " + std::to_string(pause_samples(Token::kLongPause) + 1) + "\r\n";
    const std::string short_pause =
        "pause 1 " + std::to_string(pause_samples(Token::kShortPause) + 1) + "\r\n";
    ASSERT_GT(pause_samples(Token::kLongPause), pause_samples(Token::kShortPause));
    const std::string ni_hao = "ni2 400 2600\r\nhao3 1 5001\r\nhao3 5001 5999\r\n";
    const std::string wo = "wo3 100 1900\r\n";
    struct Case {
        const char* text;
        std::string lists;  // each line of input its own list
    } cases[] = {
        {"你好。我\n", "D:\r\n" + ni_hao + long_pause + wo},
        {"你好！\n", "D:\r\n" + ni_hao + long_pause},
        {"你好？我。\n", "D:\r\n" + ni_hao + long_pause + wo + long_pause},
        {"你好，我，\n", "D:\r\n" + ni_hao + short_pause + wo},
        {"你好。\n我\n", "D:\r\n" + ni_hao + long_pause + "D:\r\n" + wo},
        {"你好，。我\n", "D:\r\n" + ni_hao + long_pause + wo},
    };
    for (const auto& c : cases) {
        Said s = say({"--playlist"}, c.text);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, c.lists) << c.text;
    }
}

TEST_F(ChineseStores, MixedTextIsSpokenByOnePlayerRunAsTheHandMadeListOfBothStores) {
    // Given the list written by hand over one folder that holds the clips of both stores
    test::TempDir by_hand;
    fs::create_directories(by_hand / "YIN");
    for (const char* c : {"wo3", "yong4", "gong1", "zuo4"})
        fs::copy_file(dir_ / (std::string("cmn/YIN/f") + c + ".YIN"),
                      by_hand / (std::string("YIN/f") + c + ".YIN"));
    fs::copy_file(dir_ / "en/YIN/flinux.YIN", by_hand / "YIN/flinux.YIN");
    // The English store's own ni3 is not the Mandarin one: a name of its own
    fs::copy_file(dir_ / "en/YIN/fni3.YIN", by_hand / "YIN/fother.YIN");
    fs::copy_file(dir_ / "cmn/YIN/fni3.YIN", by_hand / "YIN/fni3.YIN");
    fs::copy_file(dir_ / "cmn/YIN/fpause.YIN", by_hand / "YIN/fpause.YIN");
    // (a short joint where a blank parts the English words from the Han ones)
    by_hand.write("qdxtemp.tmp",
                  "D:\r\nwo3 100 1900\r\nyong4 50 2450\r\nlinux 0 3999\r\nother 0 999\r\n"
                  "pause 1 661\r\ngong1 300 1900\r\nzuo4 200 2200\r\nni3 400 2600\r\n");
    fs::copy_file(dir_ / "cmn/NOYIN.YIN", by_hand / "NOYIN.YIN");
    test::RunOptions o;
    o.trace = false;
    o.args = {"0"};
    o.env["CLIPVOICE_DRIVE_D"] = by_hand.path().string();
    o.env["CLIPVOICE_AUDIO"] = "wav:" + (dir_ / "by_hand.wav").string();
    ASSERT_EQ(test::run_program("lptsay", by_hand, o).status, 0);

    // When clipsay says the mixed text, the English word ni3 among it
    Said s = say({"-w", "said.wav", "我用Linux", "ni3", "工作", "你"});
    ASSERT_EQ(s.status, 0) << s.err;

    // Then both recordings hold the same samples
    auto want = test::read_wav(dir_ / "by_hand.wav");
    auto got = test::read_wav(dir_ / "said.wav");
    ASSERT_TRUE(want && got);
    EXPECT_GT(want->frames.size(), 44100u / 2);
    EXPECT_TRUE(got->frames == want->frames)
        << got->frames.size() << " frames, by hand " << want->frames.size();
}

TEST_F(ChineseStores, OldEncodingsGiveTheListOfTheUtf8Text) {
    Said utf8 = say({"--playlist", "你好，我"});
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    // 你好，我 in GBK and in GB2312 (the same bytes), as an argument and on standard input
    const std::string gb = "\xC4\xE3\xBA\xC3\xA3\xAC\xCE\xD2";
    for (const char* encoding : {"GBK", "GB2312", "gb18030"}) {
        Said arg = say({"--playlist", "--encoding", encoding, gb});
        EXPECT_EQ(arg.status, 0) << arg.err;
        EXPECT_EQ(arg.out, utf8.out) << encoding;
        Said in = say({"--playlist", std::string("--encoding=") + encoding}, gb + "\n");
        EXPECT_EQ(in.status, 0) << in.err;
        EXPECT_EQ(in.out, utf8.out) << encoding;
    }
    Said bad = say({"--encoding", "NO-SUCH", "你"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "clipsay: unknown encoding \"NO-SUCH\"\nTry 'clipsay --help'.\n");
}

TEST_F(ChineseStores, AnUndecodableByteAndACharacterWithoutAReadingAreNamedTheRestIsSaid) {
    // When a line holds a byte that is not UTF-8, then a character the lexicon lacks
    Said s = say({"--playlist"}, "我\n你\xFF好\n用猫\n");
    // Then each is named, skipped, the rest listed, and the status is 1
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err,
              "clipsay: offset 7: byte 0xFF is not UTF-8: skipped\n"
              "clipsay: no reading for \"猫\"\n");
    EXPECT_EQ(s.out,
              "D:\r\nwo3 100 1900\r\nD:\r\nni2 400 2600\r\nhao3 1 5001\r\nhao3 5001 5999\r\n"
              "D:\r\nyong4 50 2450\r\n");
}

TEST_F(ChineseStores, EnglishOnlyAndUnknownLanguagesAndStoresThatAreNotChinese) {
    // -l en: all text English, Han words looked up as words
    Said en = clipsay_run(dir_, {"-l", "en", "--playlist", "你好", "linux"}, env_);
    EXPECT_EQ(en.status, 1);
    EXPECT_EQ(en.out, "D:\r\nlinux 0 3999\r\n");
    EXPECT_EQ(en.err, "clipsay: no clip for \"你好\"\n");
    Said unknown = clipsay_run(dir_, {"-l", "fr", "bonjour"}, env_);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "clipsay: unknown language \"fr\" (cmn, yue or en)\nTry 'clipsay --help'.\n");
    // A Cantonese run with a Mandarin lexicon, a Chinese store without one
    Said yue = clipsay_run(dir_, {"-l", "yue", "--store", (dir_ / "cmn").string(), "你"}, env_);
    EXPECT_EQ(yue.status, 2);
    EXPECT_NE(yue.err.find("a lexicon of \"cmn\", not \"yue\""), std::string::npos) << yue.err;
    Said none = clipsay_run(dir_, {"-l", "cmn", "--store", (dir_ / "en").string(), "你"}, env_);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("lexicon.lex"), std::string::npos) << none.err;
}

// ---- Stores and input that try to break it ---------------------------------------------------

const std::string kNiHao = "D:\r\nni2 400 2600\r\nhao3 1 5001\r\nhao3 5001 5999\r\n";

/// clipsay run with a pipe for standard input, its output gathered in a file.
class PipedRun {
public:
    PipedRun(const test::TempDir& dir, const std::vector<std::string>& args, const test::Env& env)
        : dir_(dir) {
        int p[2];
        EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
        std::vector<std::string> argv{test::program_path("clipsay")};
        argv.insert(argv.end(), args.begin(), args.end());
        child_ = test::Child(argv, env,
                             test::Stdio{p[0], (dir / ".out").string(), (dir / ".err").string()},
                             dir.path().string());
        ::close(p[0]);
        to_ = p[1];
    }
    ~PipedRun() {
        if (to_ >= 0) ::close(to_);
    }
    void send(const std::string& s) {
        EXPECT_EQ(::write(to_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    /// Waits until the output is `out`.
    bool wait_out(const std::string& out) {
        return test::poll_until([&] { return dir_.read(".out") == out || !child_.running(); },
                                20s) &&
               dir_.read(".out") == out;
    }
    Said end() {
        ::close(to_);
        to_ = -1;
        Said s;
        s.status = child_.wait(60s);
        s.out = dir_.read(".out");
        s.err = dir_.read(".err");
        return s;
    }

private:
    const test::TempDir& dir_;
    test::Child child_;
    int to_ = -1;
};

/// The fixture's lexicon with enough words after its own to fill pages of memory.
std::string padded_lexicon() {
    std::string text =
        "#clipvoice-lexicon 1 cmn\n你\tni3\n你好\tni3 hao3\n好\thao3\n工作\tgong1 zuo4\n"
        "我\two3\n用\tyong4\n";
    char key[32];
    for (int i = 0; i < 4000; ++i) {
        std::snprintf(key, sizeof key, "龘%05d\tni3\n", i);
        text += key;
    }
    return text;
}

TEST_F(ChineseStores, ALexiconChangedUnderARunningVoiceNeverCrashesIt) {
    struct Case {
        const char* how;
        void (*change)(const fs::path& lexicon);
    } cases[] = {
        {"emptied in place", [](const fs::path& p) { ::truncate(p.c_str(), 0); }},
        {"written over in place",  // as cp does: truncated, then written
         [](const fs::path& p) {
             int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
             std::string text = "#clipvoice-lexicon 1 cmn\n好\thao3\n";
             EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
             ::close(fd);
         }},
        {"replaced by a rename",
         [](const fs::path& p) {
             std::ofstream(p.string() + ".new") << "#clipvoice-lexicon 1 cmn\n好\thao3\n";
             fs::rename(p.string() + ".new", p);
         }},
    };
    for (const auto& c : cases) {
        // Given a run that has spoken a line from standard input with its lexicon
        dir_.write("cmn/lexicon.lex", padded_lexicon());
        PipedRun run(dir_, {"-l", "cmn", "--store", (dir_ / "cmn").string(), "--playlist"}, env_);
        run.send("你好\n");
        ASSERT_TRUE(run.wait_out(kNiHao)) << c.how << ": " << dir_.read(".err");
        // When the lexicon is changed under it, and the next line comes
        c.change(dir_ / "cmn/lexicon.lex");
        run.send("你好\n");
        Said s = run.end();
        // Then the run goes on with the lexicon it read, without a signal
        EXPECT_EQ(s.status, 0) << c.how << ": " << s.err;
        EXPECT_EQ(s.out, kNiHao + kNiHao) << c.how;
    }
}

TEST_F(ChineseStores, ALargeLexiconWrittenOverInPlaceIsNoticedNeverACrash) {
    // A lexicon of megabytes is mapped, not read whole: truncated under the map, its pages
    // past the new end would raise SIGBUS at the next look-up
    std::string big = padded_lexicon();
    char key[32];
    for (int i = 0; big.size() < (size_t{3} << 20); ++i) {
        std::snprintf(key, sizeof key, "龘%07d\tni3\n", i);
        big += key;
    }
    for (bool emptied : {true, false}) {
        dir_.write("cmn/lexicon.lex", big);
        PipedRun run(dir_, {"-l", "cmn", "--store", (dir_ / "cmn").string(), "--playlist"}, env_);
        run.send("你好\n");
        ASSERT_TRUE(run.wait_out(kNiHao)) << dir_.read(".err");
        if (emptied) {
            ASSERT_EQ(::truncate((dir_ / "cmn/lexicon.lex").c_str(), 0), 0);
        } else {
            int fd = ::open((dir_ / "cmn/lexicon.lex").c_str(), O_WRONLY | O_TRUNC);
            std::string text = "#clipvoice-lexicon 1 cmn\n好\thao3\n";
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        }
        // a word whose range no earlier look-up kept
        run.send("工作\n");
        Said s = run.end();
        EXPECT_TRUE(s.status == 0 || s.status == 1) << s.status.value_or(-1) << ": " << s.err;
        EXPECT_NE(s.err.find("lexicon.lex: changed in place under this run"), std::string::npos)
            << s.err;
    }
}

TEST_F(ChineseStores, AFifoInPlaceOfTheLexiconIsRefusedAtOnce) {
    fs::remove(dir_ / "cmn/lexicon.lex");
    ASSERT_EQ(::mkfifo((dir_ / "cmn/lexicon.lex").c_str(), 0600), 0);
    // clipsay refuses the store at once
    test::Child c(
        {test::program_path("clipsay"), "-l", "cmn", "--store", (dir_ / "cmn").string(), "你好"},
        env_, test::Stdio{-1, {}, (dir_ / ".err").string()});
    EXPECT_EQ(c.wait(10s), 2) << "it waits on the FIFO";
    EXPECT_NE(dir_.read(".err").find("lexicon.lex: not a lexicon"), std::string::npos)
        << dir_.read(".err");
    // and the module, whose data hold the store, answers INIT with the voices it has
    fs::create_directories(dir_ / "data/demo");
    fs::create_directories(dir_ / "data/stores");
    fs::create_directory_symlink(dir_ / "en", dir_ / "data/demo/store");
    fs::create_directory_symlink(dir_ / "cmn", dir_ / "data/stores/cmn");
    dir_.write("module.conf", "ClipvoiceData \"" + (dir_ / "data").string() + "\"\n");
    dir_.write("module.in", "INIT\nQUIT\n");
    int in = ::open((dir_ / "module.in").c_str(), O_RDONLY | O_CLOEXEC);
    test::Child m({test::program_path("sd_clipvoice"), (dir_ / "module.conf").string()}, env_,
                  test::Stdio{in, (dir_ / "module.out").string(), (dir_ / "module.err").string()});
    ::close(in);
    EXPECT_TRUE(m.wait(10s)) << "it waits on the FIFO";
    EXPECT_NE(dir_.read("module.out").find("299 OK LOADED SUCCESSFULLY"), std::string::npos)
        << dir_.read("module.out") << dir_.read("module.err");
}

/// `utf8` in `encoding`, by iconv.
std::string encoded(const std::string& utf8, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8, out(utf8.size() * 8 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    EXPECT_NE(iconv(cd, &from, &left, &to, &room), static_cast<size_t>(-1)) << encoding;
    iconv(cd, nullptr, nullptr, &to, &room);
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

TEST_F(ChineseStores, Utf16AndUtf32OnStandardInputAreDecodedBeforeTheyAreCutIntoLines) {
    // Given 上 (U+4E0A: a byte 0x0A in UTF-16) in the store
    make_clip(dir_, "cmn/YIN/fshang4.YIN", 3000);
    dir_.write("cmn/index.txt", dir_.read("cmn/index.txt") + "shang4 3000 0 2999\n");
    dir_.write(
        "cmn/lexicon.lex",
        "#clipvoice-lexicon 1 cmn\n上\tshang4\n你\tni3\n你好\tni3 hao3\n好\thao3\n我\two3\n");
    const std::string text = "上我\n你好\n上\n";
    Said utf8 = say({"--playlist"}, text);
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    ASSERT_EQ(utf8.out,
              "D:\r\nshang4 1 2999\r\nwo3 100 1900\r\n" + kNiHao + "D:\r\nshang4 1 2999\r\n");
    struct Case {
        const char* encoding;  // what the text is written in
        std::string bom;       // put before it
        const char* named;     // what --encoding says
    } cases[] = {
        {"UTF-16LE", "", "UTF-16LE"},
        {"UTF-16BE", "", "UTF-16BE"},
        {"UTF-16LE", "\xFF\xFE", "UTF-16"},
        {"UTF-16BE", "\xFE\xFF", "UTF-16"},
        {"UTF-16LE", "\xFF\xFE", "UTF-16LE"},
        {"UTF-32LE", std::string("\xFF\xFE\0\0", 4), "UTF-32"},
        {"UTF-32BE", "", "UTF-32BE"},
        {"UTF-7", "", "UTF-7"},
        {"UTF-8", "\xEF\xBB\xBF", "UTF-8"},
    };
    for (const auto& c : cases) {
        // When it comes on standard input in that encoding
        Said s = say({"--playlist", "--encoding", c.named}, c.bom + encoded(text, c.encoding));
        // Then it is the same lines
        EXPECT_EQ(s.status, 0) << c.encoding << " as " << c.named << ": " << s.err;
        EXPECT_EQ(s.out, utf8.out) << c.encoding << " as " << c.named;
    }
}

TEST_F(ChineseStores, AChineseParagraphOfMoreThan1MiBIsSpokenEveryCharacter) {
    const size_t pairs = 200000;  // 我用 is 6 bytes: 1.2 MB
    for (const char* between : {"", "，"}) {
        // Given a paragraph without a blank, with or without full-width commas among it
        std::string text;
        for (size_t i = 0; i < pairs; ++i) {
            text += "我用";
            if (i % 50000 == 49999) text += between;
        }
        // When it comes on standard input as one line
        Said s = say({"--playlist"}, text + "\n");
        // Then every character is listed
        EXPECT_EQ(s.status, 0) << s.err.substr(0, 200);
        size_t wo = 0, yong = 0;
        std::istringstream lines(s.out);
        for (std::string line; std::getline(lines, line);) {
            wo += line == "wo3 100 1900\r";
            yong += line == "yong4 50 2450\r";
        }
        EXPECT_EQ(wo, pairs) << between;
        EXPECT_EQ(yong, pairs) << between;
    }
}

TEST_F(ChineseStores, ASpanNear2To32IsCutIn64BitsAndOneBeyondItsClipIsRefusedByName) {
    // Given a clip of 2^32 - 1 samples (a sparse file) whose span ends near its end, and an
    // index entry for a clip of 3000 samples that says 9000
    dir_.write("cmn/YIN/fda4.YIN", yinclip::clip_header(11025, 0xFFFFFFFFu));
    fs::resize_file(dir_ / "cmn/YIN/fda4.YIN", 44 + uint64_t{0xFFFFFFFFu});
    make_clip(dir_, "cmn/YIN/fxiao3.YIN", 3000);
    dir_.write("cmn/index.txt", dir_.read("cmn/index.txt") +
                                    "da4 4294967295 4294963000 4294967293\n" +
                                    "xiao3 9000 100 8000\n");
    dir_.write("cmn/lexicon.lex", "#clipvoice-lexicon 1 cmn\n大\tda4\n好\thao3\n小\txiao3\n");
    // When both are listed
    Said s = say({"--playlist", "小大好"});
    // Then the first is one line to its span's end, the second is named and left out
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "D:\r\nda4 4294963000 4294967294\r\nhao3 1 5001\r\nhao3 5001 5999\r\n");
    EXPECT_EQ(s.err,
              "clipsay: clip \"xiao3\": its span in index.txt, 100 to 8000, is beyond its 3000 "
              "samples\n");
}

// ---- The built stores
// ----------------------------------------------------------------------------

const fs::path kStores = fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice/stores";

#define REQUIRE_STORES()                                                                        \
    do {                                                                                        \
        if (!fs::exists(kStores / "cmn/lexicon.lex") || !fs::exists(kStores / "yue/index.txt")) \
            FAIL() << kStores << " lacks the stores: build store_cmn and store_yue";            \
    } while (0)

std::string syllables_of(const std::string& list) {
    std::string out;
    std::istringstream in(list);
    std::string line;
    std::getline(in, line);
    for (std::string prev; std::getline(in, line);) {
        std::string name = line.substr(0, line.find(' '));
        if (name == prev) continue;  // a clip longer than one line
        out += (out.empty() ? "" : " ") + name;
        prev = name;
    }
    return out;
}

TEST(ChineseBuiltStores, TheDemoSentencesReadAsTheyShould) {
    REQUIRE_STORES();
    test::TempDir dir;
    test::Env env = base_env(dir);
    struct Case {
        std::vector<std::string> args;
        const char* syllables;
    } cases[] = {
        {{"我们一起去银行"}, "wo3 men5 yi4 qi3 qu4 yin2 hang2"},
        {{"你好，世界"}, "ni2 hao3 pause shi4 jie4"},
        {{"2026年，两个人"}, "er4 ling2 er4 liu4 nian2 pause liang3 ge4 ren2"},
        {{"-l", "yue", "早晨"}, "zou2 san4"},
        // digits alone are the language asked for
        {{"-l", "cmn", "123"}, "yi4 bai3 er4 shi2 san1"},
        {{"-l", "cmn", "3.6"}, "san1 dian3 liu4"},
        {{"-l", "cmn", "--", "-5"}, "fu4 wu3"},
        // a sign in Han text is said in it, °C too; full-width Latin is the ASCII it stands for
        {{"今天25°C，很热"}, "jin1 tian1 er4 shi2 wu3 she4 shi4 du4 pause hen3 re4"},
        {{"５×３＝１５"}, "five times three equals fifteen"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--playlist"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Said s = clipsay_run(dir, args, env, {}, {}, {}, 120s);
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(syllables_of(s.out), c.syllables) << c.args.back();
    }
}

TEST(ChineseBuiltStores, ASentenceRecordedTwiceIsTheSameBytesAndAWordHasNoGapInside) {
    REQUIRE_STORES();
    test::TempDir dir;
    test::Env env = base_env(dir);
    Said one = clipsay_run(dir, {"-w", "one.wav", "我们一起去银行。"}, env);
    ASSERT_EQ(one.status, 0) << one.err;
    Said two = clipsay_run(dir, {"-w", "two.wav", "我们一起去银行。"}, env);
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_GT(dir.read("one.wav").size(), 44100u);
    EXPECT_TRUE(dir.read("one.wav") == dir.read("two.wav"));

    // A word of two syllables without a stop consonant: from its first loud sample to its
    // last, no stretch quieter than the store's loud level lasts more than 20 ms
    for (const char* word : {"银行", "你好", "晚安"}) {
        Said s = clipsay_run(dir, {"-w", "word.wav", word}, env);
        ASSERT_EQ(s.status, 0) << s.err;
        auto w = test::read_wav(dir / "word.wav");
        ASSERT_TRUE(w);
        constexpr int kQuiet = 512;  // about 1.6 % of full scale
        size_t first = w->frames.size(), last = 0;
        for (size_t i = 0; i < w->frames.size(); ++i)
            if (std::abs(w->frames[i]) > kQuiet) first = std::min(first, i), last = i;
        ASSERT_LT(first, last) << word;
        size_t longest = 0, run = 0;
        for (size_t i = first; i <= last; ++i) {
            run = std::abs(w->frames[i]) > kQuiet ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        EXPECT_LE(1000.0 * static_cast<double>(longest) / w->rate_hz, 20.0) << word;
    }
}

TEST(ChineseLive, ASentenceIsHeardAtTheSinkForAsLongAsItsRecordingLasts) {
    REQUIRE_STORES();
    test::TempDir dir;
    test::Env env = base_env(dir);
    Said ref = clipsay_run(dir, {"-w", "ref.wav", "你好，世界"}, env);
    ASSERT_EQ(ref.status, 0) << ref.err;
    auto want = test::read_wav(dir / "ref.wav");
    ASSERT_TRUE(want);

    test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.why();
    test::SinkRecorder rec(pulse, dir / "heard.wav");
    ASSERT_EQ(rec.why(), "");
    test::Env live = pulse.client_env();
    live["CLIPVOICE_STATE"] = env["CLIPVOICE_STATE"];
    live["TMPDIR"] = env["TMPDIR"];
    Said s = clipsay_run(dir, {"你好，世界"}, live);
    EXPECT_EQ(s.status, 0) << s.err;
    auto heard = rec.stop();
    ASSERT_TRUE(heard);

    auto span = [](const test::Wav& w) {
        size_t first = w.frames.size(), last = 0;
        for (size_t i = 0; i < w.frames.size(); ++i)
            if (std::abs(w.frames[i]) > 2000) first = std::min(first, i), last = i;
        return first < last ? static_cast<double>(last + 1 - first) / w.rate_hz : 0.0;
    };
    ASSERT_GT(span(*want), 0.5);
    EXPECT_NEAR(span(*heard), span(*want), 0.02) << "nothing or not all of it was heard";
}

}  // namespace

// The built Mandarin lexicon, read by the front end alone: one line a case, grouped by what
// once went wrong.
TEST(ChineseBuiltStores, MandarinReadsRealWordsNumbersAndTonesRight) {
    REQUIRE_STORES();
    std::string error;
    auto words = WordList::open(kStores / "cmn/lexicon.lex", &error);
    ASSERT_TRUE(words) << error;
    const std::pair<const char*, const char*> cases[] = {
        // Simplified keys of words spelt with 爲
        {"我认为他成为了作为", "wo3 ren4 wei2 ta1 cheng2 wei2 le5 zuo4 wei2"},
        {"行为干净", "xing2 wei2 gan1 jing4"},
        // segmentation by probability
        {"双引号中的单引号", "shuang1 yin3 hao4 zhong1 de5 dan1 yin3 hao4"},
        {"我的信", "wo3 de5 xin4"},
        {"他说的是真的", "ta1 shuo1 de5 shi4 zhen1 de5"},
        {"我们都会去", "wo3 men5 dou1 hui4 qu4"},
        {"我来处理", "wo3 lai2 chu2 li3"},
        // mainland readings, ties by weight
        {"信息", "xin4 xi1"},
        {"日期", "ri4 qi1"},
        {"识别", "shi2 bie2"},
        {"框架", "kuang4 jia4"},
        {"研究", "yan2 jiu1"},
        {"拥有", "yong1 you3"},
        {"寂寞", "ji4 mo4"},
        {"睡觉", "shui4 jiao4"},
        {"便宜", "pian2 yi5"},
        {"相应", "xiang1 ying4"},
        // characters alone as running text says them; words as they say them
        {"应该应用", "ying1 gai1 ying4 yong4"},
        {"似", "si4"},
        {"尽", "jin4"},
        {"电子", "dian4 zi3"},
        {"子曰", "zi3 yue1"},
        {"唯一的", "wei2 yi1 de5"},
        {"统一了", "tong3 yi1 le5"},
        // numbers
        {"1970 年", "yi1 jiu3 qi1 ling2 nian2"},
        {"2 个人", "liang3 ge4 ren2"},
        {"第 9.5.6 节", "di4 jiu2 dian2 wu2 dian3 liu4 jie2"},
        {"第2次", "di4 er4 ci4"},
        {"11月", "shi2 yi1 yue4"},
        {"21世纪", "er4 shi2 yi1 shi4 ji4"},
        {"三十一天", "san1 shi2 yi1 tian1"},
        {"1月1日", "yi1 yue4 yi1 ri4"},
        {"气温-5度", "qi4 wen1 ling2 xia4 wu3 du4"},
        {"5-10个", "wu3 dao4 shi2 ge4"},
        {"10:30", "shi2 dian3 san1 shi2 fen1"},
        {"2026-01-05", "er4 ling2 er4 liu4 nian2 yi1 yue4 wu3 ri4"},
        {"13812345678", "yao1 san1 ba1 yao1 er4 san1 si4 wu3 liu4 qi1 ba1"},
        {"版本6.1", "ban2 ben3 liu4 dian3 yi1"},
        // neutral tones
        {"时候", "shi2 hou5"},
        {"买东西", "mai3 dong1 xi5"},
        {"部分", "bu4 fen4"},
        {"好吗", "hao3 ma5"},
        {"他跑得很快", "ta1 pao3 de5 hen3 kuai4"},
        {"我得走了", "wo2 dei2 zou3 le5"},
        {"认真地学习", "ren4 zhen1 de5 xue2 xi2"},
        {"这块地", "zhe4 kuai4 di4"},
        {"他过了河", "ta1 guo4 le5 he2"},
        {"吃着饭", "chi1 zhe5 fan4"},
        // 一 and 不 inside long words of the counted list, and where they keep their tone
        {"弹出一个窗口", "tan2 chu1 yi2 ge4 chuang1 kou3"},
        {"不一定", "bu4 yi2 ding4"},
        {"第一个", "di4 yi1 ge4"},
        {"七月一日", "qi1 yue4 yi1 ri4"},
        {"整个系统", "zheng3 ge4 xi4 tong3"},
        {"设置为零", "she4 zhi4 wei2 ling2"},
        // a repeat around 不 or 一 asks or tries: the 不 or 一 neutral
        {"是不是", "shi4 bu5 shi4"},
        {"好不好", "hao3 bu5 hao3"},
        {"喜不喜欢", "xi3 bu5 xi3 huan5"},
        {"看一看", "kan4 yi5 kan4"},
        {"一一", "yi1 yi1"},
        // signs said in Han text, a currency after its number, an operand's 一 counted
        {"气温25°C", "qi4 wen1 er4 shi2 wu3 she4 shi4 du4"},
        {"零下5℃", "ling2 xia4 wu3 she4 shi4 du4"},
        {"价格$5", "jia4 ge2 wu2 mei3 yuan2"},
        {"¥100元", "yi4 bai3 yuan2"},
        {"误差±2%", "wu4 cha1 zheng4 fu4 bai3 fen1 zhi1 er4"},
        {"约½个", "yue1 er4 fen1 zhi1 yi1 ge4"},
        {"1+1=2", "yi1 jia1 yi1 deng3 yu2 er4"},
        {"3×4", "san1 cheng2 yi3 si4"},
        {"©腾讯", "ban3 quan2 teng2 xun4"},
    };
    for (const auto& [text, syllables] : cases)
        EXPECT_EQ(said(*words, ChineseFrontEnd::Dialect::kMandarin, text), syllables) << text;
    EXPECT_EQ(clipsay::describe_han(*words, U'中'), "中国的中");
    EXPECT_EQ(clipsay::describe_han(*words, U'a'), "");
}

// ---- The stages alone ---------------------------------------------------------------------

TEST(Segmentation, TheWordsOfLeastCostNotTheLongestFirst) {
    // Costs as the compiler writes them: 中的 is met, but less often than 中 and 的 apart
    // (their costs sum to less); the longest match would take it.
    std::string error;
    auto w = WordList::from_text(
        "#clipvoice-lexicon 2 cmn\n"
        "中\tzhong1\t60\n"
        "中的\tzhong4 di4\t95\n"
        "单\tdan1\t90\n"
        "单引号\tdan1 yin3 hao4\t120\n"
        "引号\tyin3 hao4\t100\n"
        "的\tde5\t30\n",
        &error);
    ASSERT_TRUE(w) << error;
    auto cut = [&](std::string_view text) {
        std::string out;
        for (const auto& p : clipsay::best_path(*w, text))
            out += (out.empty() ? "" : "|") + std::string(text.substr(p.at, p.bytes));
        return out;
    };
    EXPECT_EQ(cut("中的单引号"), "中|的|单引号");
    EXPECT_EQ(cut("中的"), "中|的");     // 95 > 60 + 30
    EXPECT_EQ(cut("单引号"), "单引号");  // 120 < 90 + 100
    EXPECT_EQ(cut("单引号的"), "单引号|的");
    // A character no word holds is a piece without a reading, between the others.
    auto pieces = clipsay::best_path(*w, "中X的");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[1].reading.empty());
    EXPECT_EQ(pieces[2].reading, "de5");
}

TEST(Segmentation, VersionOneLexiconsAreReadWithEveryWordOfOneCost) {
    const WordList& w = mandarin();
    auto m = w.entry("银行");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->reading, "yin2 hang2");
    EXPECT_EQ(m->cost, clipsay::kUnknownCost);
    // Equal costs: the fewest words.
    auto pieces = clipsay::best_path(w, "银行");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].reading, "yin2 hang2");
}

TEST(LexiconFile, WriterAndReaderAgree) {
    std::string text =
        clipsay::lexicon_text("cmn", {{"中", "zhong1", 60}, {"中国", "zhong1 guo2", 70}});
    EXPECT_EQ(text, "#clipvoice-lexicon 2 cmn\n中\tzhong1\t60\n中国\tzhong1 guo2\t70\n");
    std::string error;
    auto w = WordList::from_text(text, &error);
    ASSERT_TRUE(w) << error;
    EXPECT_EQ(w->find("中国"), "zhong1 guo2");
    EXPECT_EQ(w->entry("中")->cost, 60u);
    EXPECT_EQ(clipsay::describe_han(*w, U'中'), "中国的中");
    EXPECT_EQ(clipsay::describe_han(*w, U'国'), "中国的国");
    EXPECT_EQ(clipsay::describe_han(*w, U'人'), "");
}

TEST(Punctuation, OneTableForEveryFrontEnd) {
    const std::pair<char32_t, clipsay::Mark> cases[] = {
        {U'，', clipsay::Mark::kShortPause}, {U':', clipsay::Mark::kShortPause},
        {U'。', clipsay::Mark::kLongPause},  {'\n', clipsay::Mark::kLongPause},
        {U'…', clipsay::Mark::kLongPause},   {U'“', clipsay::Mark::kSilent},
        {' ', clipsay::Mark::kSilent},       {U'　', clipsay::Mark::kSilent},
        {U'×', clipsay::Mark::kSilent},      {'a', clipsay::Mark::kNone},
        {'7', clipsay::Mark::kNone},         {U'〇', clipsay::Mark::kNone},
        {U'中', clipsay::Mark::kNone},
    };
    for (const auto& [c, mark] : cases) EXPECT_EQ(clipsay::mark_of(c), mark) << uint32_t(c);
}

TEST(HanCharacters, OneDefinitionToExtensionH) {
    for (char32_t c : {U'\u3007', U'\u3400', U'\u4E00', U'\u9FFF', U'\uF900', U'\U00020000',
                       U'\U00031350', U'\U000323AF'})
        EXPECT_TRUE(clipsay::is_han(c)) << uint32_t(c);
    for (char32_t c : {U'a', U'\u3006', U'\u33FF', U'\U000323B0', U'\uFF10'})
        EXPECT_FALSE(clipsay::is_han(c)) << uint32_t(c);
}

TEST(ToneRules, OnSyllablesAlone) {
    using clipsay::Syllable;
    struct Case {
        std::vector<Syllable> in;
        const char* out;
    } cases[] = {
        // 一 before a fourth tone, at a word's start; not after 第 nor ending a number
        {{{"yi1", U'一', 1}, {"ge4", U'个', 1}}, "yi2 ge4"},
        {{{"di4", U'第', 1}, {"yi1", U'一', 2}, {"ge4", U'个', 3}}, "di4 yi1 ge4"},
        {{{"shi2", U'十', 1}, {"yi1", U'一', 2}, {"tian1", U'天', 3}}, "shi2 yi1 tian1"},
        {{{"yi1", U'一', 1, true}, {"ge4", U'个', 2}}, "yi1 ge4"},
        // 不 before a fourth tone; third tones grouped by words
        {{{"bu4", U'不', 1}, {"shi4", U'是', 2}}, "bu2 shi4"},
        {{{"ni3", U'你', 1}, {"hao3", U'好', 2}}, "ni2 hao3"},
        // particles by their neighbours
        {{{"pao3", U'跑', 1}, {"de2", U'得', 2}, {"kuai4", U'快', 3}}, "pao3 de5 kuai4"},
        {{{"wo3", U'我', 1}, {"de2", U'得', 2}, {"zou3", U'走', 3}}, "wo2 dei2 zou3"},
        {{{"man4", U'慢', 1}, {"man4", U'慢', 1}, {"di4", U'地', 2}, {"zou3", U'走', 3}},
         "man4 man4 de5 zou3"},
        {{{"she4", U'设', 1}, {"wei4", U'为', 2}, {"ling2", U'零', 3}}, "she4 wei2 ling2"},
    };
    for (auto& c : cases) {
        clipsay::mandarin_particles(c.in);
        clipsay::mandarin_sandhi(c.in);
        std::string out;
        for (const auto& s : c.in) out += (out.empty() ? "" : " ") + s.name;
        EXPECT_EQ(out, c.out);
    }
    std::set<std::string> syllables{"ma3", "de5"};
    clipsay::add_tone_changes(&syllables);
    for (const char* s : {"ma2", "yi2", "yi4", "bu2", "dei3", "guo5", "wei2"})
        EXPECT_TRUE(syllables.count(s)) << s;
}
