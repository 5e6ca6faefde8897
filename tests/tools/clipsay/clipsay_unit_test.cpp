// clipsay's parts in-process: text into words, the lexicon, a store's errors, play-list lines
// cut from clips, lines of standard input, and the RF64 header of a long recording.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clipsay/playlist.h"
#include "clipsay/rf64.h"
#include "clipsay/store.h"
#include "clipsay/text.h"
#include "live_fixtures.h"
#include "support.h"
#include "tools/errors.h"
#include "yin_fixtures.h"

namespace {

// ---- Words ------------------------------------------------------------------------------------

struct SplitCase {
    const char* text;
    std::vector<std::string> words;
};

class SplitWords : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWords, BlanksAndPunctuationSeparateLettersAndDigitsMakeWords) {
    EXPECT_EQ(clipsay::split_words(GetParam().text), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitWords,
    testing::Values(SplitCase{"the quick  brown\tfox", {"the", "quick", "brown", "fox"}},
                    SplitCase{"Hello, world! (again)", {"Hello", "world", "again"}},
                    SplitCase{"don't-stop_now.", {"don", "t", "stop", "now"}},
                    SplitCase{"  \r\n ...", {}}, SplitCase{"route 66", {"route", "66"}},
                    // UTF-8 letters stay in words; typographic quotes and dashes split them
                    SplitCase{"gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x80\x9C"
                              "du\xE2\x80\x9D\xE2\x80\x94ja",
                              {"gr\xC3\xBC\xC3\x9F"
                               "e",
                               "du", "ja"}},
                    // a Latin-1 byte is read as its letter: the same word as its UTF-8 form
                    SplitCase{"gr\xFC\xDF"
                              "e",
                              {"gr\xC3\xBC\xC3\x9F"
                               "e"}},
                    // a no-break space separates
                    SplitCase{"a\xC2\xA0"
                              "b",
                              {"a", "b"}}));

TEST(FoldCase, CapitalsOfLatinGreekAndCyrillicBecomeSmall) {
    EXPECT_EQ(clipsay::fold_case("QuICK"), "quick");
    EXPECT_EQ(clipsay::fold_case("\xC3\x9C"
                                 "BER"),
              "\xC3\xBC"
              "ber");  // Über
    EXPECT_EQ(clipsay::fold_case("\xC5\x81\xC3\x93"
                                 "D\xC5\xB9"),
              "\xC5\x82\xC3\xB3"
              "d\xC5\xBA");                                                 // ŁÓDŹ
    EXPECT_EQ(clipsay::fold_case("\xCE\xA9"), "\xCF\x89");                  // Ω
    EXPECT_EQ(clipsay::fold_case("\xD0\x94\xD0\x81"), "\xD0\xB4\xD1\x91");  // ДЁ
    EXPECT_EQ(clipsay::fold_case("stra\xC3\x9F"
                                 "e"),
              "stra\xC3\x9F"
              "e");  // ß has no capital
}

TEST(Lexicon, EntriesCommentsAndBadLines) {
    // Given a lexicon with comments, blank lines, CRLF line ends and two bad lines
    tools::Errors errors;
    clipsay::Lexicon lex = clipsay::parse_lexicon(
        "# greetings\r\n"
        "Hello  hel lo   # two clips\r\n"
        "\n"
        "   \t\n"
        "alone\n"
        "two-words a\n"
        "bye by\n"
        "BYE bye2\n",
        &errors);
    // Then the words are kept folded, with their clips in order; a later entry replaces
    // an earlier one; the bad lines are named by number
    EXPECT_EQ(lex, (clipsay::Lexicon{{"hello", {"hel", "lo"}}, {"bye", {"bye2"}}}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("line 5: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("line 6: ", 0), 0u) << errors[1];
}

TEST(StoreErrors, EachFailureAddsOneMessageAndTheLexiconsAreApart) {
    // Given a store with one clip and a lexicon with a bad line, and a folder that is no store
    test::TempDir dir;
    dir.write("store/YIN/fhi.YIN", test::make_yin_clip(std::vector<uint8_t>(3000, 0x80)));
    dir.write("store/lexicon.txt", "hello hi\nalone\n");
    dir.write("none/x", "");
    // When each is opened
    tools::Errors errors, lexicon_errors;
    auto store = clipsay::Store::open(dir / "store", &errors, &lexicon_errors);
    auto none = clipsay::Store::open(dir / "none", &errors, &lexicon_errors);
    // Then the store opens, its lexicon's error apart; the folder fails with one error
    ASSERT_TRUE(store);
    EXPECT_FALSE(none);
    EXPECT_EQ(lexicon_errors, tools::Errors{"lexicon.txt: line 2: \"alone\" has no clip"});
    EXPECT_EQ(errors,
              tools::Errors{(dir / "none").string() + ": not a clip store (no YIN directory)"});
    // And a word it can't speak adds one error, one it can none
    errors.clear();
    EXPECT_TRUE(store->lines_for("Hello", &errors));
    EXPECT_FALSE(store->lines_for("gone", &errors));
    EXPECT_FALSE(store->lines_for("alone", &errors));
    EXPECT_EQ(errors, (tools::Errors{"no clip for \"gone\"", "no clip for \"alone\""}));
}

// ---- Play-list lines ----------------------------------------------------------------------------

struct CutCase {
    uint32_t samples;
    std::vector<std::pair<uint32_t, uint32_t>> bounds;
};

class CutClip : public testing::TestWithParam<CutCase> {};

TEST_P(CutClip, WindowsOfAtMost5000JoinedToTheLastSample) {
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& l : clipsay::cut_clip("w", GetParam().samples)) {
        EXPECT_EQ(l.name, "w");
        got.emplace_back(l.from, l.to);
    }
    EXPECT_EQ(got, GetParam().bounds);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CutClip,
    testing::Values(CutCase{0, {}}, CutCase{46, {}},  // nothing after the 46 never spoken
                    CutCase{47, {{0, 46}}}, CutCase{3582, {{0, 3581}}}, CutCase{5046, {{0, 5045}}},
                    CutCase{5047, {{0, 5045}, {5045, 5046}}},
                    CutCase{8455, {{0, 5045}, {5045, 8454}}},
                    CutCase{15046, {{0, 5045}, {5045, 10045}, {10045, 15045}}}));

TEST(CutClip, AClipNear2To32SamplesEndsAtItsLastSampleWithoutWrapping) {
    auto lines = clipsay::cut_clip("w", 0xFFFFFFFFu);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.size(), 1 + (0xFFFFFFFEull - 5045 + 4999) / 5000);
    EXPECT_EQ(lines.back().to, 0xFFFFFFFEu);
    for (size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i].from, lines[i - 1].to) << i;
}

struct SpanCase {
    uint32_t samples, first, last;
    std::vector<std::pair<uint32_t, uint32_t>> bounds;
};

class CutSpan : public testing::TestWithParam<SpanCase> {};

TEST_P(CutSpan, WindowsOfAtMost5000FromTheSpanWithoutWrapping) {
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& l :
         clipsay::cut_span("w", GetParam().samples, GetParam().first, GetParam().last)) {
        got.emplace_back(l.from, l.to);
        ASSERT_LE(got.size(), 3u) << "the list grows on";
    }
    EXPECT_EQ(got, GetParam().bounds);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, CutSpan,
    testing::Values(SpanCase{3000, 400, 2599, {{400, 2600}}},
                    SpanCase{3000, 0, 2999, {{1, 2999}}},  // never 0, never the last sample
                    SpanCase{12000, 100, 11999, {{100, 5100}, {5100, 10100}, {10100, 11999}}},
                    // within 5000 samples of 2^32
                    SpanCase{0xFFFFFFFFu, 0xFFFFF000u, 0xFFFFFFFDu, {{0xFFFFF000u, 0xFFFFFFFEu}}},
                    SpanCase{0xFFFFFFFFu,
                             0xFFFFD000u,
                             0xFFFFFFFEu,
                             {{0xFFFFD000u, 0xFFFFE388u},
                              {0xFFFFE388u, 0xFFFFF710u},
                              {0xFFFFF710u, 0xFFFFFFFEu}}}));

