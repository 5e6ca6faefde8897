#include "chinese.h"

#include <algorithm>
#include <optional>

#include "numbers.h"
#include "punctuation.h"
#include "tones.h"
#include "utf8.h"

namespace clipsay {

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

std::string_view zhuyin_syllable(char32_t c) {
    // ㄅ U+3105 to ㄩ U+3129, as they are taught: bo po mo fo ...
    static constexpr const char* kNames[] = {
        "bo1", "po1",  "mo1",  "fo2", "de1",  "te4",  "ne4",  "le1", "ge1", "ke1",
        "he1", "ji1",  "qi1",  "xi1", "zhi1", "chi1", "shi1", "ri4", "zi1", "ci1",
        "si1", "a1",   "o1",   "e1",  "e1",   "ai1",  "ei1",  "ao1", "ou1", "an1",
        "en1", "ang1", "eng1", "er4", "yi1",  "wu1",  "yu1"};
    if (c < 0x3105 || c > 0x3129) return {};
    return kNames[c - 0x3105];
}

namespace {

// One reading of text: Han characters and numbers gathered, segmented and read at each
// break, the tone rules applied to each stretch between pauses.
class Reading {
public:
    Reading(const WordList& words, bool mandarin, std::vector<Token>* out,
            std::vector<std::string>* problems)
        : words_(words), mandarin_(mandarin), out_(out), problems_(problems) {}

    void han(std::string_view ch, char32_t c) {
        han_ += ch;
        counting_.insert(counting_.end(), ch.size(), false);
        last_ = c;
    }
    void number(std::string_view written, char32_t next) {
        std::vector<bool> flags;
        han_ += written_number_in_han(written, last_, next, &flags);
        counting_.insert(counting_.end(), flags.begin(), flags.end());
        last_ = '0';
    }
    /// A syllable said alone: a Zhuyin letter's name.
    void syllable(std::string_view name) {
        segment();
        phrase_.push_back({std::string(name), 0, ++word_, false});
    }
    /// Han text said for a symbol (度 for °); after an operator's number its 一 is counted.
    void said(std::string_view text, bool operation) {
        if (operation && han_.size() >= 3 && han_.compare(han_.size() - 3, 3, "一") == 0)
            std::fill(counting_.end() - 3, counting_.end(), true);
        han_ += text;
        counting_.insert(counting_.end(), text.size(), false);
        last_ = U'度';  // a Han character: no number's context
    }
    void other(char32_t c) {
        if (!is_blank(c)) last_ = c;
    }
    char32_t last() const { return last_; }

    /// The Han text so far cut into words and read.
    void segment() {
        for (const Piece& piece : best_path(words_, han_)) {
            if (piece.reading.empty()) {
                problems_->push_back("no reading for \"" + han_.substr(piece.at, piece.bytes) +
                                     "\"");
                continue;
            }
            add_word(piece);
        }
        han_.clear();
        counting_.clear();
    }
    /// The stretch so far said, then `pause`.
    void flush(std::optional<Token::Kind> pause) {
        segment();
        if (mandarin_) {
            mandarin_particles(phrase_);
            mandarin_sandhi(phrase_);
        }
        for (auto& s : phrase_) out_->push_back({Token::kSyllable, std::move(s.name)});
        phrase_.clear();
        if (pause) out_->push_back({*pause, {}});
    }

private:
    void add_word(const Piece& piece) {
        ++word_;
        std::vector<std::pair<char32_t, bool>> chars;
        for (size_t c = piece.at; c < piece.at + piece.bytes;) {
            bool one_by_one = counting_[c];
            chars.push_back({utf8_next(han_, &c), one_by_one});
        }
        std::vector<Syllable> read;
        std::string_view r = piece.reading;
        while (!r.empty()) {
            size_t sp = r.find(' ');
            std::string_view name = r.substr(0, sp);
            if (!name.empty()) read.push_back({std::string(name), 0, word_, false});
            r.remove_prefix(sp == std::string_view::npos ? r.size() : sp + 1);
        }
        if (read.size() == chars.size())
            for (size_t k = 0; k < read.size(); ++k) {
                read[k].ch = chars[k].first;
                read[k].counting = chars[k].second;
            }
        phrase_.insert(phrase_.end(), read.begin(), read.end());
    }

