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
// Numerals and their units: an 一 after one ends a number.
constexpr std::u32string_view kCounted = U"零〇一二三四五六七八九两十百千万亿";

bool is_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}
char ascii_digit(char32_t c) {
    return static_cast<char>(c >= 0xFF10 ? c - 0xFF10 + '0' : c);
}

// A section of up to four digits, 0 < n < 10000: 零 for the zeros between digits.
std::string section(unsigned n, bool leading) {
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

std::string integer_in_han(std::string_view digits) {
    // Groups of four from the right: 万, 亿, 万亿.
    static constexpr std::string_view kBig[] = {"", "万", "亿", "万亿"};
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
        if (!out.empty() && (zero || g < 1000)) out += "零";
        zero = false;
        out += section(g, out.empty());
        out += kBig[k];
    }
    return out.empty() ? std::string(kDigits[0]) : out;
}

void add(std::string* out, std::vector<bool>* counting, std::string_view s, bool one_by_one) {
    out->append(s);
    counting->insert(counting->end(), s.size(), one_by_one);
}

int tone(const std::string& s) {
    char t = s.empty() ? 0 : s.back();
    return t >= '1' && t <= '6' ? t - '0' : 0;
}
void set_tone(std::string* s, int t) {
    s->back() = static_cast<char>('0' + t);
}

struct Syllable {
    std::string name;
    char32_t ch = 0;  // the character it reads, when the word's reading has one a character
    int word = 0;
    bool counting = false;
};

// What a complement after 得 begins with (跑得快, 说得很好, 写得不好, 高兴得跳起来).
constexpr std::u32string_view kComplements =
    U"很太非真挺越更最多少快慢好坏不清明起满够要像跟连特十格相那这一跳乱远近早晚高低大小对错";

// Words whose 得 is "must" (我得走 dei3), and after which 过 is a verb, not the aspect.
constexpr std::u32string_view kPronouns[] = {U"我",   U"你",   U"他",   U"她",   U"它",
                                             U"我们", U"你们", U"他们", U"她们", U"咱们",
                                             U"大家", U"谁",   U"您"};

// The particles a word list can't tell: 得, 地 and 过 standing alone are read by their
// neighbours. 得 before a complement is de5 (跑得快), after a pronoun "must" dei3, else
// "obtain" de2; 为 after a word but a pronoun is "as" wei2 (设置为);
// 地 after a word of two or more before more text is the adverb's de5 (认真地学); 过 after a
// one-character word that is not a pronoun is the aspect's guo5 (去过).
void mandarin_particles(std::vector<Syllable>& s) {
    auto word_of = [&](size_t i, size_t* begin) {
        size_t b = i;
        while (b > 0 && s[b - 1].word == s[i].word) --b;
        *begin = b;
        std::u32string w;
        for (size_t k = b; k < s.size() && s[k].word == s[i].word; ++k) w += s[k].ch;
        return w;
    };
    for (size_t i = 1; i < s.size(); ++i) {
        bool alone =
            s[i - 1].word != s[i].word && (i + 1 == s.size() || s[i + 1].word != s[i].word);
        if (!alone) continue;
        size_t begin = 0;
        std::u32string before = word_of(i - 1, &begin);
        bool pronoun =
            std::find(std::begin(kPronouns), std::end(kPronouns), before) != std::end(kPronouns);
        char32_t next = i + 1 < s.size() ? s[i + 1].ch : 0;
        if (s[i].ch == U'得' && s[i].name == "de2") {
            if (pronoun)
                s[i].name = "dei3";
            else if (kComplements.find(next) != std::u32string_view::npos)
                s[i].name = "de5";
        } else if (s[i].ch == U'为' && s[i].name == "wei4" && !pronoun &&
                   std::u32string_view(U"了什何此着").find(next) == std::u32string_view::npos) {
            // 设置为, 默认为: "as", "to be".
            s[i].name = "wei2";
        } else if (s[i].ch == U'地' && s[i].name == "di4" && before.size() >= 2 &&
                   i + 1 < s.size()) {
            s[i].name = "de5";
        } else if (s[i].ch == U'过' && s[i].name == "guo4" && before.size() == 1 && !pronoun) {
            s[i].name = "guo5";
        }
    }
}

