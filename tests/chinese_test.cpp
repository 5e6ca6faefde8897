// The Chinese front ends on strings alone: the compiled lexicon's search, the decoding of
// old encodings, numbers, and sentences into toned syllables and pauses.
#include "clipsay/chinese.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clipsay/decode.h"
#include "clipsay/wordlist.h"

namespace {

using clipsay::ChineseFrontEnd;
using clipsay::Token;
using clipsay::WordList;

/// A lexicon as the store's build writes it: the header, then the entries sorted bytewise.
WordList lexicon(const std::string& language, std::vector<std::string> entries) {
    // Entries are compared by the key before the tab and not by their readings, so callers may
    // list them in whatever order reads best. std::string compares chars as unsigned values, which
    // gives the bytewise order of the UTF-8 keys. No list here repeats a key, so it doesn't matter
    // that std::sort may reorder equal ones.
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
    });
    // The header has to come first: from_text refuses the same kind of entry line without it, as
    // the end of the first WordList test checks. The language given here is what language()
    // returns later.
    std::string text = "#clipvoice-lexicon 1 " + language + "\n";
    for (const auto& e : entries) text += e + "\n";
    std::string error;
    auto w = WordList::from_text(text, &error);
    EXPECT_TRUE(w) << error;
    return *w;
}

// Built at the first call and shared by the tests, so the reference stays valid until the program
// ends. Readings carry the tones before any change in the sentence (老虎 is lao3 hu3), except that
// words with 一 already have theirs: 一起 is yi4 qi3, 一下子 is yi2 xia4 zi5. Some gaps matter: 展览 has
// to stay out, since a test expects no match for it, and so do 㐀 and ぁ, which stand for characters
// without a reading.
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

// Runs one text through a fresh front end and writes its tokens as a single line, so that a whole
// sentence can be compared at once: 你好，世界 becomes "ni2 hao3 , shi4 jie4". Pauses are set off by
// blanks just as syllables are.
std::string said(const WordList& words, ChineseFrontEnd::Dialect d, const std::string& text,
                 std::vector<std::string>* problems = nullptr) {
    ChineseFrontEnd fe(words, d);
    std::vector<Token> tokens;
    std::vector<std::string> ignored;
    // A caller that passes no problems list still gives read() a real vector to write to; what
    // lands in it is dropped.
    fe.read(text, &tokens, problems ? problems : &ignored);
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += ' ';
        // A token of a kind not listed here shows up as "?" and its text, so it makes the
        // comparison fail instead of vanishing from the line.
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
    // find() takes whole keys only. 银行 and 行走 are both entries and overlap in this text, but the
    // three characters together are not one.
    EXPECT_FALSE(w.find("银行走"));
    EXPECT_FALSE(w.find("x"));
    struct Case {
        const char* text;
        // Length of the match in UTF-8 bytes, 3 for each of these characters: 银行 is 6, 展览馆 is 9. 0
        // means that no entry matches at the start of the text.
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
            // 展览 has neither an entry of its own nor one for 展 alone, so there is no shorter word
            // to fall back on, as 一下 has in 一.
            EXPECT_FALSE(m) << c.text;
            continue;
        }
        // ASSERT and not EXPECT, because the next lines dereference m and must not run without a
        // match.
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
        // The character that follows the number in the text, 0 for none. It can change the
        // reading: 2026 is read digit by digit before 年, and 2 turns from 二 into 两 before 个.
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
        // There is one flag for each byte of the result, not for each character: 十 comes with 3
        // flags, 一百二十三 with 15.
        EXPECT_EQ(counting.size(), han.size()) << c.number;
    }
}

// ---- Sentences ----------------------------------------------------------------------------------

struct SentenceCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters, digits and underscores only, or GoogleTest rejects it.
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
    // front() is evaluated only when the check fails, and then the list has an entry; on success
    // the streamed part is not run.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// Two third tones in a row turn the first into a second: 我想 is wo2 xiang3, and in 我想买 both 我 and 想
// change. In 我你好 the word 你好 has become ni2 hao3, so 我 no longer stands before a third tone and
// keeps wo3. 一 is yi2 before a fourth tone and yi4 before the others, also inside numbers (123
// starts yi4 bai3, 10005 starts yi2 wan4), but stays yi1 in ordinals, at the end and among digits
// read singly: 3.14 ends in yi1 si4 although a fourth tone follows.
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
                    SentenceCase{"TheDemo", "我们一起去银行", "wo3 men5 yi4 qi3 qu4 yin2 hang2"}),
    [](const testing::TestParamInfo<SentenceCase>& i) { return std::string(i.param.behaviour); });

