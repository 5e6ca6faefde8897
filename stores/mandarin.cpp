// The lexicon from every source at once: Simplified keys through OpenCC, words weighed by
// how often their toneless spelling is met in running text, mainland tones over Taiwan's.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "lexicon.h"

namespace stores {
namespace {

std::vector<std::string_view> blank_split(std::string_view s) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(' ', at);
        if (end == std::string_view::npos) end = s.size();
        if (end > at) out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string letters_of(std::string_view syllable) {
    return std::string(syllable.substr(0, syllable.empty() ? 0 : syllable.size() - 1));
}

std::string toneless(const std::vector<std::string>& syllables) {
    std::string out;
    for (const std::string& s : syllables) {
        if (!out.empty()) out += ' ';
        out += is_syllable(Language::kMandarin, s) ? letters_of(s) : s;
    }
    return out;
}

std::string joined(const std::vector<std::string>& syllables) {
    std::string out;
    for (const std::string& s : syllables) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Where the lists tie and no weight can tell, the reading of the mainland dictionaries.
const std::pair<const char32_t*, const char*> kMainlandTies[] = {
    {U"相应", "xiang1 ying4"},
    {U"相應", "xiang1 ying4"},
};

// Characters that make a two-character "word" of running text out of any neighbour (中的,
// 的是, 都会): such a word read as its characters are is left out, so that it can't take
// its characters from the words beside it.
constexpr std::u32string_view kFunctionCharacters =
    U"的了是在和与也都就还又把被给从对向吗呢吧啊呀么";

class Builder {
public:
    explicit Builder(const Sources& s) : src_(s) {
        for (const WordEntry& e : s.counted) {
            double n = e.weight;
            std::string t = toneless(e.syllables);
            counts_[e.key][t] += n;
            total_[e.key] += n;
            all_ += n;
        }
        for (const WordEntry& e : s.mainland) mainland_[e.key][toneless(e.syllables)] += e.weight;
        for (const auto& dict : s.toned)
            for (const WordEntry& e : dict)
                if (e.key.size() == 1 && e.syllables.size() == 1)
                    listed_[e.key[0]][e.syllables[0]] += e.weight;
    }

    std::u32string simplify(const std::u32string& w) const {
        if (auto it = src_.ts_phrases.find(w);
            it != src_.ts_phrases.end() && !it->second.empty() && it->second[0].size() == w.size())
            return it->second[0];
        std::u32string out;
        for (char32_t c : w) out += simplify(c);
        return out;
    }
    char32_t simplify(char32_t c) const {
        if (auto it = src_.ts_characters.find(std::u32string(1, c));
            it != src_.ts_characters.end() && !it->second.empty() && it->second[0].size() == 1)
            return it->second[0][0];
        // A character of the standard list is Simplified already (幺, whatever Unihan says).
        if (!field_of(c, "kTGHZ2013").empty()) return c;
        if (auto it = src_.simplified.find(c); it != src_.simplified.end() && !it->second.empty())
            return it->second[0];
        return c;
    }
    char32_t traditional(char32_t c) const {
        if (auto it = src_.st_characters.find(std::u32string(1, c));
            it != src_.st_characters.end() && !it->second.empty() && it->second[0].size() == 1)
            return it->second[0][0];
        return c;
    }

    /// The readings the mainland dictionaries give `c` and its Simplified form: the 2013
    /// standard's where it has them, else the 1983 dictionary's.
    const std::vector<std::string>& mainland(char32_t c) {
        auto [it, fresh] = mainland_readings_.try_emplace(c);
        if (!fresh) return it->second;
        // The character's and its Simplified form's together (處 is 处's chu3 and chu4).
        for (const char* field : {"kTGHZ2013", "kXHC1983"}) {
            for (char32_t k : {c, simplify(c)})
                for (std::string_view v : blank_split(field_of(k, field))) {
                    std::string name = pinyin_to_clip_name(v.substr(v.find(':') + 1));
                    if (!name.empty() &&
                        std::find(it->second.begin(), it->second.end(), name) == it->second.end())
                        it->second.push_back(name);
                }
            if (!it->second.empty()) break;
        }
        return it->second;
    }

    /// How strongly `reading` of `c` is weighed in lists of toned readings: the toned list's
    /// weights of c and its usual Traditional form, then the corpus counts.
    std::pair<double, double> tone_weight(char32_t c, const std::string& reading) const {
        double listed = 0;
        for (char32_t k : {c, traditional(c)}) {
            if (auto it = listed_.find(k); it != listed_.end())
                if (auto r = it->second.find(reading); r != it->second.end()) listed += r->second;
            if (k == traditional(c) && k == c) break;
        }
        return {listed, counted(c, reading)};
    }

    /// kHanyuPinlu's count of `reading` of `c`; 一 and 不's tone changes count as the tone
    /// they change from (the list marks them in words: 不是 bu2 shi4).
    double counted(char32_t c, std::string reading) const {
        if ((c == U'一' && (reading == "yi2" || reading == "yi4")) ||
            (c == U'不' && reading == "bu2"))
            reading = c == U'一' ? "yi1" : "bu4";
        for (char32_t k : {c, simplify(c), traditional(c)})
            for (std::string_view r : blank_split(field_of(k, "kHanyuPinlu"))) {
                size_t open = r.find('(');
                if (open == std::string_view::npos) continue;
                if (pinyin_to_clip_name(r.substr(0, open)) == reading)
                    return std::strtod(std::string(r.substr(open + 1)).c_str(), nullptr);
            }
        return 0;
    }

    /// Every toned reading `c` is known to have, the mainland's alone where it has any.
    std::vector<std::string> readings(char32_t c) {
        std::vector<std::string> out = mainland(c);
        if (!out.empty()) return out;
        auto add = [&](const std::string& r) {
            if (!r.empty() && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        };
        for (const char* field : {"kHanyuPinlu", "kMandarin"})
            for (char32_t k : {c, simplify(c)})
                for (std::string_view v : blank_split(field_of(k, field)))
                    add(pinyin_to_clip_name(v.substr(0, v.find('('))));
        for (char32_t k : {c, traditional(c)})
            if (auto it = listed_.find(k); it != listed_.end())
                for (const auto& [r, w] : it->second) add(r);
        return out;
    }

    /// The best reading of `c` spelt `letters` (any, when empty); a neutral tone only where
    /// the mainland dictionaries give one, or when there is nothing else.
    std::string best(char32_t c, const std::string& letters) {
        std::vector<std::string> all = readings(c);
        const auto& m = mainland(c);
        // The toned list's share and the corpus's share, added: 尽 jin4 (盡) and 几 ji3 (幾)
        // where either alone would say otherwise.
        std::vector<size_t> spelt;
        double listed_all = 0, counted_all = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!letters.empty() && letters_of(all[i]) != letters) continue;
            spelt.push_back(i);
            auto [listed, count] = tone_weight(c, all[i]);
            listed_all += listed;
            counted_all += count;
        }
        std::string pick;
        std::tuple<bool, double, int> best_key{};
        for (size_t i : spelt) {
            const std::string& r = all[i];
            bool neutral = r.back() == '5' && std::find(m.begin(), m.end(), r) == m.end();
            auto [listed, count] = tone_weight(c, r);
            double share = (listed_all > 0 ? listed / listed_all : 0) +
                           (counted_all > 0 ? count / counted_all : 0);
            std::tuple<bool, double, int> key{!neutral, share, -static_cast<int>(i)};
            if (pick.empty() || key > best_key) {
                pick = r;
                best_key = key;
            }
        }
        return pick;
    }

    /// A character's reading alone: the spelling most often met in running text, then its
    /// best tone.
    std::string character(char32_t c) {
        if (auto it = characters_.find(c); it != characters_.end()) return it->second;
        std::map<std::string, double> spelt;
        if (auto it = counts_.find(std::u32string(1, simplify(c))); it != counts_.end())
            spelt = it->second;
        for (char32_t k : {c, traditional(c)})
            if (auto it = mainland_.find(std::u32string(1, k));
                spelt.empty() && it != mainland_.end())
                spelt = it->second;
        std::vector<std::pair<double, std::string>> order;
        for (const auto& [l, n] : spelt) order.push_back({n, l});
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string r;
        for (const auto& [n, l] : order)
            if (!(r = best(c, l)).empty()) break;
        if (r.empty()) r = best(c, "");
        return characters_[c] = r;
    }

    /// `syllables` of `key` with each tone the mainland doesn't know for its character
    /// replaced by the one it does with those letters; empty when they don't fit.
    std::vector<std::string> mainland_tones(const std::u32string& key,
                                            std::vector<std::string> syllables) {
        for (size_t i = 0; i < key.size(); ++i) {
            std::string& s = syllables[i];
            // A neutral tone the corpus never heard of the character is Taiwan's (替換 ti4
            // huan5): the word takes the character's tone.
            // 个 is said with its tone but after 这, 那, 哪 (多个 duo1 ge4, 这个 zhe4 ge5).
            if (s == "ge5" && (key[i] == U'个' || key[i] == U'個') &&
                (i == 0 ||
                 std::u32string_view(U"这那哪這").find(key[i - 1]) == std::u32string_view::npos))
                s = "ge4";
            if (s.back() == '5') {
                bool heard = !field_of(key[i], "kHanyuPinlu").empty() ||
                             !field_of(simplify(key[i]), "kHanyuPinlu").empty();
                if (heard && counted(key[i], s) == 0)
                    if (std::string t = best(key[i], letters_of(s)); !t.empty()) s = t;
                continue;
            }
            const auto& m = mainland(key[i]);
            if (m.empty() || std::find(m.begin(), m.end(), s) != m.end()) continue;
            bool spelt = std::any_of(m.begin(), m.end(), [&](const std::string& r) {
                return letters_of(r) == letters_of(s);
            });
            if (!spelt) continue;
            // The Traditional character's own reading where the dictionary gives it one (髮
            // fa4, where 发 is also fa1).
            std::string own;
            for (std::string_view v : blank_split(field_of(key[i], "kXHC1983"))) {
                std::string name = pinyin_to_clip_name(v.substr(v.find(':') + 1));
                if (letters_of(name) == letters_of(s) && own.empty()) own = name;
            }
            s = !own.empty() && key[i] != simplify(key[i]) ? own : best(key[i], letters_of(s));
        }
        return syllables;
    }

    /// Remembers how the toned list says each pair of neighbours in its words (应用 of
    /// 应用程序), for words that only the toneless lists give.
    void learn_pairs(const std::u32string& simple, const std::vector<std::string>& syllables,
                     double weight) {
        for (size_t i = 0; i + 1 < simple.size(); ++i)
            pairs_[simple.substr(i, 2)][syllables[i] + " " + syllables[i + 1]] += weight + 1;
    }

    /// Tones for a toneless reading of `key`: as the toned list says the character beside
    /// the same neighbour, else each character's own where it is spelt so.
    std::vector<std::string> toned(const std::u32string& key,
                                   const std::vector<std::string>& bare) {
        std::vector<std::string> out;
        for (size_t i = 0; i < key.size(); ++i) {
            std::map<std::string, double> votes;
            for (size_t p = i ? i - 1 : 0; p <= i && p + 1 < key.size(); ++p) {
                auto it = pairs_.find(key.substr(p, 2));
                if (it == pairs_.end()) continue;
                for (const auto& [pair, w] : it->second) {
                    size_t sp = pair.find(' ');
                    std::string a = pair.substr(0, sp), b = pair.substr(sp + 1);
                    if (letters_of(a) != bare[p] || letters_of(b) != bare[p + 1]) continue;
                    const std::string& mine = p == i ? a : b;
                    if (mine.back() != '5') votes[mine] += w;
                }
            }
            std::string r;
            double most = 0;
            for (const auto& [v, w] : votes)
                if (w > most) {
                    r = v;
                    most = w;
                }
            // A verb's complement the toned list doesn't know (跑得, 说得): de5.
            if (i == 1 && key.size() == 2 && key[1] == U'得' && bare[1] == "de") r = "de5";
            if (r.empty()) {
                std::string own = character(key[i]);
                r = !own.empty() && letters_of(own) == bare[i] ? own : best(key[i], bare[i]);
            }
            if (r.empty()) return {};
            out.push_back(r);
        }
        return out;
    }

    double count(const std::u32string& key, const std::string& bare) const {
        auto it = counts_.find(simplify(key));
        if (it == counts_.end()) return 0;
        auto r = it->second.find(bare);
        return r == it->second.end() ? 0 : r->second;
    }
    double mainland_weight(const std::u32string& key, const std::string& bare) const {
        for (const std::u32string& k : {key, simplify(key)})
            if (auto it = mainland_.find(k); it != mainland_.end())
                if (auto r = it->second.find(bare); r != it->second.end()) return r->second;
        return 0;
    }
    /// How often the characters of `key` are said as `syllables`, as a log-probability.
    double said_so(const std::u32string& key, const std::vector<std::string>& syllables) {
        double sum = 0;
        for (size_t i = 0; i < key.size(); ++i) {
            std::vector<std::string> all = readings(key[i]);
            for (std::string_view v : blank_split(field_of(key[i], "kHanyuPinlu")))
                all.push_back(pinyin_to_clip_name(v.substr(0, v.find('('))));
            all.push_back(syllables[i]);
            std::sort(all.begin(), all.end());
            all.erase(std::unique(all.begin(), all.end()), all.end());
            double total = 0;
            for (const std::string& r : all) total += counted(key[i], r) + 1;
            sum += std::log((counted(key[i], syllables[i]) + 1) / total);
        }
        return sum;
    }

    unsigned cost(const std::u32string& key) const {
        auto it = total_.find(simplify(key));
        if (it == total_.end() || it->second <= 0 || all_ <= 0) return kUnknownCost;
        double c = 10 * std::log(all_ / it->second);
        return static_cast<unsigned>(
            std::clamp(std::lround(c), 1L, static_cast<long>(kUnknownCost)));
    }

    const std::map<std::u32string, std::map<std::string, double>>& counts() const {
        return counts_;
    }

private:
    std::string_view field_of(char32_t c, const char* field) const {
        auto it = src_.unihan.find(c);
        if (it == src_.unihan.end()) return {};
        auto f = it->second.find(field);
        return f == it->second.end() ? std::string_view() : std::string_view(f->second);
    }

    const Sources& src_;
    std::map<std::u32string, std::map<std::string, double>> counts_, mainland_;
    std::map<std::u32string, double> total_;
    double all_ = 0;
    std::map<char32_t, std::map<std::string, double>> listed_;
    std::map<char32_t, std::vector<std::string>> mainland_readings_;
    std::map<char32_t, std::string> characters_;
    std::map<std::u32string, std::map<std::string, double>> pairs_;
};

struct Choice {
    std::vector<std::string> syllables;
    double count = 0, mainland = 0;
    bool listed = false;  // from the toned list: its tones are the word's own
    double weight = 0, said = 0;
    size_t order = 0;
    auto rank() const {
        return std::make_tuple(count, mainland, listed, weight, said, -static_cast<double>(order));
    }
};

// 一 and 不 inside a word said as they change before the next syllable (不一定 bu4 yi2 ding4,
// 创建一个 ... yi2 ge4), as terra-pinyin marks them: the front end changes only a word's first.
void mark_tone_changes(const std::u32string& key, std::vector<std::string>& syllables) {
    constexpr std::u32string_view kNumbers = U"零〇一二三四五六七八九十百千万亿两第";
    for (size_t i = 1; i + 1 < key.size(); ++i) {
        char t = syllables[i + 1].back();
        if (key[i] == U'一' && syllables[i] == "yi1") {
            bool counted = (i > 0 && kNumbers.find(key[i - 1]) != std::u32string_view::npos) ||
                           kNumbers.find(key[i + 1]) != std::u32string_view::npos ||
                           key[i + 1] == U'月';
            if (!counted) syllables[i] = t == '4' || t == '5' ? "yi2" : "yi4";
        } else if (key[i] == U'不' && syllables[i] == "bu4" && t == '4') {
            syllables[i] = "bu2";
        }
    }
}

bool fits(Language lang, const std::u32string& key, const std::vector<std::string>& syllables) {
    if (key.size() < 2 || key.size() > kMaxWordLength || key.size() != syllables.size())
        return false;
    if (!std::all_of(key.begin(), key.end(), is_han)) return false;
    return std::all_of(syllables.begin(), syllables.end(),
                       [lang](const std::string& s) { return is_syllable(lang, s); });
}

bool spelt_fits(const std::u32string& key, const std::vector<std::string>& bare) {
    if (key.size() < 2 || key.size() > kMaxWordLength || key.size() != bare.size()) return false;
    if (!std::all_of(key.begin(), key.end(), is_han)) return false;
    return std::all_of(bare.begin(), bare.end(), [](const std::string& s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    });
}

}  // namespace

std::map<std::u32string, std::vector<std::u32string>> parse_opencc(std::string_view text) {
    std::map<std::u32string, std::vector<std::u32string>> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0) continue;
        auto& forms = out[from_utf8(line.substr(0, tab))];
        for (std::string_view f : blank_split(line.substr(tab + 1))) forms.push_back(from_utf8(f));
    }
    return out;
}