// Mandarin's tone changes within a stretch between pauses.
void mandarin_sandhi(std::vector<Syllable>& s) {
    const size_t n = s.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        int next = tone(s[i + 1].name);
        bool starts_word = i == 0 || s[i - 1].word != s[i].word;
        if (s[i].ch == U'一' && s[i].name == "yi1" && starts_word && !s[i].counting) {
            // Not as an ordinal (第一, 七月一日), nor counting (一二三), nor at a number's
            // end (十一, 三十一天): there it keeps its tone.
            bool ordinal = i > 0 && (s[i - 1].ch == U'第' || s[i - 1].ch == U'月');
            bool numeral = kNumerals.find(s[i + 1].ch) != std::u32string_view::npos ||
                           s[i + 1].ch == U'月' ||
                           (i > 0 && kCounted.find(s[i - 1].ch) != std::u32string_view::npos);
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
        size_t j = i;
        while (j < n && tone(s[j].name) == 3) ++j;
        std::vector<std::pair<size_t, size_t>> groups;  // [begin, end)
        for (size_t k = i; k < j;) {
            size_t e = k;
            while (e < j && s[e].word == s[k].word) ++e;
            bool lone = e - k == 1;
            if (lone && !groups.empty() && groups.back().second - groups.back().first == 1)
                groups.back().second = e;
            else
                groups.push_back({k, e});
            k = e;
        }
        for (size_t g = 0; g < groups.size(); ++g) {
            auto [b, e] = groups[g];
            for (size_t k = b; k + 1 < e; ++k) set_tone(&s[k].name, 2);
            if (e - b >= 2 && g + 1 < groups.size()) set_tone(&s[e - 1].name, 2);
        }
        i = j;
    }
}

}  // namespace

