// The speech-dispatcher module's protocol, SSML handling and the names it says, on strings
// alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names.h"
#include "protocol.h"

namespace {

using sdmod::Piece;

// One row of the table. `want` holds the pieces in order, each with its text, the mark that ends
// it (`std::nullopt` when no mark does) and, where one applies, the language it is spoken in.
struct SsmlCase {
    const char* name;
    std::string ssml;
    std::vector<Piece> want;
};

class Ssml : public testing::TestWithParam<SsmlCase> {};

// Whole vectors are compared, so a stray empty piece fails a row just as a wrong text does. Only a
// mark may give a piece with empty text, as in MarksTogether.
TEST_P(Ssml, CutsAtMarksDropsOtherTagsAndDecodesEntities) {
    EXPECT_EQ(sdmod::parse_ssml(GetParam().ssml), GetParam().want);
}

// A tag other than a mark leaves one space, so words on both sides stay apart; marks and comments
// leave none. A change of language cuts a piece too. In LanguagePerElement the opening tag's space
// goes into the new piece, " a". After "b" the closing tag, the literal space and the next opening
// tag give the three spaces before "c", and the two closing tags the two after it. In
// LanguagesNested, closing the inner element brings back "yue". A tag that never ends counts as
// one space and the rest of the input is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ssml,
    testing::Values(
        SsmlCase{"Plain", "the fox", {{"the fox", std::nullopt}}},
        SsmlCase{"Speak", "<speak>the fox</speak>", {{" the fox ", std::nullopt}}},
        SsmlCase{"Marks",
                 "<speak>the <mark name=\"a\"/>quick<mark name='b' /> fox</speak>",
                 {{" the ", "a"}, {"quick", "b"}, {" fox ", std::nullopt}}},
        SsmlCase{"MarkLast", "fox<mark name=\"end\"/>", {{"fox", "end"}}},
        SsmlCase{"MarksTogether", "<mark name=\"a\"/><mark name=\"b\"/>", {{"", "a"}, {"", "b"}}},
        SsmlCase{"Entities",
                 "fox &amp; dog &lt;3&gt; &quot;x&quot; &apos;y&apos; &#65;&#x42;",
                 {{"fox & dog <3> \"x\" 'y' AB", std::nullopt}}},
        SsmlCase{"UnknownEntityKept", "a &nbsp; b & c", {{"a &nbsp; b & c", std::nullopt}}},
        SsmlCase{
            "NonAsciiReference", "&#20013;&#x6587;", {{"\xE4\xB8\xAD\xE6\x96\x87", std::nullopt}}},
        SsmlCase{"TagsApartWords", "<s>one</s><s>two</s>", {{" one  two ", std::nullopt}}},
        SsmlCase{"QuotedGreaterThan",
                 "<say-as interpret-as=\"a>b\">fox</say-as>",
                 {{" fox ", std::nullopt}}},
        SsmlCase{"Comment", "a<!-- <mark name=\"no\"/> -->b", {{"ab", std::nullopt}}},
        SsmlCase{"MarkNameEntity", "<mark name=\"a&amp;b\"/>", {{"", "a&b"}}},
        SsmlCase{"MarkerLikeTagIsNoMark", "<marker name=\"x\"/>fox", {{" fox", std::nullopt}}},
        SsmlCase{"Unterminated", "fox <mark name=\"a", {{"fox  ", std::nullopt}}},
        SsmlCase{"LanguagePerElement",
                 "<speak>hi <s xml:lang=\"zh\">a<mark name=\"m\"/>b</s> <s>c</s></speak>",
                 {{" hi ", std::nullopt},
                  {" a", "m", "zh"},
                  {"b", std::nullopt, "zh"},
                  {"   c  ", std::nullopt}}},
        SsmlCase{"LanguagesNested",
                 "<p xml:lang='yue'>x<s xml:lang='en'>y</s>z</p>",
                 {{" x", std::nullopt, "yue"},
                  {" y", std::nullopt, "en"},
                  {" z", std::nullopt, "yue"},
                  {" ", std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A command with a body gives two events: one with `started` set as soon as its first line is
// complete, so that the caller can reply before the body arrives, and one with the whole body
// after the line holding a single dot. Commands without a body give one event.
TEST(CommandReader, AnswersABodyCommandAtOnceAndGivesItWholeAcrossReads) {
    sdmod::CommandReader r;
    // Given a SPEAK whose body comes in pieces, a dotted line among them
    r.feed("SPE");
    // Without a line feed "SPE" could still become any command, so nothing is given yet.
    EXPECT_FALSE(r.next());
    r.feed("AK\nhello\n..\n...x\nwor");
    auto started = r.next();
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->started);
    EXPECT_EQ(started->command.name, "SPEAK");
    // The body is still open and "wor" is half a line, so both are held back until more is fed.
    EXPECT_FALSE(r.next());
    r.feed("ld\n.\nSTOP\nLIST VOICES\n");
    auto whole = r.next();
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->started);
    // A leading dot that was doubled for transport is taken off: ".." becomes "." and "...x"
    // becomes "..x". The single dot ends the body and is no part of it, and "wor" and "ld" join
    // across the two reads.
    EXPECT_EQ(whole->command, (sdmod::Command{"SPEAK", {"hello", ".", "..x", "world"}}));
    EXPECT_EQ(r.next()->command, (sdmod::Command{"STOP", {}}));
    EXPECT_EQ(r.next()->command, (sdmod::Command{"LIST VOICES", {}}));
    EXPECT_FALSE(r.next());
}

// A reader that searched the pending line from its start at each read would go through about 64
// GiB here: 4096 reads over a line that grows by 8 KiB each time. The many short commands likewise
// put weight on how consumed input is removed.
TEST(CommandReader, ALineOf32MBInSmallReadsAndTheLinesAfterItComeWhole) {
    sdmod::CommandReader r;
    // Given a SPEAK whose one line of 32 MB comes 8 KiB at a time, then many short commands
    r.feed("SPEAK\n");
    // Takes the event for the start of SPEAK, so that in the loop below any event would be a false
    // one.
    ASSERT_TRUE(r.next());
    const std::string chunk(8192, 'x');
    for (int i = 0; i < 4096; ++i) {
        r.feed(chunk);
        ASSERT_FALSE(r.next());
    }
    // The first line feed ends the long line, and the dot after it ends the body.
    std::string after = "\n.\n";
    for (int i = 0; i < 20000; ++i) after += "STOP\n";
    r.feed(after);
    // Then the line is whole, and each command after it comes once, in order
    auto whole = r.next();
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->command.body.size(), 1u);
    // 4096 chunks of 8192 bytes are 33,554,432 bytes, which is 32 << 20.
    EXPECT_EQ(whole->command.body[0].size(), size_t{32} << 20);
    EXPECT_EQ(whole->command.body[0].find_first_not_of('x'), std::string::npos);
    // The loop drains the reader. A lost or garbled command lowers the sum and one given twice
    // raises it.
    int stops = 0;
    while (auto e = r.next()) stops += e->command == sdmod::Command{"STOP", {}};
    EXPECT_EQ(stops, 20000);
    // A reader that has been drained must still take new input.
    r.feed("LIST VOICES\n");
    EXPECT_EQ(r.next()->command, (sdmod::Command{"LIST VOICES", {}}));
}

// A line is split at its first equals sign, so "a=b=c" gives "b=c" for "a". "junk" has no equals
// sign and is dropped, which leaves four entries. "NULL" stays plain text.
TEST(CommandReader, SettingsAreNameValueLines) {
    auto s = sdmod::settings({"rate=20", "voice=male1", "synthesis_voice=NULL", "junk", "a=b=c"});
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s["rate"], "20");
    EXPECT_EQ(s["synthesis_voice"], "NULL");
    EXPECT_EQ(s["a"], "b=c");
}

// A line feed or the escape byte 0x7D in the samples is sent as 0x7D followed by the byte with bit
// 0x20 flipped: 0x0A becomes 7D 2A and 0x7D becomes 7D 5D. Four of the eight bytes here need it,
// so the payload is twelve bytes long.
TEST(AudioPacket, HeaderLinesThenEscapedLittleEndianSamples) {
    // Samples whose bytes hold a line feed and the escape byte
    std::vector<int16_t> s{0x0A7D, 0x0102, -1, 0x7D0A};
    std::string p = sdmod::audio_packet(s.data(), s.size(), 44100);
    std::string head =
        "705-bits=16\n705-num_channels=1\n705-sample_rate=44100\n705-num_samples=4\n"
        "705-big_endian=0\n705-AUDIO";
    // The zero byte parts the header from the payload. It is appended on its own because a string
    // built from a literal stops at the first zero.
    head += '\0';
    ASSERT_EQ(p.substr(0, head.size()), head);
    std::string tail = "\n705 AUDIO\n";
    ASSERT_EQ(p.substr(p.size() - tail.size()), tail);
    std::string payload = p.substr(head.size(), p.size() - head.size() - tail.size());
    // A raw line feed in the payload would look like the end of the line to a reader that works by
    // lines.
    EXPECT_EQ(payload.find('\n'), std::string::npos);
    EXPECT_EQ(sdmod::unescape(payload), std::string("\x7D\x0A\x02\x01\xFF\xFF\x0A\x7D", 8));
    EXPECT_EQ(payload, std::string("\x7D\x5D\x7D\x2A\x02\x01\xFF\xFF\x7D\x2A\x7D\x5D", 12));
}

TEST(AudioPacket, EveryByteComesBackWhereverTheEscapedOnesFall) {
    // Runs of plain bytes of every length with the two escaped bytes, alone and together, at
    // every place in a block of sixteen and across blocks; an odd byte at the end is no sample
    std::vector<std::string> inputs;
    // When `at` equals `len` no line feed is placed there, which covers the plain run. The last
    // byte is always one to escape: 0x0A for even lengths, right before the trailer's own line
    // feed, and 0x7D for odd ones.
    for (size_t len = 0; len <= 40; ++len)
        for (size_t at = 0; at <= len; ++at) {
            std::string b(len, '\x41');
            if (at < len) b[at] = '\x0A';
            if (at + 3 < len) b[at + 3] = '\x7D';
            if (len > 0) b[len - 1] = static_cast<char>(len % 2 ? 0x7D : 0x0A);
            inputs.push_back(b);
        }
    inputs.push_back(std::string(64, '\x0A') + std::string(64, '\x7D') + std::string(33, '\xFF'));
    for (const auto& in : inputs) {
        // Two bytes make a sample, so the last input's 161 bytes give 160 bytes of payload and a
        // count of 80.
        std::string even = in.substr(0, in.size() / 2 * 2);
        std::string p = sdmod::audio_packet(in, 22050);
        std::string head =
            "705-bits=16\n705-num_channels=1\n705-sample_rate=22050\n705-num_samples=" +
            std::to_string(even.size() / 2) + "\n705-big_endian=0\n705-AUDIO";
        head += '\0';
        ASSERT_EQ(p.substr(0, head.size()), head);
        std::string tail = "\n705 AUDIO\n";
        // Checked first because the sizes are unsigned: a packet that is too short would make the
        // subtractions below wrap around.
        ASSERT_GE(p.size(), head.size() + tail.size());
        ASSERT_EQ(p.substr(p.size() - tail.size()), tail);
        std::string payload = p.substr(head.size(), p.size() - head.size() - tail.size());
        EXPECT_EQ(payload.find('\n'), std::string::npos) << in.size();
        EXPECT_EQ(sdmod::unescape(payload), even) << in.size();
        // The samples' form gives the same packet
        std::vector<int16_t> samples(even.size() / 2);
        // Built by shifts, so the values don't depend on the host's byte order. The casts to
        // unsigned keep a low byte such as 0xFF from spreading its sign over the high byte.
        for (size_t k = 0; k < samples.size(); ++k)
            samples[k] = static_cast<int16_t>(static_cast<uint8_t>(even[2 * k]) |
                                              static_cast<uint8_t>(even[2 * k + 1]) << 8);
        EXPECT_EQ(sdmod::audio_packet(samples.data(), samples.size(), 22050), p) << in.size();
    }
}

// A line feed in a mark's name would end the name line early, so it is sent as a space.
TEST(MarkEvent, NameLineThenCode) {
    EXPECT_EQ(sdmod::mark_event("__spd_1"), "700-__spd_1\n700 INDEX MARK\n");
    EXPECT_EQ(sdmod::mark_event("a\nb"), "700-a b\n700 INDEX MARK\n");
}

}  // namespace