namespace {

// The Mandarin characters and words, all sources weighed.
void mandarin(Language lang, Builder& b, const Sources& src, Lexicon* lexicon) {
    for (const auto& [c, fields] : src.unihan) {
        if (!is_han(c)) continue;
        std::string r = b.character(c);
        if (!r.empty()) (*lexicon)[to_utf8(std::u32string(1, c))] = r;
    }
    // A character only the word list reads.
    for (const auto& dict : src.toned)
        for (const WordEntry& e : dict)
            if (e.key.size() == 1 && is_han(e.key[0]) && e.syllables.size() == 1 &&
                is_syllable(lang, e.syllables[0]))
                lexicon->emplace(to_utf8(e.key), e.syllables[0]);

    std::map<std::u32string, std::vector<Choice>> words;
    size_t order = 0;
    auto offer = [&](const std::u32string& key, std::vector<std::string> syllables, bool listed,
                     double weight) {
        if (!fits(lang, key, syllables)) return;
        Choice c;
        c.syllables = std::move(syllables);
        std::string bare = toneless(c.syllables);
        c.count = b.count(key, bare);
        c.mainland = b.mainland_weight(key, bare);
        c.listed = listed;
        c.weight = weight;
        c.said = b.said_so(key, c.syllables);
        c.order = order++;
        words[key].push_back(std::move(c));
    };
    for (const auto& dict : src.toned)
        for (const WordEntry& e : dict) {
            if (!fits(lang, e.key, e.syllables)) continue;
            std::u32string simple = b.simplify(e.key);
            auto syllables = b.mainland_tones(e.key, e.syllables);
            b.learn_pairs(simple, syllables, e.weight);
            offer(e.key, syllables, true, e.weight);
            if (simple != e.key) offer(simple, syllables, true, e.weight);
        }
    auto offer_bare = [&](const WordEntry& e, bool traditional) {
        if (!spelt_fits(e.key, e.syllables)) return;
        std::u32string simple = traditional ? b.simplify(e.key) : e.key;
        auto syllables = b.toned(simple, e.syllables);
        if (syllables.empty()) return;
        offer(e.key, syllables, false, 0);
        if (simple != e.key) offer(simple, syllables, false, 0);
    };
    for (const WordEntry& e : src.mainland) offer_bare(e, true);
    for (const WordEntry& e : src.counted) offer_bare(e, false);

    for (auto& [key, choices] : words) {
        Choice best =
            *std::max_element(choices.begin(), choices.end(),
                              [](const Choice& x, const Choice& y) { return x.rank() < y.rank(); });
        std::vector<std::string> plain_syllables = best.syllables;
        mark_tone_changes(key, best.syllables);
        std::string reading = joined(best.syllables);
        bool plain = true;
        for (size_t i = 0; i < key.size(); ++i)
            plain = plain && b.character(key[i]) == plain_syllables[i];
        bool function =
            key.size() == 2 && (kFunctionCharacters.find(key[0]) != std::u32string_view::npos ||
                                kFunctionCharacters.find(key[1]) != std::u32string_view::npos);
        if (plain && function) continue;
        (*lexicon)[to_utf8(key)] = reading;
    }
    for (const auto& [key, reading] : kMainlandTies) (*lexicon)[to_utf8(key)] = reading;
}

// Each key's cost: its count in running text, else (a word listed only for its reading)
// just dearer than its characters.
void add_costs(const Builder& b, const Lexicon& lexicon, Costs* costs) {
    for (const auto& [key, reading] : lexicon) {
        std::u32string k = from_utf8(key);
        unsigned c = b.cost(k);
        if (c >= kUnknownCost && k.size() > 1) {
            // A word listed for its reading alone: just dearer than its characters.
            unsigned parts = 0;
            for (char32_t ch : k) parts += b.cost(std::u32string(1, ch));
            c = std::max(1u, parts - 1);
        }
        (*costs)[key] = c;
    }
}

}  // namespace

Lexicon compile(Language lang, const Sources& src, Costs* costs) {
    Builder b(src);
    Lexicon lexicon;
    if (lang == Language::kCantonese)
        lexicon = compile(lang, src.unihan, src.simplified, src.toned);
    else
        mandarin(lang, b, src, &lexicon);
    if (costs) add_costs(b, lexicon, costs);
    return lexicon;
}

}  // namespace stores
