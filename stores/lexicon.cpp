/*
 * Turns the text of Unihan and Rime files into maps and word entries, and those into a lexicon,
 * its file text and the set of syllables to record. The parsers drop lines they can't use instead
 * of failing, so bad input shows up only as missing entries. The compile overload here picks one
 * reading per character, lets listed words compete for their keys, then fills in Simplified
 * spellings; the overload that takes Sources hands Cantonese to it. Text is decoded to code points
 * wherever characters are counted or compared, and lexicon keys go back to UTF-8. The functions
 * share no mutable state, but the views the splitting helpers return point into the caller's text.
 */
#include "lexicon.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "frontend/chinese.h"
#include "frontend/tones.h"
#include "frontend/utf8.h"
#include "frontend/wordlist.h"

namespace stores {
namespace {

// Keeps empty parts, so column numbers stay right when a field is blank: "a\t\tb" gives "a", ""
// and "b", and an empty string gives one empty part. The parts are views into `s` and must not
// outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        // With no separator left, `end` is npos and the length is huge; substr cuts it to the rest
        // of the string.
        parts.push_back(s.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Drops the empty parts split keeps, so runs of blanks and blanks at either end don't matter.
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> words;
    for (std::string_view w : split(s, ' '))
        if (!w.empty()) words.push_back(w);
    return words;
}

/// Calls `line` with each line of `text`, without its line end.
template <typename F>
void for_each_line(std::string_view text, F line) {
    // A final line end makes no extra empty line: "a\n" calls `line` once, while "a\n\nb" calls it
    // three times, the second time with an empty view.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view l = text.substr(0, end);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        line(l);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

/// "U+4E00" as a code point, or 0.
char32_t parse_code_point(std::string_view s) {
    // Two for the prefix and at least one digit.
    if (s.size() < 3 || s.substr(0, 2) != "U+") return 0;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
    // The digits must reach the end of the view, so a caller has to cut off any suffix first.
    // U+0000 can't be told from a failure, and callers skip both.
    if (ec != std::errc() || end != s.data() + s.size() || v > 0x10FFFF) return 0;
    return v;
}

/// A letter of pinyin with a tone mark: its plain letter (v for ü) and its tone (0 none).
struct Marked {
    char32_t c;
    char letter;
    int tone;
};
// Precomposed letters only. A plain letter followed by a combining mark is handled by
// combining_tone, which is how m or n with a mark missing here still gets its tone.
constexpr Marked kMarked[] = {
    {U'ā', 'a', 1}, {U'á', 'a', 2}, {U'ǎ', 'a', 3}, {U'à', 'a', 4}, {U'ē', 'e', 1}, {U'é', 'e', 2},
    {U'ě', 'e', 3}, {U'è', 'e', 4}, {U'ī', 'i', 1}, {U'í', 'i', 2}, {U'ǐ', 'i', 3}, {U'ì', 'i', 4},
    {U'ō', 'o', 1}, {U'ó', 'o', 2}, {U'ǒ', 'o', 3}, {U'ò', 'o', 4}, {U'ū', 'u', 1}, {U'ú', 'u', 2},
    {U'ǔ', 'u', 3}, {U'ù', 'u', 4}, {U'ǖ', 'v', 1}, {U'ǘ', 'v', 2}, {U'ǚ', 'v', 3}, {U'ǜ', 'v', 4},
    {U'ü', 'v', 0}, {U'ḿ', 'm', 2}, {U'ń', 'n', 2}, {U'ň', 'n', 3}, {U'ǹ', 'n', 4}, {U'ê', 'e', 0},
    {U'ế', 'e', 2}, {U'ề', 'e', 4},
};

/// The tone of a combining mark, or 0.
int combining_tone(char32_t c) {
    switch (c) {
        case 0x0304:
            return 1;
        case 0x0301:
            return 2;
        case 0x030C:
            return 3;
        case 0x0300:
            return 4;
        default:
            return 0;
    }
}

// An absent or unreadable weight counts 100, but a written zero stays zero: "52%" gives 52, "0%"
// gives 0, "%" gives 100.
double parse_weight(std::string_view s) {
    if (s.empty()) return 100;
    // strtod needs a terminated string, which a view into the middle of a line is not.
    std::string text(s.substr(0, s.find('%')));
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return 100;
    return v;
}

std::string join(const std::vector<std::string>& syllables) {
    std::string out;
    for (const std::string& s : syllables) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

/// A word's reading in the making: the heaviest entry wins; of equals, the one whose
/// syllables differ in fewer places from its characters as they are said most often (the
/// lists give unweighted readings in the order of the alphabet: 時候 shi2 hou4 before
/// shi2 hou5), then the first. An entry of the word itself always beats one derived from
/// its Traditional form.
struct Candidate {
    std::string reading;
    double weight = 0;
    size_t changed = 0;
    bool derived = false;
};

// Keeps one candidate per key, so the order of calls matters only between full equals.
void offer(std::map<std::u32string, Candidate>& to, const std::u32string& key, Candidate c) {
    auto [it, fresh] = to.emplace(key, c);
    if (fresh) return;
    Candidate& old = it->second;
    // This comes before the weights: a word's own entry of weight 1 replaces a derived one of
    // weight 100, and is never replaced by it.
    if (old.derived != c.derived) {
        if (old.derived) old = c;
        return;
    }
    // Both comparisons are strict, so the earlier of two equal candidates stays, which gives an
    // earlier dictionary precedence.
    if (c.weight > old.weight || (c.weight == old.weight && c.changed < old.changed)) old = c;
}

/// In how many places `syllables` differ from the readings of the characters of `key`.
size_t changed_syllables(const std::u32string& key, const std::vector<std::string>& syllables,
                         const Lexicon& characters) {
    // A character without a known reading counts as changed. Places beyond the shorter of the two
    // are not compared; compile passes only entries whose lengths agree.
    size_t changed = 0;
    for (size_t i = 0; i < key.size() && i < syllables.size(); ++i) {
        auto it = characters.find(to_utf8(std::u32string(1, key[i])));
        if (it == characters.end() || it->second != syllables[i]) ++changed;
    }
    return changed;
}

/// The Simplified spellings of `word`, character by character (at most a few when characters
/// have several).
std::vector<std::u32string> simplified_forms(
    const std::u32string& word, const std::map<char32_t, std::vector<char32_t>>& simplified) {
    // The number of forms multiplies with each character that has several variants, so it is cut
    // back after every character.
    constexpr size_t kMaxForms = 8;
    std::vector<std::u32string> forms{U""};
    for (char32_t c : word) {
        auto it = simplified.find(c);
        std::vector<char32_t> options{c};
        // The variants replace the character itself, which stays an option only if Unihan lists it
        // among them.
        if (it != simplified.end() && !it->second.empty()) options = it->second;
        std::vector<std::u32string> next;
        for (const std::u32string& f : forms)
            for (char32_t o : options) next.push_back(f + o);
        forms = std::move(next);
        // Keeps the earliest forms. Four characters with two variants each grow as 2, 4, 8, 16,
        // and the eight kept all begin with the first character's first variant.
        if (forms.size() > kMaxForms) forms.resize(kMaxForms);
    }
    return forms;
}

}  // namespace

std::string_view language_code(Language lang) {
    return lang == Language::kMandarin ? "cmn" : lang == Language::kCantonese ? "yue" : "en";
}

bool is_han(char32_t c) {
    return clipsay::is_han(c);
}

// One to six letters and a digit, so "zhuang1" just fits. Only the shape is tested, not whether
// the language has such a syllable. The length test must come first, since back() needs a
// non-empty view.
bool is_syllable(Language lang, std::string_view syl) {
    if (syl.size() < 2 || syl.size() > 7) return false;
    char tone = syl.back();
    if (tone < '1' || tone > (lang == Language::kMandarin ? '5' : '6')) return false;
    return std::all_of(syl.begin(), syl.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Collects plain letters and at most one tone: "lǜ" gives "l", then "v" with tone 4, so "lv4".
// Empty input becomes "5", which is_syllable rejects, so it too returns an empty name.
std::string pinyin_to_clip_name(std::string_view marked) {
    std::string letters;
    int tone = 0;
    for (char32_t c : from_utf8(marked)) {
        if (c >= U'a' && c <= U'z') {
            letters += static_cast<char>(c);
            continue;
        }
        // The letter under the mark has already been added, so only the tone is taken here. A
        // second tone makes the whole name invalid.
        if (int t = combining_tone(c)) {
            if (tone) return "";
            tone = t;
            continue;
        }
        auto m = std::find_if(std::begin(kMarked), std::end(kMarked),
                              [c](const Marked& k) { return k.c == c; });
        // Anything else, capitals and punctuation included, voids the name, so callers must cut
        // off counts and other suffixes first.
        if (m == std::end(kMarked)) return "";
        letters += m->letter;
        // Plain ü and ê have tone 0 in the table, which leaves room for a combining mark after
        // them.
        if (m->tone) {
            if (tone) return "";
            tone = m->tone;
        }
    }
    std::string name = letters + static_cast<char>('0' + (tone ? tone : 5));
    return is_syllable(Language::kMandarin, name) ? name : "";
}

std::vector<std::string> character_readings(Language lang,
                                            const std::map<std::string, std::string>& fields,
                                            bool as_counted) {
    std::vector<std::string> out;
    // Adding a name a second time leaves it at its first, better place. Empty names, which
    // pinyin_to_clip_name gives for unreadable pinyin, are dropped here.
    auto add = [&](const std::string& name) {
        if (name.empty() || std::find(out.begin(), out.end(), name) != out.end()) return;
        out.push_back(name);
    };
    auto field = [&](const char* name) -> std::string_view {
        auto it = fields.find(name);
        return it == fields.end() ? std::string_view() : std::string_view(it->second);
    };
    if (lang == Language::kCantonese) {
        for (std::string_view r : words_of(field("kCantonese")))
            if (is_syllable(lang, r)) add(std::string(r));
        return out;
    }
    // kHanyuPinlu: "de(75596) dì(157) dí(84)", the counts of a corpus.
    std::vector<std::pair<long, std::string>> counted;
    for (std::string_view r : words_of(field("kHanyuPinlu"))) {
        size_t open = r.find('(');
        if (open == std::string_view::npos) continue;
        // strtol stops at the closing bracket, so "75596)" reads as 75596.
        long count = std::strtol(std::string(r.substr(open + 1)).c_str(), nullptr, 10);
        counted.emplace_back(count, pinyin_to_clip_name(r.substr(0, open)));
    }
    // Stable, so readings with equal counts keep the order of the field.
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [count, name] : counted) add(name);
    // These go behind the counted readings, so kMandarin supplies the first one only when
    // kHanyuPinlu gave none.
    for (std::string_view r : words_of(field("kMandarin"))) add(pinyin_to_clip_name(r));
    // The corpus counts the neutral tone of a word's second syllable (朋友 peng2 you5, 东西
    // dong1 xi5) above the character's own tone; where kMandarin's customary reading has a
    // tone, the character alone and in an unlisted word (好友, 西方) is said with it. A
    // particle (的 de5, 了 le5) has no tone in kMandarin either.
    if (!as_counted && !out.empty() && out.front().back() == '5') {
        auto customary = words_of(field("kMandarin"));
        std::string toned = customary.empty() ? "" : pinyin_to_clip_name(customary.front());
        if (!toned.empty() && toned.back() != '5') {
            // Removed before it is put in front, so it isn't listed twice: {you5, you3} with
            // customary you3 becomes {you3, you5}.
            out.erase(std::remove(out.begin(), out.end(), toned), out.end());
            out.insert(out.begin(), toned);
        }
    }
    return out;
}

std::map<char32_t, std::map<std::string, std::string>> parse_unihan_readings(std::string_view text,
                                                                             Language lang) {
    std::map<char32_t, std::map<std::string, std::string>> out;
    for_each_line(text, [&](std::string_view line) {
        if (line.empty() || line[0] == '#') return;
        auto parts = split(line, '\t');
        if (parts.size() < 3) return;
        std::string_view field = parts[1];
        // character_readings uses only the first two Mandarin fields; kXHC1983 and kTGHZ2013 are
        // kept for the Builder in mandarin.cpp, which takes its mainland readings from them.
        bool wanted = lang == Language::kCantonese
                          ? field == "kCantonese"
                          : field == "kHanyuPinlu" || field == "kMandarin" || field == "kXHC1983" ||
                                field == "kTGHZ2013";
        if (!wanted) return;
        // A field given twice for one character keeps its last value.
        if (char32_t c = parse_code_point(parts[0])) out[c][std::string(field)] = parts[2];
    });
    return out;
}

std::map<char32_t, std::vector<char32_t>> parse_simplified_variants(std::string_view text) {
    std::map<char32_t, std::vector<char32_t>> out;
    for_each_line(text, [&](std::string_view line) {
        auto parts = split(line, '\t');
        if (parts.size() < 3 || parts[1] != "kSimplifiedVariant") return;
        char32_t c = parse_code_point(parts[0]);
        if (!c) return;
        std::vector<char32_t> variants;
        // A variant may carry its sources after a "<", which parse_code_point would reject.
        for (std::string_view v : words_of(parts[2]))
            if (char32_t s = parse_code_point(v.substr(0, v.find('<')))) variants.push_back(s);
        // A character whose variants can't be read gets no entry, and simplified_forms then leaves
        // it as it is.
        if (!variants.empty()) out[c] = std::move(variants);
    });
    return out;
}

std::vector<WordEntry> parse_rime_dict(std::string_view text) {
    // The YAML header ends at a line "..."; a file without one is all entries.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line == "...") {
            // The text is shortened only once the marker is found, so without one the scan has
            // changed nothing and every line is tried as an entry.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            break;
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    std::vector<WordEntry> entries;
    for_each_line(text, [&](std::string_view line) {
        if (line.empty() || line[0] == '#') return;
        auto parts = split(line, '\t');
        // Text and syllables are both required; a line without a tab is skipped.
        if (parts.size() < 2 || parts[0].empty()) return;
        WordEntry e;
        e.key = from_utf8(parts[0]);
        // The syllables are not checked here, because toneless lists come through this parser too.
        // Whoever uses the entries must test them.
        for (std::string_view s : words_of(parts[1])) e.syllables.emplace_back(s);
        if (e.syllables.empty()) return;
        e.weight = parts.size() > 2 ? parse_weight(parts[2]) : 100;
        entries.push_back(std::move(e));
    });
    return entries;
}

// Works in three passes: characters from Unihan, words from the lists, then Simplified forms of
// those words. The later passes rely on the earlier ones being complete.
Lexicon compile(Language lang, const std::map<char32_t, std::map<std::string, std::string>>& unihan,
                const std::map<char32_t, std::vector<char32_t>>& simplified,
                const std::vector<std::vector<WordEntry>>& dicts) {
    // The characters, and as they are said most often, which a word's unweighted readings are
    // measured against.
    Lexicon lexicon, counted;
    for (const auto& [c, fields] : unihan) {
        if (!is_han(c)) continue;
        std::string key = to_utf8(std::u32string(1, c));
        if (auto readings = character_readings(lang, fields); !readings.empty())
            lexicon[key] = readings.front();
        // With you5 as the counted reading of 友, peng2 you5 differs in no place and peng2 you3 in
        // one, so the first wins at equal weight. For Cantonese the flag changes nothing and both
        // tables are the same.
        if (auto readings = character_readings(lang, fields, true); !readings.empty())
            counted[key] = readings.front();
    }

    std::map<std::u32string, Candidate> words, characters;
    for (const auto& dict : dicts) {
        for (const WordEntry& e : dict) {
            // Each character needs exactly one syllable, since readings are matched to characters
            // by position.
            if (e.key.size() > kMaxWordLength || e.key.size() != e.syllables.size()) continue;
            if (!std::all_of(e.key.begin(), e.key.end(), is_han)) continue;
            if (!std::all_of(e.syllables.begin(), e.syllables.end(),
                             [lang](const std::string& s) { return is_syllable(lang, s); }))
                continue;
            // A word list's single characters stand in only where Unihan has no reading.
            offer(e.key.size() == 1 ? characters : words, e.key,
                  {join(e.syllables), e.weight, changed_syllables(e.key, e.syllables, counted)});
        }
    }
    // Kept apart from `words` while it is filled, so that the count test sees listed words only
    // and the result doesn't hang on map order. Two Traditional words with the same Simplified
    // form compete through offer.
    std::map<std::u32string, Candidate> derived;
    for (const auto& [key, c] : words)
        for (const std::u32string& form : simplified_forms(key, simplified))
            if (form != key && !words.count(form))
                offer(derived, form, {c.reading, c.weight, c.changed, true});
    // merge moves only keys that `words` lacks, so a listed word can't be overwritten.
    words.merge(derived);

    for (const auto& [key, c] : words) lexicon[to_utf8(key)] = c.reading;
    // emplace leaves an existing key alone, which is what gives Unihan's reading precedence over
    // the list's.
    for (const auto& [key, c] : characters) lexicon.emplace(to_utf8(key), c.reading);
    return lexicon;
}

std::string lexicon_file(Language lang, const Lexicon& lexicon, const Costs& costs) {
    std::vector<clipsay::LexiconEntry> entries;
    entries.reserve(lexicon.size());
    // The map's order is the byte order the file needs; entries must stay in it.
    for (const auto& [key, reading] : lexicon) {
        auto it = costs.find(key);
        entries.push_back({key, reading, it == costs.end() ? kUnknownCost : it->second});
    }
    return clipsay::lexicon_text(language_code(lang), entries);
}

std::set<std::string> store_syllables(Language lang, const Lexicon& lexicon) {
    // A set, so a syllable used by many words is asked for once.
    std::set<std::string> out;
    for (const auto& [key, reading] : lexicon)
        for (std::string_view s : words_of(reading)) out.emplace(s);
    // Numbers: 零一二两三四五六七八九十百千万亿点 百分之 第, and Cantonese's 廿 卅.
    static const char* const kMandarinNumbers[] = {
        "ling2", "yi1",  "er4",  "liang3", "san1",  "si4",  "wu3",   "liu4", "qi1",  "ba1",
        "jiu3",  "shi2", "bai3", "qian1",  "wan4",  "yi4",  "dian3", "fen1", "zhi1", "di4",
        "fu4",   "xia4", "dao4", "yao1",   "nian2", "yue4", "ri4",   "miao3"};
    static const char* const kCantoneseNumbers[] = {
        "ling4", "jat1",  "ji6",  "loeng5", "saam1", "sei3", "ng5",   "luk6",
        "cat1",  "baat3", "gau2", "sap6",   "baak3", "cin1", "maan6", "jik1",
        "dim2",  "fan6",  "zi1",  "dai6",   "jaa6",  "saa1"};
    // Returns here because the zhuyin letters and the tone changes below are for Mandarin alone.
    if (lang == Language::kCantonese) {
        out.insert(std::begin(kCantoneseNumbers), std::end(kCantoneseNumbers));
        return out;
    }
    out.insert(std::begin(kMandarinNumbers), std::end(kMandarinNumbers));
    // The 37 zhuyin letters ㄅ to ㄩ, each by the syllable it is read as.
    for (char32_t c = 0x3105; c <= 0x3129; ++c) out.emplace(clipsay::zhuyin_syllable(c));
    // Comes last, so that the syllables of the numbers and letters are in the set it works from.
    clipsay::add_tone_changes(&out);
    return out;
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) clipsay::utf8_append(out, c);
    return out;
}

std::u32string from_utf8(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte announces; 4 marks a byte that can't
        // begin a character.
        size_t n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 4;
        // The lead byte's payload, to which each continuation byte adds six bits: E4 B8 AD goes 4,
        // 0x138, 0x4E2D, which is 中.
        char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        // Tests that the last announced byte lies inside the string before any is read, so a
        // character cut off at the end counts as invalid.
        bool ok = n < 4 && i + n < s.size();
        for (size_t k = 1; ok && k <= n; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            // Steps over one byte only, so decoding picks up again at the next good character: E4
            // B8 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        out += c;
        i += n + 1;
    }
    return out;
}

}  // namespace stores