// ---- Lines of standard input ------------------------------------------------------------------

/// The lines `cutter` makes of `parts` fed one after the other.
std::vector<std::string> cut_lines(clipsay::LineCutter& cutter,
                                   const std::vector<std::string>& parts) {
    std::vector<std::string> lines;
    for (const auto& p : parts) cutter.feed(p, &lines);
    return lines;
}

TEST(LineCutter, LinesComeWholeWhateverPartsTheyArriveIn) {
    clipsay::LineCutter cutter;
    EXPECT_EQ(cut_lines(cutter, {"the qu", "ick\n\nbro", "wn\nfox"}),
              (std::vector<std::string>{"the quick", "", "brown"}));
    EXPECT_EQ(cutter.rest(), "fox");
    EXPECT_EQ(cutter.dropped_words(), 0u);
}

TEST(LineCutter, ALongLineIsCutAfterAWordAndAWordTooLongIsDropped) {
    const size_t max = clipsay::kMaxLineBytes;
    // Given a line of words longer than the bound, then a word longer than it on a line of
    // its own, then a short line
    std::string words;
    while (words.size() < max + max / 2) words += "fox ";
    std::string huge(max + 10, 'x');
    clipsay::LineCutter cutter;
    auto lines = cut_lines(
        cutter, {words + "\n", huge.substr(0, 1000), huge.substr(1000) + " dog\n", "cat\n"});
    // Then the first line is two pieces cut after a blank, together the line; the word is
    // dropped and the rest of its line kept
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_LE(lines[0].size(), max);
    EXPECT_EQ(lines[0].back(), ' ');
    EXPECT_EQ(lines[0] + lines[1], words);
    EXPECT_EQ(lines[2], " dog");
    EXPECT_EQ(lines[3], "cat");
    EXPECT_EQ(cutter.dropped_words(), 1u);
}