    const WordList& words_;
    bool mandarin_;
    std::vector<Token>* out_;
    std::vector<std::string>* problems_;
    std::vector<Syllable> phrase_;
    std::string han_;             // Han text not yet segmented
    std::vector<bool> counting_;  // of its bytes
    int word_ = 0;
    char32_t last_ = 0;  // the character before, blanks aside
};

// Where a number begins at `begin` (its character `c`, `*at` past it): a digit, or a minus
// sign before one that follows no digit. Moves `*at` past the number and sets `written`.
bool number_at(std::string_view text, size_t begin, char32_t c, char32_t last, size_t* at,
               std::string* written) {
    size_t from = begin;
    if (is_minus(c) && *at < text.size()) {
        size_t a = *at;
        if (!is_digit(utf8_next(text, &a)) || is_digit(last)) return false;
        *written = "-";
        from = *at;
    } else if (!is_digit(c)) {
        return false;
    }
    *at = from;
    scan_number(text, at, written);
    return true;
}

// What a symbol in Han text says, in Mandarin and in Cantonese characters; a currency sign
// is said after its number (¥5 五元).
struct SymbolWords {
    char32_t c;
    const char* mandarin;
    const char* cantonese;
    enum Kind { kSign, kCurrency, kOperation } kind;
};
constexpr SymbolWords kSymbolWords[] = {
    {U'\u00B0', "度", "度", SymbolWords::kSign},
    {U'\u2103', "摄氏度", "攝氏度", SymbolWords::kSign},
    {U'\u2109', "华氏度", "華氏度", SymbolWords::kSign},
    {U'\u00B1', "正负", "正負", SymbolWords::kOperation},
    {U'\u00D7', "乘以", "乘以", SymbolWords::kOperation},
    {U'\u00F7', "除以", "除以", SymbolWords::kOperation},
    {U'+', "加", "加", SymbolWords::kOperation},
    {U'\uFF0B', "加", "加", SymbolWords::kOperation},
    {U'=', "等于", "等於", SymbolWords::kOperation},
    {U'\uFF1D', "等于", "等於", SymbolWords::kOperation},
    {U'\u00A9', "版权", "版權", SymbolWords::kSign},
    {U'\u00AE', "注册商标", "註冊商標", SymbolWords::kSign},
    {U'\u2122', "商标", "商標", SymbolWords::kSign},
    {U'\u00BD', "二分之一", "二分之一", SymbolWords::kSign},
    {U'\u00BC', "四分之一", "四分之一", SymbolWords::kSign},
    {U'\u00BE', "四分之三", "四分之三", SymbolWords::kSign},
    {U'$', "美元", "美元", SymbolWords::kCurrency},
    {U'\uFF04', "美元", "美元", SymbolWords::kCurrency},
    {U'\u00A5', "元", "元", SymbolWords::kCurrency},
    {U'\uFFE5', "元", "元", SymbolWords::kCurrency},
    {U'\u20AC', "欧元", "歐元", SymbolWords::kCurrency},
    {U'\u00A3', "英镑", "英鎊", SymbolWords::kCurrency},
    {U'\uFFE1', "英镑", "英鎊", SymbolWords::kCurrency},
};

const SymbolWords* symbol_words(char32_t c) {
    for (const SymbolWords& s : kSymbolWords)
        if (s.c == c) return &s;
    return nullptr;
}

}  // namespace

void ChineseFrontEnd::read(std::string_view text, std::vector<Token>* out,
                           std::vector<std::string>* problems) const {
    const bool mandarin = dialect_ == Dialect::kMandarin;
    Reading reading(words_, mandarin, out, problems);
    const char* currency = nullptr;  // said after the number it stands before
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (is_han(c)) {
            reading.han(text.substr(begin, at - begin), c);
            continue;
        }
        if (std::string_view name = zhuyin_syllable(c); !name.empty() && mandarin) {
            reading.syllable(name);
            continue;
        }
        if (is_zhuyin_tone(c)) continue;
        if (std::string written; number_at(text, begin, c, reading.last(), &at, &written)) {
            // A blank between a number and its unit changes nothing (1970 年, 2 个).
            size_t a = at;
            char32_t next = 0;
            while (a < text.size() && is_blank(next = utf8_next(text, &a))) next = 0;
            reading.number(written, next);
            if (currency && next != U'元') reading.said(currency, false);  // ¥5元 says 元 once
            currency = nullptr;
            continue;
        }
        if (const SymbolWords* w = symbol_words(c)) {
            const char* words = mandarin ? w->mandarin : w->cantonese;
            size_t a = at;
            char32_t next = a < text.size() ? utf8_next(text, &a) : 0;
            if (c == U'\u00B0' && (next == 'C' || next == 'F')) {  // °C, °F
                const SymbolWords* scale = symbol_words(next == 'C' ? U'\u2103' : U'\u2109');
                words = mandarin ? scale->mandarin : scale->cantonese;
                at = a;
            }
            if (w->kind == SymbolWords::kCurrency && is_digit(next))
                currency = words;
            else
                reading.said(words, w->kind == SymbolWords::kOperation);
            continue;
        }
        reading.other(c);
        switch (mark_of(c)) {
            case Mark::kShortPause:
                reading.flush(Token::kShortPause);
                break;
            case Mark::kLongPause:
                reading.flush(Token::kLongPause);
                break;
            case Mark::kSilent:
                reading.segment();
                break;
            case Mark::kNone: {
                reading.segment();
                std::string ch;
                utf8_append(ch, c);
                problems->push_back("no reading for \"" + ch + "\"");
                break;
            }
        }
    }
    reading.flush(std::nullopt);
}

}  // namespace clipsay
