#include "tones.h"

#include <algorithm>
#include <string_view>

namespace clipsay {
namespace {

// Numerals: an 一 before one of these is counting, not a word's.
constexpr std::u32string_view kNumerals = U"零〇一二三四五六七八九两";
// Numerals and their units: an 一 after one ends a number.
constexpr std::u32string_view kCounted = U"零〇一二三四五六七八九两十百千万亿";

int tone(const std::string& s) {
    char t = s.empty() ? 0 : s.back();
    return t >= '1' && t <= '6' ? t - '0' : 0;
}
void set_tone(std::string* s, int t) {
    s->back() = static_cast<char>('0' + t);
}

// What a complement after 得 begins with (跑得快, 说得很好, 写得不好, 高兴得跳起来).
constexpr std::u32string_view kComplements =
    U"很太非真挺越更最多少快慢好坏不清明起满够要像跟连特十格相那这一跳乱远近早晚高低大小对错";

// Words whose 得 is "must" (我得走 dei3), and after which 过 is a verb, not the aspect.
constexpr std::u32string_view kPronouns[] = {U"我",   U"你",   U"他",   U"她",   U"它",
                                             U"我们", U"你们", U"他们", U"她们", U"咱们",
                                             U"大家", U"谁",   U"您"};

}  // namespace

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
        // A verb or an adjective asked or tried by its repeat (是不是, 喜不喜欢, 看一看): the
        // 不 or 一 between is neutral, in a word of the list or not.
        if ((s[i].ch == U'不' || s[i].ch == U'一') && i + 1 < s.size() && s[i - 1].ch != 0 &&
            s[i - 1].ch == s[i + 1].ch && !s[i].counting &&
            kNumerals.find(s[i - 1].ch) == std::u32string_view::npos) {
            set_tone(&s[i].name, 5);
            continue;
        }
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

void add_tone_changes(std::set<std::string>* syllables) {
    // Besides the lexicon's: 一 and 不's changes, the particles' readings by context.
    for (const char* s :
         {"yi1", "yi2", "yi4", "yi5", "bu2", "bu4", "bu5", "de5", "dei3", "guo5", "wei2"})
        syllables->insert(s);
    std::vector<std::string> second;
    for (const std::string& s : *syllables)
        if (s.back() == '3') second.push_back(s.substr(0, s.size() - 1) + "2");
    syllables->insert(second.begin(), second.end());
}

}  // namespace clipsay
