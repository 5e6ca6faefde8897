/*
 * Turns Chinese text into syllable and pause tokens. ChineseFrontEnd::read gathers Han characters
 * in a buffer, with numbers written out as Han by number_in_han, until a mark or another character
 * ends the stretch; best_path then cuts the buffer into words of the word list, whose readings
 * become syllables. Syllables collect in a phrase up to the next pause, and for Mandarin their
 * tones are changed there before they go out. A flag kept for each buffered byte tells digits read
 * one by one from other text, so buffer and flags must grow and be cleared together.
 */
#include "chinese.h"

#include <algorithm>

#include "utf8.h"

namespace clipsay {
namespace {

constexpr std::string_view kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Words that count things: 2 before one is 两.
constexpr std::u32string_view kMeasures =
    U"个只本张位件条次天年月岁人块种辆台份家双对斤米点分秒周倍层杯瓶碗口头匹棵座所部首句篇封片间套"
    U"支枝把节门场声下遍趟名元角毛";

// Numerals: an 一 before one of these is counting, not a word's.
constexpr std::u32string_view kNumerals = U"零〇一二三四五六七八九两";

// Takes ASCII digits and the full-width ones from 0xFF10 to 0xFF19; ascii_digit expects one of
// these.
bool is_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}
char ascii_digit(char32_t c) {
    return static_cast<char>(c >= 0xFF10 ? c - 0xFF10 + '0' : c);
}

// A section of up to four digits, 0 < n < 10000: 零 for the zeros between digits.
std::string section(unsigned n, bool leading) {
    // A zero digit only sets a flag, and 零 is written when a later digit isn't zero. So inner
    // zeros share one and trailing zeros give none: 1005 is 一千零五, 1050 is 一千零五十 and 1500 is 一千五百.
    static constexpr std::string_view kUnits[] = {"千", "百", "十", ""};
    std::string out;
    bool zero = false;
    for (int i = 0, div = 1000; i < 4; ++i, div /= 10) {
        unsigned d = (n / static_cast<unsigned>(div)) % 10;
        if (d == 0) {
            zero = !out.empty();
            continue;
        }
        if (zero) out += "零";
        zero = false;
        // Ten to nineteen at the head of a number are 十, 十五: no 一.
        if (!(i == 2 && d == 1 && out.empty() && leading)) out += kDigits[d];
        out += kUnits[i];
    }
    return out;
}

// Expects at most 16 digits, as kBig names four groups; number_in_han reads longer numbers digit
// by digit. Digits that are all zero leave no group to say and give 零.
std::string integer_in_han(std::string_view digits) {
    // Groups of four from the right: 万, 亿, 万亿.
    static constexpr std::string_view kBig[] = {"", "万", "亿", "万亿"};
    // Lowest group first, so that a group's index is also its index in kBig: 120345 gives 345,
    // then 12.
    std::vector<unsigned> groups;
    for (size_t end = digits.size(); end > 0;) {
        size_t begin = end >= 4 ? end - 4 : 0;
        unsigned g = 0;
        for (size_t i = begin; i < end; ++i) g = g * 10 + static_cast<unsigned>(digits[i] - '0');
        groups.push_back(g);
        end = begin;
    }
    std::string out;
    bool zero = false;
    for (size_t k = groups.size(); k-- > 0;) {
        unsigned g = groups[k];
        if (g == 0) {
            zero = !out.empty();
            continue;
        }
        // A group under 1000 lacks its first digit and a skipped group leaves a gap; either needs
        // one 零 after what is already said. 10500 becomes 一万零五百, and 100005000 becomes 一亿零五千.
        if (!out.empty() && (zero || g < 1000)) out += "零";
        zero = false;
        // Only the group that opens the number may drop the 一 before 十: 150000 is 十五万, but 10015
        // ends in 零一十五.
        out += section(g, out.empty());
        out += kBig[k];
    }
    return out.empty() ? std::string(kDigits[0]) : out;
}

// Repeats the flag for each byte, not each character, so that it can be looked up at a byte offset
// of the text.
void add(std::string* out, std::vector<bool>* counting, std::string_view s, bool one_by_one) {
    out->append(s);
    counting->insert(counting->end(), s.size(), one_by_one);
}

// The tone is the digit that ends a syllable's name; 0 means the name is empty or ends in
// something other than 1 to 6.
int tone(const std::string& s) {
    char t = s.empty() ? 0 : s.back();
    return t >= '1' && t <= '6' ? t - '0' : 0;
}
// Overwrites the last character, so the name must already end in its tone digit.
void set_tone(std::string* s, int t) {
    s->back() = static_cast<char>('0' + t);
}

struct Syllable {
    std::string name;
    char32_t ch = 0;  // the character it reads, when the word's reading has one a character
    // Syllables of one word share this number, and the next word gets a new one.
    int word = 0;
    bool counting = false;
};

// Mandarin's tone changes within a stretch between pauses.
void mandarin_sandhi(std::vector<Syllable>& s) {
    const size_t n = s.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        // The loop goes left to right and changes only syllable i, so this is the next syllable's
        // tone before its own change.
        int next = tone(s[i + 1].name);
        bool starts_word = i == 0 || s[i - 1].word != s[i].word;
        if (s[i].ch == U'一' && s[i].name == "yi1" && starts_word && !s[i].counting) {
            // Not as an ordinal (第一), nor counting (一二三): there it keeps its tone.
            bool ordinal = i > 0 && s[i - 1].ch == U'第';
            bool numeral = kNumerals.find(s[i + 1].ch) != std::u32string_view::npos;
            // Before tone 4 or 5 the 一 becomes tone 2, otherwise tone 4: yi2 before yang4, yi4
            // before tian1. The last syllable of a stretch has none after it and keeps its tone.
            if (!ordinal && !numeral) set_tone(&s[i].name, next == 4 || next == 5 ? 2 : 4);
        } else if (s[i].ch == U'不' && s[i].name == "bu4" && next == 4) {
            set_tone(&s[i].name, 2);
        }
    }
    // Third tone before third tone: each run of them grouped by words, single syllables
    // paired, and every third tone that ends a group of two or more before another one, or
    // stands before the end of its group, said as a second.
    for (size_t i = 0; i < n;) {
        if (tone(s[i].name) != 3) {
            ++i;
            continue;
        }
        // From i to j runs one unbroken stretch of third tones, measured before a tone in it is
        // changed.
        size_t j = i;
        while (j < n && tone(s[j].name) == 3) ++j;
        std::vector<std::pair<size_t, size_t>> groups;  // [begin, end)
        for (size_t k = i; k < j;) {
            size_t e = k;
            while (e < j && s[e].word == s[k].word) ++e;
            // Only syllables inside the run count, so a longer word with just one of them here is
            // lone too. Two lone neighbours pair up and a third starts afresh: five single words
            // make groups of 2, 2 and 1.
            bool lone = e - k == 1;
            if (lone && !groups.empty() && groups.back().second - groups.back().first == 1)
                groups.back().second = e;
            else
                groups.push_back({k, e});
            k = e;
        }
        // Three single words form a pair and a lone one and come out as tones 2 2 3. A single word
        // before a two-syllable word stays third, giving 3 2 3.
        for (size_t g = 0; g < groups.size(); ++g) {
            auto [b, e] = groups[g];
            for (size_t k = b; k + 1 < e; ++k) set_tone(&s[k].name, 2);
            if (e - b >= 2 && g + 1 < groups.size()) set_tone(&s[e - 1].name, 2);
        }
        i = j;
    }
}

}  // namespace