std::vector<Piece> best_path(const WordList& words, std::string_view text) {
    // best[i]: the least cost of the text's first i bytes as words, and the fewest words
    // among paths of that cost; a character no word holds costs more than any word.
    constexpr unsigned long kNoWord = 10000;
    struct Step {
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
                if (s.cost < best[end].cost ||
                    (s.cost == best[end].cost && s.words < best[end].words))
                    best[end] = s;
            };
            size_t n = words.words_at(text.substr(at), found);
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

std::string number_in_han(std::string_view number, char32_t next, std::vector<bool>* counting) {
    std::string out;
    bool percent = !number.empty() && number.back() == '%';
    if (percent) number.remove_suffix(1);
    size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (percent) add(&out, counting, "百分之", false);
    bool one_by_one = (whole.size() > 1 && whole[0] == '0') || whole.size() > 16 ||
                      (whole.size() == 4 && fraction.empty() && !percent && next == U'年');
    if (one_by_one) {
        for (char d : whole) add(&out, counting, kDigits[d - '0'], true);
    } else if (whole == "2" && fraction.empty() && !percent &&
               kMeasures.find(next) != std::u32string_view::npos) {
        add(&out, counting, "两", false);
    } else if (!whole.empty()) {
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

namespace {

bool is_blank(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}
bool is_minus(char32_t c) {
    return c == '-' || c == 0x2212 || c == 0xFF0D;
}
// A mark between digit groups: '.', ':', '-', '/', '~' in their ASCII or wide forms.
char separator(char32_t c) {
    switch (c) {
        case '.':
        case 0xFF0E:
            return '.';
        case ':':
        case 0xFF1A:
            return ':';
        case '-':
        case 0x2013:
        case 0x2212:
        case 0xFF0D:
            return '-';
        case '/':
        case 0xFF0F:
            return '/';
        case '~':
        case 0xFF5E:
            return '~';
        default:
            return 0;
    }
}

// Units after which a number's 一 is counting (一月 yi1 yue4, 1点 yi1 dian3), not a word's.
constexpr std::u32string_view kCountingUnits = U"月日号点时分秒年";

// Moves `*at` past the number written at it: digits, the marks between digit groups, a
// percent sign, appended to `out` in ASCII.
void written_number(std::string_view text, size_t* at, std::string* out) {
    for (;;) {
        size_t a = *at;
        char32_t d = a < text.size() ? utf8_next(text, &a) : 0;
        if (is_digit(d)) {
            *out += ascii_digit(d);
            *at = a;
            continue;
        }
        if (char sep = separator(d); sep && a < text.size()) {
            size_t b = a;
            if (!is_digit(utf8_next(text, &b))) return;
            *out += sep;
            *at = a;
            continue;
        }
        if (d == '%' || d == 0xFF05) {
            *out += '%';
            *at = a;
        }
        return;
    }
}

}  // namespace

std::string written_number_in_han(std::string_view written, char32_t before, char32_t next,
                                  std::vector<bool>* counting) {
    std::string out;
    std::vector<bool> flags;
    bool minus = !written.empty() && written[0] == '-';
    if (minus) written.remove_prefix(1);
    bool percent = !written.empty() && written.back() == '%';
    if (percent) written.remove_suffix(1);
    std::vector<std::string_view> groups;
    std::string seps;
    for (size_t at = 0;;) {
        size_t end = at;
        while (end < written.size() && written[end] >= '0' && written[end] <= '9') ++end;
        groups.push_back(written.substr(at, end - at));
        if (end >= written.size()) break;
        seps += written[end];
        at = end + 1;
    }
    // 第2次 is 第二次, not 两.
    char32_t unit = before == U'第' ? 0 : next;
    if (minus) add(&out, &flags, next == U'度' || next == U'℃' ? "零下" : "负", false);
    const size_t head = out.size();
    auto whole = [&](std::string_view g, char32_t after) {
        out += number_in_han(g, after, &flags);
    };
    auto digit_by_digit = [&](std::string_view g) {
        for (char d : g) add(&out, &flags, kDigits[d - '0'], true);
    };
    if (!seps.empty() && seps.find_first_not_of(':') == std::string::npos && seps.size() <= 2) {
        // 10:30 十点三十分, 8:05:09 八点零五分零九秒.
        static constexpr std::string_view kUnits[] = {"点", "分", "秒"};
        for (size_t i = 0; i < groups.size(); ++i) {
            std::string_view g = groups[i];
            if (i > 0 && g.find_first_not_of('0') == std::string_view::npos) continue;
            if (i > 0 && g.size() == 2 && g[0] == '0') {
                add(&out, &flags, "零", false);
                g.remove_prefix(1);
            }
            whole(g, i == 0 ? U'点' : 0);
            add(&out, &flags, kUnits[i], false);
        }
        flags.assign(out.size(), true);
    } else if (seps.size() == 2 && seps[0] == seps[1] && (seps[0] == '-' || seps[0] == '/') &&
               groups[0].size() == 4) {
        // 2026-01-05: 二零二六年一月五日.
        digit_by_digit(groups[0]);
        add(&out, &flags, "年", false);
        whole(groups[1].substr(groups[1].size() > 1 && groups[1][0] == '0'), U'月');
        add(&out, &flags, "月", false);
        whole(groups[2].substr(groups[2].size() > 1 && groups[2][0] == '0'), U'日');
        add(&out, &flags, "日", false);
        flags.assign(out.size(), true);
    } else if (seps.size() == 1 && (seps[0] == '-' || seps[0] == '~')) {
        // 5-10个: 五到十个; 5-10%: 百分之五到百分之十.
        if (percent) add(&out, &flags, "百分之", false);
        whole(groups[0], unit);
        add(&out, &flags, "到", false);
        if (percent) add(&out, &flags, "百分之", false);
        whole(groups[1], unit);
        percent = false;
    } else if (seps.size() == 1 && seps[0] == '/') {
        // 3/4: 四分之三.
        whole(groups[1], 0);
        add(&out, &flags, "分之", false);
        whole(groups[0], 0);
    } else if (seps.size() == 1 && seps[0] == '.') {
        std::string n(groups[0]);
        n += '.';
        n += groups[1];
        if (percent) n += '%';
        out += number_in_han(n, unit, &flags);
        percent = false;
    } else if (!seps.empty()) {
        // 9.5.6, a section or a version: each group a number, 点 between them.
        for (size_t i = 0; i < groups.size(); ++i) {
            if (i > 0) add(&out, &flags, "点", false);
            whole(groups[i], 0);
        }
    } else if (groups[0].size() >= 7 && groups[0][0] == '1' && groups[0].size() == 11) {
        // A mobile number: digit by digit, 1 as 幺.
        for (char d : groups[0]) add(&out, &flags, d == '1' ? "幺" : kDigits[d - '0'], true);
    } else {
        out += number_in_han(std::string(groups[0]) + (percent ? "%" : ""), unit, &flags);
        percent = false;
    }
    if (percent) {
        out.insert(head, "百分之");
        flags.insert(flags.begin() + static_cast<long>(head), std::string_view("百分之").size(),
                     false);
    }
    if (kCountingUnits.find(next) != std::u32string_view::npos) flags.assign(out.size(), true);
    flags.resize(out.size(), false);
    counting->insert(counting->end(), flags.begin(), flags.end());
    return out;
}

void ChineseFrontEnd::read(std::string_view text, std::vector<Token>* out,
                           std::vector<std::string>* problems) const {
    std::vector<Syllable> phrase;
    std::string han;             // Han text not yet segmented
    std::vector<bool> counting;  // of its bytes
    int word = 0;
    char32_t last = 0;  // the character before, blanks aside

    auto segment = [&] {
        for (const Piece& piece : best_path(words_, han)) {
            if (piece.reading.empty()) {
                problems->push_back("no reading for \"" + han.substr(piece.at, piece.bytes) + "\"");
                continue;
            }
            ++word;
            std::vector<std::pair<char32_t, bool>> chars;
            for (size_t c = piece.at; c < piece.at + piece.bytes;) {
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
    auto flush = [&](std::optional<Token::Kind> pause) {
        segment();
        if (dialect_ == Dialect::kMandarin) {
            mandarin_particles(phrase);
            mandarin_sandhi(phrase);
        }
        for (auto& s : phrase) out->push_back({Token::kSyllable, std::move(s.name)});
        phrase.clear();
        if (pause) out->push_back({*pause, {}});
    };

    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (is_han(c)) {
            add(&han, &counting, text.substr(begin, at - begin), false);
            last = c;
            continue;
        }
        size_t digit_at = begin;
        bool minus = false;
        if (is_minus(c) && at < text.size()) {
            size_t a = at;
            minus = is_digit(utf8_next(text, &a)) && !is_digit(last);
            if (minus) {
                digit_at = at;
                c = utf8_next(text, &at);
            }
        }
        if (is_digit(c)) {
            std::string written = minus ? "-" : "";
            at = digit_at;
            written_number(text, &at, &written);
            size_t a = at;
            char32_t next = 0;
            while (a < text.size() && is_blank(next = utf8_next(text, &a))) next = 0;
            std::vector<bool> flags;
            han += written_number_in_han(written, last, next, &flags);
            counting.insert(counting.end(), flags.begin(), flags.end());
            last = '0';
            continue;
        }
        if (!is_blank(c)) last = c;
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
                    segment();
                    std::string ch;
                    utf8_append(ch, c);
                    problems->push_back("no reading for \"" + ch + "\"");
                }
        }
    }
    flush(std::nullopt);
}

}  // namespace clipsay