// 你 is still expected as ni2, so a skipped character does not keep the third tones on its two
// sides from meeting. The problems come in text order, and neither character leaves a token
// behind.
TEST(MandarinText, ACharacterWithoutAReadingIsNamedAndSkipped) {
    std::vector<std::string> problems;
    EXPECT_EQ(said(mandarin(), ChineseFrontEnd::Dialect::kMandarin, "你㐀好ぁ", &problems),
              "ni2 hao3");
    EXPECT_EQ(problems,
              (std::vector<std::string>{"no reading for \"㐀\"", "no reading for \"ぁ\""}));
}

// The lexicon holds the characters that 一百二十三 and 两个 need, since numbers are turned into
// characters before they are looked up. 一 keeps jat1 before 百, where Mandarin would change its
// tone, and 2 before 个 is 两, loeng5.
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
    std::string error;
    auto d = clipsay::Decoder::open(encoding, &error);
    EXPECT_TRUE(d) << error;
    // EXPECT_TRUE records the failure but lets the function go on, so it has to leave here before
    // d is dereferenced. The ASSERT macros can't do this in a function that returns a value.
    if (!d) return {};
    std::string out;
    // Only the last piece is fed with the flag set. Until then an unfinished character at the end
    // of a piece may be completed by the next one; with the flag, what is left over counts as cut
    // off.
    for (size_t i = 0; i < pieces.size(); ++i)
        out += d->feed(pieces[i], i + 1 == pieces.size(), problems);
    return out;
}

TEST(Decoder, OldEncodingsGiveTheUtf8TextAndCharactersCutBetweenPiecesAreKept) {
    // 你好，世界 in each encoding, fed one byte at a time
    struct Case {
        // The names differ in case on purpose: "gbk" has to open as well as the capitals do.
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
        // One byte to a piece cuts all the multi-byte characters apart. Big5 is the hardest case:
        // 你 is A7 41, and its second byte alone would be the letter A, so the lead byte has to be
        // remembered from one call to the next.
        for (char b : c.bytes) bytes.push_back(std::string(1, b));
        std::vector<std::string> problems;
        EXPECT_EQ(decode_all(c.encoding, bytes, &problems), "你好，世界") << c.encoding;
        EXPECT_TRUE(problems.empty()) << c.encoding << ": " << problems.front();
        // The same bytes in a single piece, which is also the last one, have to give the same
        // text.
        EXPECT_EQ(decode_all(c.encoding, {c.bytes}, &problems), "你好，世界") << c.encoding;
    }
}

// Offsets count from the start of the whole input, not of the piece. The first piece holds offsets
// 0 to 3, so the A0 that completes 你 (E4 BD A0) is offset 4, and the lone E4 after the blank is 6.
// Both blanks around that E4 survive, hence the two in the result. The cut-off character at the
// end is reported byte by byte, at 9 and 10.
TEST(Decoder, AnUndecodableByteIsNamedByItsOffsetAndNothingElseIsLost) {
    std::vector<std::string> problems;
    // A stray continuation byte, a lone lead byte before ASCII, and a character cut off at
    // the end
    EXPECT_EQ(decode_all("UTF-8", {"a\x80\xE4\xBD", "\xA0 \xE4 b\xE4\xBD"}, &problems), "a你  b");
    EXPECT_EQ(problems, (std::vector<std::string>{"offset 1: byte 0x80 is not UTF-8: skipped",
                                                  "offset 6: byte 0xE4 is not UTF-8: skipped",
                                                  "offset 9: byte 0xE4 is not UTF-8: skipped",
                                                  "offset 10: byte 0xBD is not UTF-8: skipped"}));
    // The list is only appended to, so the UTF-8 messages have to go before the next comparison.
    problems.clear();
    // Only the FF at offset 2 may be dropped. If the byte after it went too, the pair BA C3 would
    // be torn apart and 好 lost.
    EXPECT_EQ(decode_all("GBK", {"\xC4\xE3\xFF\xBA\xC3"}, &problems), "你好");
    EXPECT_EQ(problems, (std::vector<std::string>{"offset 2: byte 0xFF is not GBK: skipped"}));
    std::string error;
    // An unknown name gives no decoder, and the message quotes the name as it was passed in.
    EXPECT_FALSE(clipsay::Decoder::open("NO-SUCH-CODE", &error));
    EXPECT_EQ(error, "unknown encoding \"NO-SUCH-CODE\"");
}

}  // namespace