// Works forward over the text, improving the best step to each offset where a word can end, then
// walks back from the end through Step::from. The pieces come back in text order, and a character
// no word holds has an empty reading.
std::vector<Piece> best_path(const WordList& words, std::string_view text) {
    // best[i]: the least cost of the text's first i bytes as words, and the fewest words
    // among paths of that cost; a character no word holds costs more than any word.
    constexpr unsigned long kNoWord = 10000;
    struct Step {
        // The largest value marks an offset that no path has reached yet.
        unsigned long cost = ~0UL;
        size_t words = 0;
        size_t from = 0;
        std::string_view reading;
    };
    std::vector<Step> best(text.size() + 1);
    best[0].cost = 0;
    WordList::Match found[kLongestWord];
    for (size_t at = 0; at < text.size();) {
        size_t next = at;
        utf8_next(text, &next);
        if (best[at].cost != ~0UL) {
            auto relax = [&](size_t end, unsigned long cost, std::string_view reading) {
                Step s{best[at].cost + cost, best[at].words + 1, at, reading};
                // Of equal costs the path with fewer words wins: one word costing 8 beats two
                // costing 3 and 5. A full tie keeps the step found first.
                if (s.cost < best[end].cost ||
                    (s.cost == best[end].cost && s.words < best[end].words))
                    best[end] = s;
            };
            size_t n = words.words_at(text.substr(at), found);
            // Offers the bare character whenever the first match isn't exactly that long. The next
            // character can thus be reached in either case, and the way back from the end can't
            // break off.
            if (n == 0 || found[0].bytes != next - at) relax(next, kNoWord, {});
            for (size_t k = 0; k < n; ++k)
                relax(at + found[k].bytes, found[k].cost, found[k].reading);
        }
        at = next;
    }
    std::vector<Piece> path;
    for (size_t end = text.size(); end > 0;) {
        const Step& s = best[end];
        path.push_back({s.from, end - s.from, s.reading});
        end = s.from;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// Takes ASCII digits with at most one '.' and one closing '%', and appends to counting a flag for
// each byte returned. 12.5% gives 百分之十二点五: the percent words first, the whole part as a number,
// the fraction digit by digit.
std::string number_in_han(std::string_view number, char32_t next, std::vector<bool>* counting) {
    std::string out;
    bool percent = !number.empty() && number.back() == '%';
    if (percent) number.remove_suffix(1);
    size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (percent) add(&out, counting, "百分之", false);
    // Digit by digit go a number with a leading zero, one too long for integer_in_han, and a
    // four-digit year: 1998 is 一九九八 before 年 but 一千九百九十八 before 个.
    bool one_by_one = (whole.size() > 1 && whole[0] == '0') || whole.size() > 16 ||
                      (whole.size() == 4 && fraction.empty() && !percent && next == U'年');
    if (one_by_one) {
        for (char d : whole) add(&out, counting, kDigits[d - '0'], true);
    } else if (whole == "2" && fraction.empty() && !percent &&
               kMeasures.find(next) != std::u32string_view::npos) {
        add(&out, counting, "两", false);
    } else if (!whole.empty()) {
        // Only the head of the number can change below: 22000 becomes 两万二千, while 200 stays 二百.
        // The 3 bytes replaced are one Han character in UTF-8.
        std::string han = integer_in_han(whole);
        // 2000 两千, 20000 两万.
        if (han.rfind("二千", 0) == 0 || han.rfind("二万", 0) == 0 || han.rfind("二亿", 0) == 0)
            han.replace(0, 3, "两");
        add(&out, counting, han, false);
    }
    if (!fraction.empty()) {
        if (whole.empty()) add(&out, counting, kDigits[0], false);
        add(&out, counting, "点", false);
        for (char d : fraction) add(&out, counting, kDigits[d - '0'], true);
    }
    return out;
}

void ChineseFrontEnd::read(std::string_view text, std::vector<Token>* out,
                           std::vector<std::string>* problems) const {
    // Holds the syllables since the last pause. Blanks and quotes don't empty it, so tone changes
    // reach across them.
    std::vector<Syllable> phrase;
    std::string han;             // Han text not yet segmented
    std::vector<bool> counting;  // of its bytes
    int word = 0;

    // Turns the gathered Han text into syllables and empties the buffer, leaving the phrase open.
    // A character without a reading is noted in problems and left out, and the rest is still read.
    auto segment = [&] {
        for (const Piece& piece : best_path(words_, han)) {
            if (piece.reading.empty()) {
                problems->push_back("no reading for \"" + han.substr(piece.at, piece.bytes) + "\"");
                continue;
            }
            ++word;
            std::vector<std::pair<char32_t, bool>> chars;
            for (size_t c = piece.at; c < piece.at + piece.bytes;) {
                // Must be looked up before utf8_next moves c on; the flag of the first byte stands
                // for the whole character.
                bool one_by_one = counting[c];
                chars.push_back({utf8_next(han, &c), one_by_one});
            }
            std::vector<Syllable> read;
            std::string_view r = piece.reading;
            while (!r.empty()) {
                size_t sp = r.find(' ');
                std::string_view name = r.substr(0, sp);
                if (!name.empty()) read.push_back({std::string(name), 0, word, false});
                r.remove_prefix(sp == std::string_view::npos ? r.size() : sp + 1);
            }
            // Only a reading with one syllable a character tells which character a syllable
            // belongs to. Otherwise ch stays 0, and the rules for 一 and 不 pass the syllable by.
            if (read.size() == chars.size())
                for (size_t k = 0; k < read.size(); ++k) {
                    read[k].ch = chars[k].first;
                    read[k].counting = chars[k].second;
                }
            phrase.insert(phrase.end(), read.begin(), read.end());
        }
        han.clear();
        counting.clear();
    };
    // Tone changes need the whole phrase, so syllables reach out only here. The pause is added
    // even after an empty phrase: two marks in a row give two pauses.
    auto flush = [&](std::optional<Token::Kind> pause) {
        segment();
        if (dialect_ == Dialect::kMandarin) mandarin_sandhi(phrase);
        for (auto& s : phrase) out->push_back({Token::kSyllable, std::move(s.name)});
        phrase.clear();
        if (pause) out->push_back({*pause, {}});
    };

    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (is_han(c)) {
            add(&han, &counting, text.substr(begin, at - begin), false);
            continue;
        }
        if (is_digit(c)) {
            std::string number(1, ascii_digit(c));
            for (;;) {
                size_t a = at;
                char32_t d = a < text.size() ? utf8_next(text, &a) : 0;
                if (is_digit(d)) {
                    number += ascii_digit(d);
                } else if ((d == '.' || d == 0xFF0E) && number.find('.') == std::string::npos &&
                           a < text.size()) {
                    // A point belongs to the number only when a digit follows. Otherwise at still
                    // stands before it, and the main loop takes it as a mark: 3.5 is one number,
                    // but a 3 with a point and a blank is a number and a long pause.
                    size_t b = a;
                    if (!is_digit(utf8_next(text, &b))) break;
                    number += '.';
                } else if (d == '%' || d == 0xFF05) {
                    number += '%';
                    at = a;
                    break;
                } else {
                    break;
                }
                at = a;
            }
            // Looks at the character after the number without taking it, since 个 turns a 2 into 两
            // and 年 makes four digits a year.
            size_t a = at;
            char32_t next = at < text.size() ? utf8_next(text, &a) : 0;
            std::vector<bool> flags;
            std::string h = number_in_han(number, next, &flags);
            // The number joins the Han text around it, so that best_path can find words spanning
            // both.
            han += h;
            counting.insert(counting.end(), flags.begin(), flags.end());
            continue;
        }
        switch (c) {
            case U'，':
            case U'、':
            case U'；':
            case U'：':
            case ',':
            case ';':
            case ':':
            case U'﹐':
            case U'﹑':
            case U'﹔':
            case U'﹕':
                flush(Token::kShortPause);
                break;
            case U'。':
            case U'！':
            case U'？':
            case '.':
            case '!':
            case '?':
            case '\n':
            case U'．':
            case U'｡':
            case U'﹒':
            case U'﹖':
            case U'﹗':
            case U'…':
                flush(Token::kLongPause);
                break;
            default:
                // A blank, a quote or a bracket parts words but not the phrase.
                if (c < 0x80 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
                    (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
                    (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) ||
                    (c >= 0xFE30 && c <= 0xFE6F) || c == 0xFEFF || (c >= 0x80 && c <= 0xBF)) {
                    segment();
                } else {
                    // An unknown character ends the word before it, but the phrase goes on.
                    segment();
                    std::string ch;
                    utf8_append(ch, c);
                    problems->push_back("no reading for \"" + ch + "\"");
                }
        }
    }
    // The end of the text closes the last phrase without adding a pause.
    flush(std::nullopt);
}

}  // namespace clipsay
