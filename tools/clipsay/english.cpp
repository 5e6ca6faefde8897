/*
 * Reads English text into clip tokens by way of a word list, and spells text one character at a
 * time. read() first puts foreign letters into readable form, then cuts the text at blanks and
 * hands each piece to chunk(), which splits it into letters, digits and symbols for word(),
 * number() and the symbol names. A word the list lacks ends in spell(), so it is still heard by
 * its letters. Pauses are only marked here as tokens, which Composer turns into silence. The
 * helpers below read() use words_ without a test, so they need a word list.
 */
#include "english.h"

#include <algorithm>
#include <optional>

#include "frontend/utf8.h"
#include "store.h"
#include "text.h"

namespace clipsay {
namespace {

struct Name {
    char32_t c;
    const char* english;
    const char* mandarin;
};

// What a screen reader calls each symbol; the English names are words of the store.
constexpr Name kNames[] = {
    {U' ', "space", "空格"},
    {U'\t', "tab", "制表符"},
    {U'\n', "new line", "换行"},
    {U'!', "exclamation", "感叹号"},
    {U'"', "quote", "引号"},
    {U'#', "hash", "井号"},
    {U'$', "dollar", "美元"},
    {U'%', "percent", "百分号"},
    {U'&', "ampersand", "和号"},
    {U'\'', "apostrophe", "单引号"},
    {U'(', "left paren", "左括号"},
    {U')', "right paren", "右括号"},
    {U'*', "star", "星号"},
    {U'+', "plus", "加号"},
    {U',', "comma", "逗号"},
    {U'-', "dash", "减号"},
    {U'.', "dot", "点"},
    {U'/', "slash", "斜杠"},
    {U':', "colon", "冒号"},
    {U';', "semicolon", "分号"},
    {U'<', "less", "小于"},
    {U'=', "equals", "等于"},
    {U'>', "greater", "大于"},
    {U'?', "question", "问号"},
    {U'@', "at", "艾特"},
    {U'[', "left bracket", "左方括号"},
    {U'\\', "backslash", "反斜杠"},
    {U']', "right bracket", "右方括号"},
    {U'^', "caret", "脱字符"},
    {U'_', "underscore", "下划线"},
    {U'`', "back quote", "反引号"},
    {U'{', "left brace", "左花括号"},
    {U'|', "pipe", "竖线"},
    {U'}', "right brace", "右花括号"},
    {U'~', "tilde", "波浪号"},
    {U'\u00A2', "cent", "美分"},
    {U'\u00A3', "pound", "英镑"},
    {U'\u00A5', "yen", "日元"},
    {U'\u00A7', "section", "节"},
    {U'\u00A9', "copyright", "版权"},
    {U'\u00AE', "registered", "注册商标"},
    {U'\u00B0', "degree", "度"},
    {U'\u00B1', "plus or minus", "正负"},
    {U'\u00B7', "middle dot", "间隔号"},
    {U'\u00D7', "times", "乘"},
    {U'\u00F7', "divided by", "除以"},
    {U'\u2013', "dash", "短横线"},
    {U'\u2014', "dash", "破折号"},
    {U'\u2018', "left quote", "左单引号"},
    {U'\u2019', "right quote", "右单引号"},
    {U'\u201C', "left quote", "左引号"},
    {U'\u201D', "right quote", "右引号"},
    {U'\u2022', "bullet", "项目符号"},
    {U'\u2026', "ellipsis", "省略号"},
    {U'\u20AC', "euro", "欧元"},
    {U'\u2122', "trademark", "商标"},
    {U'\u3001', "comma", "顿号"},
    {U'\u3002', "full stop", "句号"},
    {U'\u300A', "left angle quote", "左书名号"},
    {U'\u300B', "right angle quote", "右书名号"},
    {U'\u3010', "left bracket", "左方括号"},
    {U'\u3011', "right bracket", "右方括号"},
    {U'\uFF01', "exclamation", "感叹号"},
    {U'\uFF08', "left paren", "左括号"},
    {U'\uFF09', "right paren", "右括号"},
    {U'\uFF0C', "comma", "逗号"},
    {U'\uFF1A', "colon", "冒号"},
    {U'\uFF1B', "semicolon", "分号"},
    {U'\uFF1F', "question", "问号"},
};

constexpr const char* kDigitsEnglish[] = {"zero", "one", "two",   "three", "four",
                                          "five", "six", "seven", "eight", "nine"};
constexpr const char* kDigitsMandarin[] = {"零", "一", "二", "三", "四",
                                           "五", "六", "七", "八", "九"};

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The first match in the table wins, and the result is empty when there is no name, as for letters
// and digits. A full-width form has its own row looked up first; failing that it recurses once,
// since U+FF01 to U+FF5E less 0xFEE0 is U+0021 to U+007E: U+FF04 becomes $ and is "dollar".
std::string_view symbol_name(char32_t c, bool mandarin) {
    for (const Name& n : kNames)
        if (n.c == c) return mandarin ? n.mandarin : n.english;
    // The other full-width forms are named as their ASCII ones.
    if (c >= 0xFF01 && c <= 0xFF5E) return symbol_name(c - 0xFEE0, mandarin);
    return {};
}

// Gives the plain small letters behind a Latin letter: "e" for É, "ae" for Æ, and nothing for × or
// for what lies outside A to Z and U+00C0 to U+017F. Callers tell the cases apart by the size of
// the result. The views point into static text, so they stay valid.
std::string_view unaccented(char32_t c) {
    // U+00C0 to U+017F, one letter each; '*' a letter of two, '-' no letter (x, ÷).
    static constexpr std::string_view kBase =
        "aaaaaa*ceeeeiiiidnooooo-ouuuuy**aaaaaa*ceeeeiiiidnooooo-ouuuuy*y"
        "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkklllllll"
        "lllnnnnnnn**oooooo**rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    if (is_ascii_letter(c)) return kLetters.substr((c | 0x20) - 'a', 1);
    if (c < 0xC0 || c > 0x17F) return {};
    char b = kBase[c - 0xC0];
    if (b == '-') return {};
    if (b != '*') return kLetters.substr(static_cast<size_t>(b - 'a'), 1);
    if (c == 0xDF) return "ss";
    // Setting one bit brings both cases to one label: Æ is 0xC6, and with 0x20 it is 0xE6; Œ is
    // 0x152, and with 1 it is 0x153. ß has to be answered before this, because 0xDF with 0x20 is
    // 0xFF, which is ÿ.
    switch (c | (c < 0x100 ? 0x20 : 1)) {  // either case
        case 0xE6:
            return "ae";
        case 0xFE:
            return "th";
        case 0x133:
            return "ij";
        case 0x14B:
            return "ng";
        case 0x153:
            return "oe";
    }
    return {};
}

// The underscore keeps the name of a letter apart from a word of one letter: é gives "_e", while
// the word "a" stays "a". A letter that stands for two, such as ß, has no key.
std::string letter_key(char32_t c) {
    std::string_view base = unaccented(c);
    if (base.size() != 1) return {};
    return std::string("_") + base[0];
}

// Takes the word list's clip for the letter's name, and leaves a letter without one, or any letter
// when there is no list, to the base class. The reading found is used whole as one clip name, not
// cut at blanks as in find_word().
void EnglishFrontEnd::read_letter(char32_t c, std::vector<Token>* out,
                                  tools::Errors* errors) const {
    std::string key = letter_key(c);
    std::optional<std::string_view> clip;
    if (words_ && !key.empty()) clip = words_->find(key);
    if (!clip) {
        FrontEnd::read_letter(c, out, errors);
        return;
    }
    out->push_back({Token::kSyllable, std::string(*clip)});
}

namespace {

constexpr const char* kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                                 "five",    "six",     "seven",     "eight",    "nine",
                                 "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                 "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries are never said: numbers below twenty come whole from kOnes.
constexpr const char* kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                 "fifty", "sixty", "seventy", "eighty", "ninety"};
// Indexed by how many times a thousand the group counts. Five entries are what limits cardinal()
// to numbers below 10^15.
constexpr const char* kGroups[] = {"", "thousand", "million", "billion", "trillion"};
constexpr const char* kOrdinalOnes[] = {
    "zeroth",     "first",     "second",    "third",       "fourth",     "fifth",     "sixth",
    "seventh",    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",   "thirteenth",
    "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
constexpr const char* kOrdinalTens[] = {"",          "",         "twentieth", "thirtieth",
                                        "fortieth",  "fiftieth", "sixtieth",  "seventieth",
                                        "eightieth", "ninetieth"};

// Reaches further than unaccented(), which stops at U+017F. Letters from there to U+024F count as
// letters but have no plain form to fall back on.
bool is_letter(char32_t c) {
    return is_ascii_letter(c) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
// Knows the capitals of ASCII and Latin-1 alone. A later one, such as Š, isn't counted as a
// capital until without_accents() has made it S and word() has started over.
bool is_upper(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
bool is_apostrophe(char32_t c) {
    return c == '\'' || c == 0x2019;
}
// A new line is not a blank here, because read() makes a long pause of it.
bool is_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == 0xA0 || c == 0x3000;
}

// Said before a word, or after it, as nothing but a pause.
bool is_opening(char32_t c) {
    return c == '(' || c == '[' || c == '{' || c == '"' || c == '\'' || c == 0x2018 ||
           c == 0x201C || c == 0xAB || c == '<' || c == '*' || c == '_';
}
bool is_closing(char32_t c) {
    return c == ')' || c == ']' || c == '}' || c == '"' || c == '\'' || c == 0x2019 ||
           c == 0x201D || c == 0xBB || c == '>' || c == '*' || c == '_';
}
bool ends_sentence(char32_t c) {
    return c == '.' || c == '!' || c == '?' || c == 0x2026;
}
bool is_comma(char32_t c) {
    return c == ',' || c == ';' || c == ':';
}
// The punctuation of Han text: a pause wherever it stands (kWord: none).
Token::Kind wide_pause(char32_t c) {
    if (c == 0x3002 || c == 0xFF01 || c == 0xFF1F) return Token::kLongPause;
    if (c == 0x3001 || c == 0xFF0C || c == 0xFF1A || c == 0xFF1B) return Token::kShortPause;
    return Token::kWord;
}
bool is_dash(char32_t c) {
    return c == '-' || c == 0x2013 || c == 0x2014;
}
// What only shapes the character before it or joins two (an emoji's presentation, skin tone,
// zero-width joiner, keycap, tag): nothing to say.
bool is_silent(char32_t c) {
    return c == 0xFE0E || c == 0xFE0F || (c >= 0x200B && c <= 0x200D) || c == 0x2060 ||
           c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// The words of `n` (below 10^15) as an American says it: "one hundred twenty three".
void cardinal(uint64_t n, std::vector<std::string>* out) {
    if (n == 0) {
        out->push_back("zero");
        return;
    }
    // The groups are stored lowest first and said from the top: 1002003 is stored as 3, 2, 1 and
    // said "one million two thousand three". A group of zero is passed over together with its
    // name, so 1000003 has no "thousand" in it.
    std::vector<unsigned> groups;
    for (; n; n /= 1000) groups.push_back(static_cast<unsigned>(n % 1000));
    for (size_t g = groups.size(); g-- > 0;) {
        unsigned v = groups[g];
        if (v == 0) continue;
        if (v >= 100) {
            out->push_back(kOnes[v / 100]);
            out->push_back("hundred");
            v %= 100;
        }
        if (v >= 20) {
            out->push_back(kTens[v / 10]);
            if (v % 10) out->push_back(kOnes[v % 10]);
        } else if (v > 0) {
            out->push_back(kOnes[v]);
        }
        if (g > 0) out->push_back(kGroups[g]);
    }
}

// Only the last word changes: 21 is "twenty one" and becomes "twenty first", 120 becomes "one
// hundred twentieth". cardinal() adds at least one word, so back() is valid. The loop over the
// tens begins at 2 to stay clear of the empty entries.
void ordinal(uint64_t n, std::vector<std::string>* out) {
    cardinal(n, out);
    std::string& last = out->back();
    for (unsigned k = 0; k < 20; ++k)
        if (last == kOnes[k]) last = kOrdinalOnes[k];
    for (unsigned k = 2; k < 10; ++k)
        if (last == kTens[k]) last = kOrdinalTens[k];
    if (last == "hundred" || last == "thousand" || last == "million" || last == "billion" ||
        last == "trillion")
        last += "th";
}

// A year as it is said: 1905 nineteen oh five, 2000 two thousand, 2007 two thousand seven,
// 2026 twenty twenty six, 1900 nineteen hundred.
void year(unsigned y, std::vector<std::string>* out) {
    // True for 2000 to 2009 alone, which are read as plain numbers. 2010 goes on to the split into
    // hundreds and rest and becomes "twenty ten".
    if (y % 1000 < 10 && y / 1000 == 2) {
        cardinal(y, out);
        return;
    }
    cardinal(y / 100, out);
    unsigned rest = y % 100;
    if (rest == 0) {
        out->push_back("hundred");
    } else {
        if (rest < 10) out->push_back("oh");
        cardinal(rest, out);
    }
}

// `d` must hold nothing but the digits 0 to 9, since each byte is used as an index unchecked. 007
// gives "zero zero seven".
void digits(std::string_view d, std::vector<std::string>* out) {
    for (char c : d) out->push_back(kOnes[c - '0']);
}

// The sound of an s added to `base`.
const char* s_sound(std::string_view base) {
    // Goes by spelling alone, in small letters: box takes sfx_iz, cat takes sfx_s, and dog, like
    // whatever else is left, takes sfx_z.
    auto ends = [&](std::string_view e) {
        return base.size() >= e.size() && base.substr(base.size() - e.size()) == e;
    };
    if (ends("s") || ends("x") || ends("z") || ends("ch") || ends("sh") || ends("ge") || ends("ce"))
        return "sfx_iz";
    if (ends("p") || ends("t") || ends("k") || ends("f") || ends("th") || ends("ck"))
        return "sfx_s";
    return "sfx_z";
}

// `w` with every accented Latin letter as the letters it comes from (Å A, æ ae), its case kept.
std::string without_accents(std::string_view w) {
    // Characters without a plain form are copied byte for byte, so text with nothing to change
    // comes back equal to `w`. word() relies on that to know when there is no second form to try.
    std::string out;
    for (size_t at = 0; at < w.size();) {
        size_t begin = at;
        char32_t c = utf8_next(w, &at);
        std::string_view base = c >= 0xC0 ? unaccented(c) : std::string_view();
        if (base.empty()) {
            out.append(w.substr(begin, at - begin));
        } else {
            // Latin Extended-A pairs its capitals on even code points, then odd, even, odd.
            bool upper = is_upper(c) || (c >= 0x100 && c < 0x138 && c % 2 == 0) ||
                         (c > 0x138 && c < 0x149 && c % 2 == 1) ||
                         (c > 0x149 && c < 0x178 && c % 2 == 0) || c == 0x178 ||
                         (c > 0x178 && c < 0x17F && c % 2 == 1);
            for (char b : base) out += upper ? static_cast<char>(b - 0x20) : b;
        }
    }
    return out;
}

// A title said before a name, whose point is no sentence's end.
bool is_title(std::string_view w) {
    for (std::string_view t : {"mr", "mrs", "ms", "dr", "prof", "vs"})
        if (w == t) return true;
    return false;
}

// Cyrillic and Greek letters in Latin ones (Привет Privet, Γειά Geia); null for others.
const char* latin_of(char32_t c) {
    // An empty string is not the same as null: the hard and soft signs are known letters with
    // nothing to say, and null means the character belongs to neither alphabet. Capital and small
    // Cyrillic letters share one row through the remainder: П at 0x41F and п at 0x43F both land on
    // index 15, "p".
    static constexpr const char* kCyrillic[] = {
        "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya"};
    static constexpr const char* kGreek[] = {
        "a", "v", "g", "d", "e", "z", "i",  "th", "i", "k", "l", "m", "n", "x", "o", "p",
        "r", "s", "s", "t", "y", "f", "ch", "ps", "o", "i", "y", "a", "e", "i", "i", "y"};
    if (c >= 0x410 && c <= 0x44F) return kCyrillic[(c - 0x410) % 32];
    switch (c) {
        case 0x401:
        case 0x451:
            return "yo";
        case 0x404:
        case 0x454:
            return "ye";
        case 0x406:
        case 0x456:
            return "i";
        case 0x407:
        case 0x457:
            return "yi";
        case 0x490:
        case 0x491:
            return "g";
        case 0x386:
        case 0x3AC:
            return "a";
        case 0x388:
        case 0x3AD:
            return "e";
        case 0x389:
        case 0x38A:
        case 0x390:
        case 0x3AE:
        case 0x3AF:
            return "i";
        case 0x38C:
        case 0x38F:
        case 0x3CC:
        case 0x3CE:
            return "o";
        case 0x38E:
        case 0x3B0:
        case 0x3CD:
            return "y";
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return kGreek[c - 0x391];
    if (c >= 0x3B1 && c <= 0x3CB) return kGreek[c - 0x3B1];
    return nullptr;
}

bool is_cyrillic_or_greek_capital(char32_t c) {
    return (c >= 0x400 && c <= 0x42F) || c == 0x490 || (c >= 0x386 && c <= 0x3A9);
}

// The name of the script of a letter the front end can't read (a word of the store), or null.
const char* script_name(char32_t c) {
    static constexpr struct {
        char32_t first, last;
        const char* name;
    } kScripts[] = {
        {0x0530, 0x058F, "armenian"}, {0x0590, 0x05FF, "hebrew"},   {0x0600, 0x06FF, "arabic"},
        {0x0750, 0x077F, "arabic"},   {0x08A0, 0x08FF, "arabic"},   {0x0900, 0x097F, "hindi"},
        {0x0980, 0x09FF, "bengali"},  {0x0B80, 0x0BFF, "tamil"},    {0x0E00, 0x0E7F, "thai"},
        {0x0F00, 0x0FFF, "tibetan"},  {0x10A0, 0x10FF, "georgian"}, {0x1100, 0x11FF, "korean"},
        {0x1200, 0x139F, "amharic"},  {0x1780, 0x17FF, "khmer"},    {0x3040, 0x30FF, "japanese"},
        {0x3100, 0x312F, "chinese"},  {0x3130, 0x318F, "korean"},   {0x31F0, 0x31FF, "japanese"},
        {0xAC00, 0xD7AF, "korean"},   {0xFB1D, 0xFB4F, "hebrew"},   {0xFB50, 0xFDFF, "arabic"},
        {0xFE70, 0xFEFF, "arabic"},   {0xFF66, 0xFF9F, "japanese"},
    };
    // The ranges don't overlap, so the order of the rows doesn't matter. Full-width ASCII never
    // gets here from readable(), which handles it first.
    for (const auto& s : kScripts)
        if (c >= s.first && c <= s.last) return s.name;
    return nullptr;
}

// `text` with its Cyrillic and Greek words in Latin letters and each run of a script it
// can't read as the script's name, so that no text goes unsaid. A Greek letter alone stays
// itself: the store names it (pi).
std::string readable(std::string_view text) {
    std::string out;
    // Two things are remembered from one character to the next: the script whose name was said
    // last, and whether the character before was a Cyrillic or Greek letter. Whatever ends a run
    // must set `run` to null, or the next run of that script would go unnamed.
    const char* run = nullptr;  // the script of the run being left out
    bool after_latin = false;
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (const char* latin = latin_of(c)) {
            size_t next = at;
            // A Greek letter is alone when neither neighbour can be put into Latin letters. The
            // last letter of a word is kept from passing for one by `after_latin`; the others are,
            // by the look ahead, which uses its own position so that `at` stays put. In "2π" the
            // letter is kept; in "Γειά" none is.
            bool alone = c >= 0x370 && c < 0x400 && !after_latin &&
                         (at == text.size() || !latin_of(utf8_next(text, &next)));
            if (alone) {
                out.append(text.substr(begin, at - begin));
            } else {
                std::string l = latin;
                // Only the first letter is raised, so Щ becomes "Shch". The test for empty is
                // needed for a capital hard sign, which has no letters to raise.
                if (is_cyrillic_or_greek_capital(c) && !l.empty())
                    l[0] = static_cast<char>(l[0] - 0x20);
                out += l;
            }
            run = nullptr;
            after_latin = true;
            continue;
        }
        after_latin = false;
        if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width forms: the ASCII they stand for
            run = nullptr;
            utf8_append(out, c - 0xFEE0);
            continue;
        }
        if (const char* script = script_name(c)) {
            // The blanks make the name a chunk of its own even when it touches other text. It is
            // said once for the run, however many letters follow.
            if (script != run) out += std::string(" ") + script + " ";
            run = script;
            continue;
        }
        // Blanks between words of one script don't end its run, so two Thai words in a row give
        // one "thai". A new line isn't skipped: it keeps its pause, and the script is named again
        // after it.
        if (run && (is_space(c) || is_silent(c))) continue;
        run = nullptr;
        out.append(text.substr(begin, at - begin));
    }
    return out;
}

}  // namespace

// The clips of a word of the store (`key` folded), appended to `out`; false when it has none.
bool EnglishFrontEnd::find_word(const std::string& key, std::vector<Token>* out) const {
    // A reading may be several clip names with blanks between, each becoming a token; doubled
    // blanks add none. `out` is untouched when the result is false, so callers can go on to try
    // another form with the same vector.
    std::optional<std::string_view> reading = words_->find(key);
    if (!reading) return false;
    std::string_view r = *reading;
    while (!r.empty()) {
        size_t blank = r.find(' ');
        if (blank != 0) out->push_back({Token::kSyllable, std::string(r.substr(0, blank))});
        r.remove_prefix(blank == std::string_view::npos ? r.size() : blank + 1);
    }
    return true;
}

// An emoji, a symbol or a Greek letter the store names, its name appended to `out`.
bool EnglishFrontEnd::find_named(char32_t c, std::vector<Token>* out) const {
    // The key is the character's own UTF-8, unfolded.
    std::string key;
    utf8_append(key, c);
    return find_word(key, out);
}

void EnglishFrontEnd::say_words(const std::vector<std::string>& words, std::vector<Token>* out,
                                tools::Errors* errors) const {
    // Words are looked up just as they stand. No endings or compounds are tried as in word(), so a
    // form that number() builds, such as "nineties", is spelled when the list doesn't have it.
    for (const std::string& w : words)
        if (!find_word(w, out)) spell(w, out, errors);
}

void EnglishFrontEnd::spell(std::string_view w, std::vector<Token>* out,
                            tools::Errors* errors) const {
    for (size_t at = 0; at < w.size();) {
        char32_t c = utf8_next(w, &at);
        std::string_view base = c >= 0xC0 ? unaccented(c) : std::string_view();
        // A digit goes back through say_words(). The two can't call each other forever, because
        // the names in kOnes hold letters and no digits. Below, a letter that stands for two is
        // said as both, ß as s and s, and an apostrophe is dropped.
        if (is_digit(c))
            say_words({kOnes[c - '0']}, out, errors);
        else if (base.size() > 1)
            for (char b : base) read_letter(static_cast<unsigned char>(b), out, errors);
        else if (!is_apostrophe(c))
            read_letter(c, out, errors);
    }
}

// A word of letters (an apostrophe maybe inside): the store's word, the word and an s, its
// parts where its capitals or the store's words cut it, else its letters.
void EnglishFrontEnd::word(std::string_view w, bool shouted, bool in_mixed, std::vector<Token>* out,
                           tools::Errors* errors) const {
    // The key is `w` in small letters with a straight apostrophe, for looking up; the counts are
    // taken before folding, while capitals can still be seen. The steps after it go from the
    // surest reading to the weakest, each returning once it has said something. Calls back into
    // word() pass a shorter piece or one without accents, so they come to an end.
    std::string key;
    size_t letters = 0, capitals = 0;
    for (size_t at = 0; at < w.size();) {
        char32_t c = utf8_next(w, &at);
        if (is_apostrophe(c)) c = '\'';
        if (is_letter(c)) ++letters;
        if (is_upper(c)) ++capitals;
        utf8_append(key, c);
    }
    key = fold_case(key);
    // Outside shouted text, two capitals such as IT are spelled even if the list has the word.
    // Three to five are spelled only if it has neither the word nor its form without accents. From
    // six letters on, capitals make no difference here and the word takes the steps below.
    bool all_caps = letters >= 2 && capitals == letters;
    // A single letter beside a digit is a label: in "A4" it is said by its name and not as the
    // word "a".
    if (letters == 1 && in_mixed) {
        spell(w, out, errors);
        return;
    }
    // An acronym is spelled; a word in capitals in a line of them is a word.
    if (all_caps && !shouted &&
        (letters <= 2 ||
         (letters <= 5 && !words_->find(key) && !words_->find(fold_case(without_accents(key)))))) {
        spell(w, out, errors);
        return;
    }
    if (find_word(key, out)) return;
    // café, naïve: the store says the word its letters come from.
    if (std::string plain = without_accents(w); plain != w) {
        // `plain` has no accents left to take off, so this step isn't repeated for it.
        word(plain, shouted, in_mixed, out, errors);
        return;
    }
    size_t apostrophe = key.find('\'');
    if (apostrophe != std::string::npos) {
        std::string base = key.substr(0, apostrophe), tail = key.substr(apostrophe + 1);
        // dog's is read as "dog" and then sfx_z; cats' has an empty tail and adds nothing after
        // "cats". The sound is chosen from `base`, which is in small letters as s_sound() expects.
        if (tail == "s" || tail.empty()) {
            std::vector<Token> said;
            word(w.substr(0, apostrophe), shouted, in_mixed, &said, errors);
            out->insert(out->end(), said.begin(), said.end());
            if (tail == "s") out->push_back({Token::kSyllable, s_sound(base)});
            return;
        }
        // With any other tail the word is tried without its apostrophe first, and only then as two
        // words, one from each side.
        std::string joined = base + tail;
        if (find_word(joined, out)) return;
        word(w.substr(0, apostrophe), shouted, in_mixed, out, errors);
        word(w.substr(apostrophe + 1), shouted, in_mixed, out, errors);
        return;
    }
    // Cut where a capital follows a small letter: GitHub, JavaScript.
    bool prev_lower = false;
    for (size_t at = 0; at < w.size();) {
        size_t begin = at;
        char32_t c = utf8_next(w, &at);
        // GitHub is cut at byte 3 into Git and Hub, and a second cut in the rest is left to the
        // call that reads it. Since the letter before must be small, a run of capitals is not cut.
        if (is_upper(c) && prev_lower && begin > 0) {
            word(w.substr(0, begin), shouted, in_mixed, out, errors);
            word(w.substr(begin), shouted, in_mixed, out, errors);
            return;
        }
        prev_lower = is_letter(c) && !is_upper(c);
    }
    // The counts agree only when each character is one byte and a letter, which the two helpers
    // need because they cut by bytes. The order prefers the simplest reading: a listed word with
    // an ending, then a compound, then a compound with an ending. "filesystems" can be "file" and
    // "system" with sfx_z by the last of these.
    if (letters == key.size() &&
        (derived(key, false, out) || compound(key, out) || derived(key, true, out)))
        return;
    spell(w, out, errors);
}

// A compound of the store's words (`key` all letters), each of two letters or more, the
// fewest, at most three: filesystem, copyleft, unmodified.
bool EnglishFrontEnd::compound(const std::string& key, std::vector<Token>* out) const {
    size_t n = key.size();
    if (n < 5 || n > 40) return false;
    // parts[e] is the fewest words that fill the first e letters, -1 when none do, and from[e] is
    // where the last of them begins. For "copyleft", "copy" sets parts[4] to 1; "left" then sets
    // parts[8] to 2 and from[8] to 4.
    std::vector<int> parts(n + 1, -1), from(n + 1, 0);
    parts[0] = 0;
    for (size_t end = 2; end <= n; ++end)
        for (size_t begin = 0; begin + 2 <= end; ++begin) {
            if (parts[begin] < 0) continue;
            // Only a smaller count replaces an earlier one. Among equal cuts the first found
            // stays, which is the one with the longest last word.
            if (parts[end] >= 0 && parts[end] <= parts[begin] + 1) continue;
            if (!words_->find(std::string_view(key).substr(begin, end - begin))) continue;
            parts[end] = parts[begin] + 1;
            from[end] = static_cast<int>(begin);
        }
    // One part would be the whole key, which is no compound; more than three is taken for chance,
    // and the word goes on to the next reading.
    if (parts[n] < 2 || parts[n] > 3) return false;
    std::vector<std::string> pieces;
    // Follows `from` back from the end, so each piece is put in front of those found before it.
    // Nothing reaches `out` until the whole key is known to fit.
    for (size_t end = n; end > 0; end = static_cast<size_t>(from[end]))
        pieces.insert(pieces.begin(), key.substr(static_cast<size_t>(from[end]),
                                                 end - static_cast<size_t>(from[end])));
    for (const std::string& p : pieces) find_word(p, out);
    return true;
}

// A word of the store (or with `compounds` a compound of its words) with an ending the lists lack:
// a plural or a verb's s, -ing, -ed, -ly, said as the word and the ending's sound.
bool EnglishFrontEnd::derived(const std::string& key, bool compounds,
                              std::vector<Token>* out) const {
    // At least three letters must stand before an ending, so "sing" is not taken for "s" and -ing.
    auto ends = [&](std::string_view e) {
        return key.size() >= e.size() + 3 &&
               std::string_view(key).substr(key.size() - e.size()) == e;
    };
    auto stem = [&](size_t cut) { return key.substr(0, key.size() - cut); };
    auto doubled = [&](size_t cut) {  // running: run
        std::string b = stem(cut);
        return b.size() >= 3 && b.back() == b[b.size() - 2] ? b.substr(0, b.size() - 1) : "";
    };
    struct Try {
        std::string base;
        std::string sound;
    };
    std::vector<Try> tries;
    // Words such as glass or status end in an s of their own. For the rest the plain stem is tried
    // first: "boxes" fails as "boxe" and then fits as "box" with sfx_iz, and "cities" fits as
    // "city" with sfx_z.
    if (ends("s") && !ends("ss") && !ends("us") && !ends("is")) {
        tries.push_back({stem(1), s_sound(stem(1))});
        if (ends("ies")) tries.push_back({stem(3) + "y", "sfx_z"});
        if (ends("es") && std::string_view("sxzh").find(key[key.size() - 3]) != std::string::npos)
            tries.push_back({stem(2), "sfx_iz"});
    }
    if (ends("ing")) {
        // "making" tries "mak" and then "make"; "running" tries "runn", "runne" and then "run".
        // doubled() gives an empty string when the stem doesn't end in a double letter, and that
        // is left out.
        for (const std::string& b : {stem(3), stem(3) + "e", doubled(3)})
            if (!b.empty()) tries.push_back({b, "sfx_ing"});
    }
    if (ends("ed")) {
        // The letter before the ending chooses the sound: "wanted" takes sfx_id, "stopped" sfx_t
        // and "played" sfx_d. It is read from the whole word, so a doubled letter gives the same
        // sound as a single one.
        char last = key[key.size() - 3];
        std::string sound = last == 't' || last == 'd'                                    ? "sfx_id"
                            : std::string_view("pkscfxh").find(last) != std::string::npos ? "sfx_t"
                                                                                          : "sfx_d";
        for (const std::string& b : {stem(2), stem(1), doubled(2)})
            if (!b.empty()) tries.push_back({b, sound});
        if (ends("ied")) tries.push_back({stem(3) + "y", "sfx_d"});
    }
    if (ends("ly")) {
        tries.push_back({stem(2), "sfx_ly"});
        if (ends("ily")) tries.push_back({stem(3) + "y", "sfx_ly"});
    }
    // The first base that can be said wins, so the order of `tries` above decides between
    // readings. The ending is added only after its base has been found.
    for (const Try& t : tries) {
        std::vector<Token> said;
        if (!(compounds ? compound(t.base, &said) : find_word(t.base, &said))) continue;
        out->insert(out->end(), said.begin(), said.end());
        out->push_back({Token::kSyllable, t.sound});
        return true;
    }
    return false;
}

// A run of digits with the points and commas between them, and what follows it in its word.
void EnglishFrontEnd::number(std::string_view n, std::string_view after, bool* suffix_used,
                             std::vector<Token>* out, tools::Errors* errors) const {
    // The words are gathered here and looked up together at the end, so an ordinal or a decade can
    // still change the last of them.
    std::vector<std::string> said;
    std::vector<std::string_view> parts;
    bool grouped = n.find(',') != std::string_view::npos;
    std::string whole;
    if (grouped) {
        // 1,200: thousands separators when every group after the first has three digits.
        bool ok = true;
        size_t at = 0;
        for (size_t comma; (comma = n.find(',', at)) != std::string_view::npos; at = comma + 1) {
            size_t next = n.find_first_of(",.", comma + 1);
            size_t len = (next == std::string_view::npos ? n.size() : next) - comma - 1;
            // The first group may have one to three digits and each later one must have three; a
            // point also closes a group. 1,200.50 passes, while 1,2 and 1200,300 don't.
            if (len != 3 || (at == 0 && comma > 3)) ok = false;
        }
        if (!ok) {
            // Otherwise the commas only separate numbers: 1,2,3 is read as 1, and then 2,3 goes
            // through the same test. `after` goes with the second part, because the letters follow
            // the last number.
            size_t comma = n.find(',');
            number(n.substr(0, comma), {}, suffix_used, out, errors);
            number(n.substr(comma + 1), after, suffix_used, out, errors);
            return;
        }
        for (char c : n)
            if (c != ',') whole += c;
        // `n` and `parts` now look into `whole`, which is why it is declared outside this block.
        n = whole;
    }
    for (size_t at = 0;;) {
        size_t dot = n.find('.', at);
        parts.push_back(
            n.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    auto integer = [&](std::string_view d) {
        // A number with a leading zero is read digit by digit, 02 as "zero two", and so is one of
        // more than fifteen digits, which cardinal() has no group name for.
        if (d.size() > 1 && d[0] == '0') return digits(d, &said);
        if (d.size() > 15) return digits(d, &said);
        uint64_t v = 0;
        for (char c : d) v = v * 10 + static_cast<uint64_t>(c - '0');
        cardinal(v, &said);
    };
    std::string suffix = fold_case(after.substr(0, 2));
    if (parts.size() == 1) {
        std::string_view d = parts[0];
        // A very long run of digits wraps around here, but each use of `v` below first checks how
        // many digits there are.
        uint64_t v = 0;
        for (char c : d) v = v * 10 + static_cast<uint64_t>(c - '0');
        bool ordinal_suffix =
            after.size() == 2 && d.size() <= 15 &&
            (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th");
        if (ordinal_suffix) {
            ordinal(v, &said);
            *suffix_used = true;
        } else if (!grouped && d.size() == 4 && d[0] != '0' && v >= 1100 && v <= 2099 &&
                   after.empty()) {
            // Four digits from 1100 to 2099 with no comma and no letters after them are said as a
            // year: 1984 is "nineteen eighty four". 1050 and 1,984 are said as plain numbers.
            year(static_cast<unsigned>(v), &said);
        } else if (!grouped && fold_case(after) == "s" && v % 10 == 0 &&
                   ((d.size() == 4 && v >= 1100 && v <= 2090) || (d.size() == 2 && v >= 20))) {
            // A decade: the 1990s the nineteen nineties, the 80s the eighties.
            if (d.size() == 4)
                year(static_cast<unsigned>(v), &said);
            else
                cardinal(v, &said);
            // Only the last word takes the plural: "ninety" becomes "nineties", and for the 1900s
            // "hundred" becomes "hundreds".
            std::string& last = said.back();
            if (last.back() == 'y')
                last.replace(last.size() - 1, 1, "ies");
            else
                last += "s";
            *suffix_used = true;
        } else {
            integer(d);
        }
    } else if (parts.size() == 2) {
        // 3.14 is "three point one four": the digits after the point are said singly. An empty
        // whole part is said as zero.
        integer(parts[0].empty() ? "0" : parts[0]);
        said.push_back("point");
        digits(parts[1], &said);
    } else {
        // A version: 1.2.3 one dot two dot three.
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k) said.push_back("dot");
            integer(parts[k]);
        }
    }
    say_words(said, out, errors);
}

void EnglishFrontEnd::read(std::string_view text, std::vector<Token>* out,
                           tools::Errors* errors) const {
    // Without a word list the words go out as kWord tokens for the store to look up, and neither
    // pauses nor word gaps are made.
    if (!words_) {
        for (auto& w : split_words(text)) out->push_back({Token::kWord, std::move(w)});
        return;
    }
    std::string latin;
    // Looks for the first byte of a character beyond ASCII, so plain text isn't copied. `text`
    // then points into `latin`, which has to live as long as the loops below.
    if (std::any_of(text.begin(), text.end(), [](char b) { return (b & 0xC0) == 0xC0; })) {
        latin = readable(text);
        text = latin;
    }
    // A line mostly in capitals is shouted: its words in capitals are words, not acronyms.
    size_t caps_words = 0, other_words = 0;
    for (const std::string& w : split_words(text)) {
        size_t letters = 0, capitals = 0;
        for (size_t at = 0; at < w.size();) {
            char32_t c = utf8_next(w, &at);
            letters += is_letter(c);
            capitals += is_upper(c);
        }
        // Words of fewer than two letters don't count. "DO NOT TOUCH the dog" has three words in
        // capitals against two others and is shouted; "NASA and ESA" has only two, so both stay
        // acronyms.
        if (letters >= 2) ++(capitals == letters ? caps_words : other_words);
    }
    bool shouted = caps_words >= 3 && caps_words > other_words;

    for (size_t at = 0; at < text.size();) {
        // A chunk: what lies between blanks.
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (c == '\n') {
            out->push_back({Token::kLongPause, {}});
            continue;
        }
        if (is_space(c)) continue;
        if (Token::Kind pause = wide_pause(c); pause != Token::kWord) {
            out->push_back({pause, {}});
            continue;
        }
        size_t end = at;
        while (end < text.size()) {
            size_t next = end;
            char32_t d = utf8_next(text, &next);
            if (is_space(d) || d == '\n' || wide_pause(d) != Token::kWord) break;
            end = next;
        }
        at = end;
        // A word after a word has a short silence before it; a number or a spelled word is
        // one chunk, so nothing comes between its own clips.
        std::vector<Token> said;
        chunk(text.substr(begin, end - begin), shouted, &said, errors);
        // The gap is added only between two clips. After "one," the last token is a pause, so
        // "two" needs none.
        if (!said.empty() && said.front().kind == Token::kSyllable && !out->empty() &&
            out->back().kind == Token::kSyllable)
            out->push_back({Token::kWordGap, {}});
        out->insert(out->end(), said.begin(), said.end());
    }
}

void EnglishFrontEnd::chunk(std::string_view t, bool shouted, std::vector<Token>* out,
                            tools::Errors* errors) const {
    // The chunk is decoded once into pairs of byte offset and character. From here on positions
    // count characters, and the offsets serve to cut pieces out of `t`.
    std::vector<std::pair<size_t, char32_t>> cs;
    for (size_t at = 0; at < t.size();) {
        size_t b = at;
        cs.push_back({b, utf8_next(t, &at)});
    }
    auto alnum = [](char32_t c) { return is_letter(c) || is_digit(c); };
    if (std::none_of(cs.begin(), cs.end(), [&](const auto& p) { return alnum(p.second); })) {
        // Symbols alone: dashes and punctuation are pauses, & is "and", the rest their names.
        Token::Kind pause = Token::kWord;  // none
        std::string unnamed;
        for (const auto& [_, c] : cs) {
            if (ends_sentence(c)) {
                pause = Token::kLongPause;
            } else if (is_dash(c) || is_comma(c)) {
                // A sentence's end outranks a comma or a dash, wherever the two stand in the
                // chunk. The pause itself is added last, after the names of the other symbols.
                if (pause != Token::kLongPause) pause = Token::kShortPause;
            } else if (is_opening(c) || is_closing(c)) {
            } else if (c == '&') {
                say_words({"and"}, out, errors);
            } else if (std::string_view name = symbol_name(c, false); !name.empty()) {
                say_words(split_words(name), out, errors);
            } else if (!is_silent(c) && !find_named(c, out)) {
                utf8_append(unnamed, c);
            }
        }
        // Nothing can say it, not even by its letters.
        if (!unnamed.empty()) errors->push_back("no clip for \"" + unnamed + "\"");
        if (pause != Token::kWord) out->push_back({pause, {}});
        return;
    }
    size_t first = 0, last = cs.size();
    while (first < last && !alnum(cs[first].second) && is_opening(cs[first].second)) ++first;
    Token::Kind pause = Token::kWord;  // none
    // Works back from the end: in "done.)" the bracket is passed, and the point is taken off and
    // leaves a long pause. The first mark of another kind stops it, so the % of "50%" stays inside
    // and is said.
    while (last > first && !alnum(cs[last - 1].second)) {
        char32_t c = cs[last - 1].second;
        if (ends_sentence(c))
            pause = Token::kLongPause;
        else if (is_comma(c) && pause != Token::kLongPause)
            pause = Token::kShortPause;
        else if (!is_closing(c))
            break;
        --last;
    }
    auto at = [&](size_t k) { return cs[k].first; };
    // Unlike at(), this accepts the index one past the last character and then gives the end of
    // the chunk.
    auto end_of = [&](size_t k) { return k < cs.size() ? cs[k].first : t.size(); };
    // Mr. Smith: the point of a title ends no sentence.
    if (pause == Token::kLongPause && last < cs.size() && cs[last].second == '.' &&
        last + 1 == cs.size() &&
        is_title(fold_case(std::string(t.substr(at(first), at(last) - at(first))))))
        pause = Token::kWord;
    // Letters between points (e.g., i.e., U.S.A.) are spelled; the point is theirs.
    bool dotted = last - first >= 3;
    // Letters and points must take turns, starting with a letter. The final point was taken off
    // above, so "e.g." is tested as "e.g", three characters. The long pause that point left is
    // dropped, as it ends no sentence.
    for (size_t k = first; dotted && k < last; ++k)
        dotted = (k - first) % 2 ? cs[k].second == '.' : is_letter(cs[k].second);
    if (dotted) {
        for (size_t k = first; k < last; k += 2)
            spell(t.substr(at(k), end_of(k + 1) - at(k)), out, errors);
        if (pause == Token::kShortPause) out->push_back({pause, {}});
        return;
    }
    bool mixed = false;
    const char* currency = nullptr;  // said after its number: $5 five dollars
    // A letter directly beside a digit anywhere in the chunk marks all of it as mixed, which makes
    // word() spell its single letters.
    for (size_t k = first; k + 1 < last; ++k)
        if (is_digit(cs[k].second) != is_digit(cs[k + 1].second) && alnum(cs[k].second) &&
            alnum(cs[k + 1].second))
            mixed = true;
    for (size_t k = first; k < last;) {
        char32_t c = cs[k].second;
        if (is_letter(c)) {
            // An apostrophe is part of the word only with a letter after it, so the one in "don't"
            // is kept and a closing quote isn't.
            size_t j = k + 1;
            while (j < last &&
                   (is_letter(cs[j].second) ||
                    (is_apostrophe(cs[j].second) && j + 1 < last && is_letter(cs[j + 1].second))))
                ++j;
            word(t.substr(at(k), end_of(j) - at(k)), shouted, mixed, out, errors);
            k = j;
        } else if (is_digit(c)) {
            // Likewise a point or comma belongs to the number only with a digit after it: 3.14 is
            // one run, while "3.x" stops after the 3.
            size_t j = k + 1;
            while (j < last &&
                   (is_digit(cs[j].second) || ((cs[j].second == '.' || cs[j].second == ',') &&
                                               j + 1 < last && is_digit(cs[j + 1].second))))
                ++j;
            // The letters after the number, up to `l`, are shown to number() in case they are a
            // suffix such as "th".
            size_t l = j;
            while (l < last && is_letter(cs[l].second)) ++l;
            bool used = false;
            std::string_view digits_text = t.substr(at(k), end_of(j) - at(k));
            // A date: 2026-12-31 December thirty first twenty twenty six.
            auto two_digits = [&](size_t at) {
                // Exactly two digits: a third one right after them means this is no month or day.
                return at + 1 < last && is_digit(cs[at].second) && is_digit(cs[at + 1].second) &&
                       (at + 2 == last || !is_digit(cs[at + 2].second));
            };
            // For 2026-12-31 with k at 0, j is 4: the month is at 5 and 6, the second hyphen at 7
            // and the day at 8 and 9. Ten characters are used, hence k = j + 6 below.
            if (digits_text.size() == 4 && j + 5 < last && cs[j].second == '-' &&
                two_digits(j + 1) && cs[j + 3].second == '-' && two_digits(j + 4)) {
                static constexpr const char* kMonths[] = {
                    "january", "february", "march",     "april",   "may",      "june",
                    "july",    "august",   "september", "october", "november", "december"};
                auto value = [&](size_t at) {
                    return (cs[at].second - '0') * 10 + (cs[at + 1].second - '0');
                };
                unsigned month = value(j + 1), day = value(j + 4),
                         y = static_cast<unsigned>(std::stoul(std::string(digits_text)));
                // Values outside these ranges fall through and are read as numbers and hyphens.
                // The test of `y` also turns away a run such as 1.23, which has four characters
                // too: std::stoul stops at the point and gives 1.
                if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && y >= 1000) {
                    std::vector<std::string> said{kMonths[month - 1]};
                    ordinal(day, &said);
                    year(y, &said);
                    say_words(said, out, errors);
                    k = j + 6;
                    continue;
                }
            }
            // A time of day: 10:30 ten thirty, 9:05 nine oh five, 10:00 ten o'clock, 3:45pm.
            bool time = digits_text.size() <= 2 && j + 2 < last && cs[j].second == ':' &&
                        is_digit(cs[j + 1].second) && is_digit(cs[j + 2].second) &&
                        (j + 3 == last || !is_digit(cs[j + 3].second));
            // The hour is read without its suffix, so number() can't take what follows as "th" or
            // a decade.
            if (time) {
                number(digits_text, {}, &used, out, errors);
                char tens = static_cast<char>(cs[j + 1].second),
                     ones = static_cast<char>(cs[j + 2].second);
                if (tens == '0' && ones == '0') {
                    say_words({"o'clock"}, out, errors);
                } else {
                    // For 9:05 the zero is said as "oh" and only the 5 is passed on; number()
                    // would read 05 as "zero five". 10:30 passes both digits.
                    if (tens == '0') say_words({"oh"}, out, errors);
                    number(t.substr(at(tens == '0' ? j + 2 : j + 1),
                                    end_of(j + 3) - at(tens == '0' ? j + 2 : j + 1)),
                           {}, &used, out, errors);
                }
                k = j + 3;
                // am, pm: spelled, never the word am
                size_t m = k;
                while (m < last && is_letter(cs[m].second)) ++m;
                // end_of() is used for both ends because `k` may already be past the last
                // character. Letters that are none of these four are left for the next round,
                // which reads them as a word.
                std::string tail =
                    fold_case(std::string(t.substr(end_of(k), end_of(m) - end_of(k))));
                if (tail == "am" || tail == "pm" || tail == "a" || tail == "p") {
                    spell(tail, out, errors);
                    k = m;
                }
                continue;
            }
            // $5.50: five dollars fifty cents
            size_t point = digits_text.find('.');
            // Cents need exactly two digits after the point: $5.50 is cut into 5 and 50, while
            // $5.5 stays one number, "five point five dollars".
            bool cents =
                currency && point != std::string_view::npos && point + 3 == digits_text.size();
            std::string_view amount = cents ? digits_text.substr(0, point) : digits_text;
            bool only_cents = cents && (amount.empty() || amount == "0");  // $0.99
            if (!only_cents)
                number(amount, t.substr(end_of(j), end_of(l) - end_of(j)), &used, out, errors);
            // The name follows its amount and is plural unless the amount is 1: $1.50 is "one
            // dollar fifty cents". It goes through word() and not say_words(), so "dollars" can be
            // made from "dollar" and an ending when the list has only that.
            if (currency) {
                std::string name = currency;
                if (amount != "1") name += "s";
                if (!only_cents) word(name, false, false, out, errors);
                std::string_view hundredths = cents ? digits_text.substr(point + 1) : "00";
                if (hundredths != "00") {
                    bool pound = std::string_view(currency) == "pound";
                    // The leading zero is taken off so that 05 is read as "five" and not digit by
                    // digit. 00 says nothing, so $5.00 is "five dollars".
                    number(hundredths[0] == '0' ? hundredths.substr(1) : hundredths, {}, &used, out,
                           errors);
                    word(pound                ? "pence"
                         : hundredths == "01" ? "cent"
                                              : "cents",
                         false, false, out, errors);
                }
                currency = nullptr;
            }
            // A suffix that number() has said is passed over; otherwise the next round starts at
            // the letters, as with the "mm" of "5mm".
            k = used ? l : j;
        } else {
            // A symbol inside: a hyphen joins words, the rest are said by name.
            bool between =
                k > first && alnum(cs[k - 1].second) && k + 1 < last && alnum(cs[k + 1].second);
            // The order of the tests below decides what a hyphen is. Before a number at the start
            // it is "minus", as in -5; after a letter, as in COVID-19, it is silent; between two
            // digits, as in 3-4, it reaches symbol_name() and is "dash".
            bool digit_next = k + 1 < last && is_digit(cs[k + 1].second);
            if (digit_next && (c == '$' || c == 0x20AC || c == 0xA3)) {
                // Nothing is said yet. A digit comes next, so the next round reads the number and
                // says this name after it.
                currency = c == '$' ? "dollar" : c == 0x20AC ? "euro" : "pound";
            } else if (c == '-' && k == first && digit_next) {
                say_words({"minus"}, out, errors);
            } else if (c == '.' && k == first && digit_next) {
                say_words({"point"}, out, errors);  // .5
            } else if (is_apostrophe(c) || (is_dash(c) && between && c != '-') ||
                       (c == '-' && between && !is_digit(cs[k - 1].second))) {
                // nothing: a hyphenated word, a quote
            } else if (c == '&') {
                say_words({"and"}, out, errors);
            } else if (c == '%') {
                say_words({"percent"}, out, errors);
            } else if (std::string_view name = symbol_name(c, false); !name.empty()) {
                say_words(split_words(name), out, errors);
            } else if (!is_silent(c) && !find_named(c, out)) {
                std::string s;
                utf8_append(s, c);
                errors->push_back("no clip for \"" + s + "\"");
            }
            ++k;
        }
    }
    // The pause was found before the words were read but is added after them, where it is heard.
    if (pause != Token::kWord) out->push_back({pause, {}});
}

Composed Composer::spell(std::string_view text, bool mandarin) const {
    Composed out;
    bool pending_long = false, pending_short = false;
    // Mandarin names are used only with a Han voice that has a store. Without one they would go to
    // the English front end, so the English names are said even when `mandarin` is set.
    const Voice* han = han_ && han_->store ? &*han_ : nullptr;
    const Voice& named = mandarin && han ? *han : latin_;
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (is_han(c) && han) {
            add(*han, text.substr(begin, at - begin), &out, &pending_long, &pending_short);
        } else if (is_ascii_letter(c)) {
            std::vector<Token> tokens;
            // Asks for the letter's name directly, as read() could take a lone "a" for the word.
            // Letters go to the Latin voice whatever `mandarin` is.
            latin_.front_end->read_letter(c, &tokens, &out.errors);
            add_tokens(latin_, tokens, &out, &pending_long, &pending_short);
        } else if (is_digit(c)) {
            // The name is read as ordinary text, so it gets the same lookup as a word in a
            // sentence.
            add(named, mandarin && han ? kDigitsMandarin[c - '0'] : kDigitsEnglish[c - '0'], &out,
                &pending_long, &pending_short);
        } else if (std::string_view name = symbol_name(c, mandarin && han); !name.empty()) {
            add(named, name, &out, &pending_long, &pending_short);
        } else {
            std::string s;
            utf8_append(s, c);
            out.errors.push_back("no name for \"" + s + "\"");
        }
    }
    // A pause still waiting at the end is dropped, whereas compose() lets a long one be heard.
    return out;
}

}  // namespace clipsay