namespace {

using sdmod::Capitals;
using sdmod::Punctuation;

// Underscores join the keys of a combination and are also a key themselves: in "control__" the
// first one separates and the second is the key. A hyphen belongs to one key's name. A name that
// isn't known is said as it stands, with the hyphen as a space, in both languages.
TEST(SdNames, EveryKeySpeechDispatcherSendsIsSaidInEnglishAndMandarin) {
    struct Case {
        const char* key;
        const char* english;
        const char* mandarin;
    } cases[] = {
        {"a", "a", "a"},
        {"space", "space", "空格"},
        {"underscore", "underscore", "下划线"},
        {"double-quote", "double quote", "双引号"},
        {"shift_a", "shift a", "上档键 a"},
        {"kp-enter", "keypad enter", "小键盘 回车"},
        {"kp-5", "keypad five", "小键盘 五"},
        {"kp-*", "keypad star", "小键盘 星号"},
        {"enter", "enter", "回车"},
        {"escape", "escape", "退出键"},
        {"f1", "F 1", "功能键一"},
        {"f12", "F 12", "功能键十二"},
        {"f24", "F 24", "功能键二十四"},
        {"control_alt_delete", "control alt delete", "控制键 换挡键 删除"},
        {"shift_control_f5", "shift control F 5", "上档键 控制键 功能键五"},
        {"prior", "page up", "上一页"},
        {"_", "underscore", "下划线"},
        {"control__", "control underscore", "控制键 下划线"},
        {",", "comma", "逗号"},
        {"5", "five", "五"},
        {"xyzzy-key", "xyzzy key", "xyzzy key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sdmod::key_text(c.key, false), c.english) << c.key;
        EXPECT_EQ(sdmod::key_text(c.key, true), c.mandarin) << c.key;
    }
}

// `icon` tells the caller to mark the capital by a sound instead of a word, so the text stays a
// plain "a". A capital is said like the small letter unless the client asks for more, and a code
// point without a name is said as "unknown".
TEST(SdNames, EveryCharacterIsSaidAndCapitalsAsTheClientAsks) {
    struct Case {
        const char* ch;
        Capitals caps;
        bool mandarin;
        const char* said;
        bool icon;
    } cases[] = {
        {"a", Capitals::kNone, false, "a", false},
        {"A", Capitals::kNone, false, "a", false},
        {"A", Capitals::kSpell, false, "capital a", false},
        {"A", Capitals::kIcon, false, "a", true},
        {"A", Capitals::kSpell, true, "大写 a", false},
        {"z", Capitals::kSpell, false, "z", false},
        {"5", Capitals::kNone, false, "five", false},
        {",", Capitals::kNone, false, "comma", false},
        {".", Capitals::kNone, false, "dot", false},
        {"?", Capitals::kNone, false, "question", false},
        {"$", Capitals::kNone, false, "dollar", false},
        {"$", Capitals::kNone, true, "美元", false},
        {" ", Capitals::kNone, false, "space", false},
        {"space", Capitals::kNone, false, "space", false},
        {"\xC3\xA9", Capitals::kNone, false, "e acute", false},           // é
        {"\xC3\x89", Capitals::kSpell, false, "capital e acute", false},  // É
        {"\xE4\xB8\xAD", Capitals::kNone, true, "\xE4\xB8\xAD", false},   // 中
        {"\xE3\x80\x82", Capitals::kNone, true, "句号", false},           // 。
        {"\xE2\x82\xAC", Capitals::kNone, false, "euro", false},          // €
        {"\xE2\x98\x83", Capitals::kNone, false, "snowman", false},       // ☃
        {"\xF3\xB0\x80\x80", Capitals::kNone, false, "unknown", false},   // private use
    };
    for (const auto& c : cases) {
        // Reset for each row, so that a true left by an earlier one can't pass for this row's
        // answer.
        bool icon = false;
        EXPECT_EQ(sdmod::char_text(c.ch, c.mandarin, c.caps, &icon), c.said) << c.ch;
        EXPECT_EQ(icon, c.icon) << c.ch;
    }
}

// The name goes in before the sign with a space on each side, and the sign itself stays; hence the
// double space in "you  dollar $5". Each mode says what the one before it does and more: some adds
// the dollar, most the brackets, all the comma and question mark.
TEST(SdNames, PunctuationIsSaidAsFarAsTheModeAsks) {
    const char* text = "Hello, you $5 (now)?";
    struct Case {
        Punctuation mode;
        Capitals caps;
        const char* said;
    } cases[] = {
        {Punctuation::kNone, Capitals::kNone, "Hello, you $5 (now)?"},
        {Punctuation::kSome, Capitals::kNone, "Hello, you  dollar $5 (now)?"},
        {Punctuation::kMost, Capitals::kNone,
         "Hello, you  dollar $5  left paren (now right paren )?"},
        {Punctuation::kAll, Capitals::kNone,
         "Hello comma , you  dollar $5  left paren (now right paren ) question ?"},
        {Punctuation::kNone, Capitals::kSpell, "capital Hello, you $5 (now)?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sdmod::with_names(text, c.mode, c.caps, false), c.said)
            << static_cast<int>(c.mode);
    EXPECT_EQ(sdmod::punctuation_mode("most"), Punctuation::kMost);
    EXPECT_EQ(sdmod::capitals_mode("icon"), Capitals::kIcon);
    // An unknown mode falls back to saying no punctuation.
    EXPECT_EQ(sdmod::punctuation_mode("bogus"), Punctuation::kNone);
}

// Voice types are factors on pitch and speed, with "male1" as the unchanged pitch of 1.0. Names
// match in either case, and an unknown one gives an empty result.
TEST(SdNames, VoiceTypesArePitchAndALittleRate) {
    for (const char* t : sdmod::kVoiceTypes) EXPECT_TRUE(sdmod::voice_type(t)) << t;
    EXPECT_EQ(sdmod::voice_type("MALE1")->pitch, 1.0);
    EXPECT_LT(sdmod::voice_type("male3")->pitch, sdmod::voice_type("male2")->pitch);
    EXPECT_GT(sdmod::voice_type("female1")->pitch, 1.3);
    EXPECT_GT(sdmod::voice_type("child_female")->speed, 1.0);
    EXPECT_FALSE(sdmod::voice_type("robot"));
}

}  // namespace