TEST(LineCutter, ChineseWithoutBlanksIsCutAfterFullWidthPunctuationElseBetweenCharacters) {
    struct Case {
        size_t max;
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {12, "你好，世界你好\n", {"你好，", "世界你好"}},
        {12, "你好世界你好\n", {"你好世界", "你好"}},
        {10, "你好世界\n", {"你好世", "界"}},
        // an English word among it is kept whole; one longer than the bound is dropped
        {8, "你好linux好\n", {"你好", "linux好"}},
        {4, "你linuxx好\n", {"你", "好"}},
    };
    for (const auto& c : cases) {
        clipsay::LineCutter cutter(c.max);
        EXPECT_EQ(cut_lines(cutter, {c.text}), c.lines) << c.text;
    }
}

TEST(LineCutter, AWordOfExactlyTheBoundIsKept) {
    clipsay::LineCutter cutter(4);
    EXPECT_EQ(cut_lines(cutter, {"abcd efgh\nabcde f\n"}),
              (std::vector<std::string>{"abcd", " ", "efgh", " f"}));
    EXPECT_EQ(cutter.dropped_words(), 1u);
}

TEST(LineCutter, EndlessInputWithoutALineEndStaysWithinTheBound) {
    // Given 4 MiB of zero bytes (separators), as from /dev/zero
    clipsay::LineCutter cutter;
    std::vector<std::string> lines;
    std::string zeros(1 << 16, '\0');
    for (int i = 0; i < 64; ++i) cutter.feed(zeros, &lines);
    // Then it comes out in pieces of the bound, and no more than that is kept
    EXPECT_EQ(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_EQ(l.size(), clipsay::kMaxLineBytes);
    EXPECT_EQ(cutter.rest().size(), clipsay::kMaxLineBytes);
}

TEST(ClipsayRf64, ARecordingPastTheWavLimitIsTheSameSamplesAsRf64) {
    // Given a WAV file of a few samples as the recording is written
    test::TempDir dir;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "a.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> samples{1, -2, 300, -4000, 5, 32767, -32768};
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    std::string wav = dir.read("a.wav");
    ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
    // When its samples get the RF64 header
    dir.write("b.wav", clipsay::rf64_header(std::string_view(wav).substr(0, 44), wav.size() - 44) +
                           wav.substr(44));
    // Then a reader finds the same samples at the same rate
    auto got = test::read_wav(dir / "b.wav");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rate_hz, 44100);
    EXPECT_EQ(got->frames, std::vector<int16_t>(samples.begin(), samples.end()));
    EXPECT_EQ(dir.read("b.wav").substr(0, 4), "RF64");
}

}  // namespace
