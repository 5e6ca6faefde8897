/*
 * Turns key names, single characters and running text into words for a voice to read, in English
 * or Mandarin, and maps setting strings to modes and voice factors. key_text cuts a key name at
 * its underscores and has one_key say each part; one_key hands a single character to char_text,
 * and char_text hands a longer name back to key_text. That mutual recursion ends because one_key
 * passes on single characters only. Symbol names come from clipsay's table, with digits, accented
 * letters and Unicode names as further sources. Nothing is kept between calls.
 */
#include "names.h"

#include <unicode/uchar.h>

#include <cctype>
#include <cstdint>
#include <vector>

#include "clipsay/english.h"
#include "frontend/utf8.h"

namespace sdmod {
namespace {

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which the bytes of UTF-8 text are wherever char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The least punctuation mode that says a symbol in running text: the sentence's own marks
// only with kAll, the signs of things already with kSome, brackets and quotes with kMost.
Punctuation least_mode(char32_t c) {
    // with_names compares the result with the mode by `<=`, so this relies on the order kNone,
    // kSome, kMost, kAll in the enum. Full-width and Han marks are listed beside their ASCII
    // counterparts; a symbol in neither list, such as `$`, falls to the default and is said from
    // kSome on.
    switch (c) {
        case U'!':
        case U'\'':
        case U',':
        case U'.':
        case U':':
        case U';':
        case U'?':
        case 0x2019:
        case 0x2026:
        case 0x3001:
        case 0x3002:
        case 0xFF01:
        case 0xFF0C:
        case 0xFF1A:
        case 0xFF1B:
        case 0xFF1F:
            return Punctuation::kAll;
        case U'"':
        case U'(':
        case U')':
        case U'-':
        case U'[':
        case U']':
        case U'`':
        case U'{':
        case U'}':
        case 0x2013:
        case 0x2014:
        case 0x2018:
        case 0x201C:
        case 0x201D:
        case 0x300A:
        case 0x300B:
        case 0x3010:
        case 0x3011:
        case 0xFF08:
        case 0xFF09:
            return Punctuation::kMost;
        default:
            return Punctuation::kSome;
    }
}

// The name the English front end's table gives, kept in a string.
std::string symbol(char32_t c, bool mandarin) {
    // An empty string means the table has no name for the character; char_name and with_names both
    // test for that.
    return std::string(clipsay::symbol_name(c, mandarin));
}

constexpr const char* kDigitsEnglish[] = {"zero", "one", "two",   "three", "four",
                                          "five", "six", "seven", "eight", "nine"};
constexpr const char* kDigitsMandarin[] = {"零", "一", "二", "三", "四",
                                           "五", "六", "七", "八", "九"};

// 1..99 in Han numerals, as a key's number is read.
std::string han_number(int n) {
    // Ten to nineteen drop the leading one: 10 gives 十, 15 gives 十五, while 24 gives 二十四. Zero
    // units add nothing, so 20 is 二十.
    if (n < 10) return kDigitsMandarin[n];
    std::string s = n / 10 == 1 ? "" : kDigitsMandarin[n / 10];
    s += "十";
    if (n % 10) s += kDigitsMandarin[n % 10];
    return s;
}

// A Latin letter with an accent: its base letter and the accent's name.
struct Accented {
    char32_t c;
    char base;
    const char* accent;
};
// Capitals only; accented() folds a small letter to its capital before it searches here.
constexpr Accented kAccented[] = {
    {0xC0, 'a', "grave"},      {0xC1, 'a', "acute"},      {0xC2, 'a', "circumflex"},
    {0xC3, 'a', "tilde"},      {0xC4, 'a', "umlaut"},     {0xC5, 'a', "ring"},
    {0xC7, 'c', "cedilla"},    {0xC8, 'e', "grave"},      {0xC9, 'e', "acute"},
    {0xCA, 'e', "circumflex"}, {0xCB, 'e', "umlaut"},     {0xCC, 'i', "grave"},
    {0xCD, 'i', "acute"},      {0xCE, 'i', "circumflex"}, {0xCF, 'i', "umlaut"},
    {0xD1, 'n', "tilde"},      {0xD2, 'o', "grave"},      {0xD3, 'o', "acute"},
    {0xD4, 'o', "circumflex"}, {0xD5, 'o', "tilde"},      {0xD6, 'o', "umlaut"},
    {0xD8, 'o', "stroke"},     {0xD9, 'u', "grave"},      {0xDA, 'u', "acute"},
    {0xDB, 'u', "circumflex"}, {0xDC, 'u', "umlaut"},     {0xDD, 'y', "acute"},
};

const Accented* accented(char32_t c) {
    // In Latin-1 a small letter lies 0x20 above its capital: 0xE9 becomes 0xC9 and is found as "e
    // acute". 0xF7 is the division sign and has no capital, so it is left alone.
    char32_t upper = c >= 0xE0 && c <= 0xFE && c != 0xF7 ? c - 0x20 : c;
    for (const auto& a : kAccented)
        if (a.c == upper) return &a;
    if (c == 0xFF) return &kAccented[std::size(kAccented) - 1];
    return nullptr;
}

bool is_upper(char32_t c) {
    // 0xD7, the multiplication sign, sits among the Latin-1 capitals and is excluded. Capitals
    // outside ASCII and Latin-1 are not recognised, so they get no capital mark.
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// The keys' own names; a modifier's and a key's alike.
struct Key {
    const char* name;
    const char* english;
    const char* mandarin;
};
// `name` is matched exactly and with its case; the other two columns are what is said. They may
// differ from the name, as "next" is said "page down".
constexpr Key kKeys[] = {
    {"space", "space", "空格"},
    {"underscore", "underscore", "下划线"},
    {"double-quote", "double quote", "双引号"},
    {"alt", "alt", "换挡键"},
    {"control", "control", "控制键"},
    {"hyper", "hyper", "超级键"},
    {"meta", "meta", "元键"},
    {"shift", "shift", "上档键"},
    {"super", "super", "徽标键"},
    {"backspace", "backspace", "退格"},
    {"break", "break", "中断"},
    {"delete", "delete", "删除"},
    {"down", "down", "下"},
    {"end", "end", "结尾"},
    {"enter", "enter", "回车"},
    {"escape", "escape", "退出键"},
    {"home", "home", "开头"},
    {"insert", "insert", "插入"},
    {"left", "left", "左"},
    {"menu", "menu", "菜单"},
    {"next", "page down", "下一页"},
    {"num-lock", "num lock", "数字锁定"},
    {"caps-lock", "caps lock", "大写锁定"},
    {"pause", "pause", "暂停"},
    {"print", "print screen", "打印屏幕"},
    {"prior", "page up", "上一页"},
    {"return", "return", "回车"},
    {"right", "right", "右"},
    {"scroll-lock", "scroll lock", "滚动锁定"},
    {"tab", "tab", "制表键"},
    {"up", "up", "上"},
    {"window", "windows", "窗口键"},
};

const Key* key(std::string_view name) {
    for (const auto& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

// One key (no modifiers): a name, f1..f24, kp-..., or a character.
std::string one_key(std::string_view name, bool mandarin) {
    // The table goes first, so that a name with a dash such as "num-lock" is found whole before
    // the fallback at the end would take it apart.
    if (const Key* k = key(name)) return mandarin ? k->mandarin : k->english;
    // At most two digits can follow the f, so stoi can't overflow or fail. "f12" gives "F 12", or
    // 功能键十二 in Mandarin; "f0" and "f25" are out of range and go on to the fallback.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        int n = std::stoi(std::string(name.substr(1)));
        if (n >= 1 && n <= 24) {
            if (mandarin) return "功能键" + han_number(n);
            return "F " + std::string(name.substr(1));
        }
    }
    // What follows "kp-" is said as a key of its own: "kp-enter" becomes "keypad enter" and "kp-5"
    // becomes "keypad five". Each recursion drops three bytes, so it comes to an end.
    if (name.substr(0, 3) == "kp-" && name.size() > 3) {
        std::string rest = name.size() == 4
                               ? char_text(name.substr(3), mandarin, Capitals::kNone, nullptr)
                               : one_key(name.substr(3), mandarin);
        return std::string(mandarin ? "小键盘 " : "keypad ") + rest;
    }
    size_t at = 0;
    if (!name.empty()) {
        // One decoded character that uses up the whole name is a character key, however many bytes
        // it takes in UTF-8.
        clipsay::utf8_next(name, &at);
        if (at == name.size()) return char_text(name, mandarin, Capitals::kNone, nullptr);
    }
    std::string said;
    for (char c : name) said += c == '-' || c == '_' ? ' ' : c;
    return said;
}

}  // namespace

Punctuation punctuation_mode(std::string_view value) {
    // Case is ignored. An unset or unknown value means kNone, so no symbol is said by name.
    std::string v = lower(value);
    if (v == "all") return Punctuation::kAll;
    if (v == "most") return Punctuation::kMost;
    if (v == "some") return Punctuation::kSome;
    return Punctuation::kNone;
}

Capitals capitals_mode(std::string_view value) {
    std::string v = lower(value);
    if (v == "spell") return Capitals::kSpell;
    if (v == "icon") return Capitals::kIcon;
    return Capitals::kNone;
}

std::string key_text(std::string_view name, bool mandarin) {
    // A lone "_" or "-" is the key itself; otherwise an underscore joins modifiers.
    if (name.size() <= 1 || key(name)) return one_key(name, mandarin);
    std::string said;
    size_t from = 0;
    while (from <= name.size()) {
        size_t us = name.find('_', from);
        // In "shift__" the first underscore joins and the last one is the key. The second search
        // finds it at `from`, at the very end, and it is kept as the last part instead of being
        // taken for another joint.
        if (us == from && us + 1 == name.size()) us = std::string_view::npos;  // "shift__"
        std::string_view part =
            name.substr(from, us == std::string_view::npos ? std::string_view::npos : us - from);
        // An empty part before a further underscore stands for the underscore key: "control__a"
        // gives "control underscore a".
        if (part.empty() && us != std::string_view::npos) part = "underscore";
        if (!part.empty()) said += (said.empty() ? "" : " ") + one_key(part, mandarin);
        if (us == std::string_view::npos) break;
        from = us + 1;
    }
    return said;
}

std::string char_name(char32_t c, bool mandarin) {
    // Digits are answered first, from the tables here, before the symbol table is asked; the
    // accented letters come last.
    if (c >= '0' && c <= '9') return mandarin ? kDigitsMandarin[c - '0'] : kDigitsEnglish[c - '0'];
    if (std::string s = symbol(c, mandarin); !s.empty()) return s;
    if (const Accented* a = accented(c)) return std::string(1, a->base) + " " + a->accent;
    return {};
}

std::string char_text(std::string_view ch, bool mandarin, Capitals capitals, bool* icon) {
    if (icon) *icon = false;
    // Names such as "space" must be tried before decoding, and an empty `ch` before utf8_next
    // reads from it.
    if (const Key* k = key(ch)) return mandarin ? k->mandarin : k->english;
    if (ch.empty()) return mandarin ? "空" : "blank";
    size_t at = 0;
    char32_t c = clipsay::utf8_next(ch, &at);
    // More than one character: a key name, said without any capital mark.
    if (at != ch.size()) return key_text(ch, mandarin);
    std::string said;
    if (is_upper(c)) {
        if (capitals == Capitals::kSpell) said = mandarin ? "大写 " : "capital ";
        // With kIcon the text itself stays unmarked; the caller learns of the capital through
        // `icon` alone, and a null `icon` drops it.
        if (capitals == Capitals::kIcon && icon) *icon = true;
    }
    if (c < 0x80 && std::isalpha(static_cast<int>(c)))
        return said + static_cast<char>(std::tolower(static_cast<int>(c)));
    if (clipsay::is_han(c)) return said + std::string(ch);
    if (std::string name = char_name(c, mandarin); !name.empty()) return said + name;
    char buf[128];
    UErrorCode err = U_ZERO_ERROR;
    // A name too long for the buffer makes ICU report an error, and the character is then said as
    // unknown. ICU names are upper case, hence the lowering.
    int32_t n = u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
    if (U_SUCCESS(err) && n > 0) return said + lower(std::string_view(buf, static_cast<size_t>(n)));
    return mandarin ? "未知字符" : "unknown";
}

std::string with_names(std::string_view text, Punctuation mode, Capitals capitals, bool mandarin) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // True while the next character would begin a word, so "McKay" gets one "capital", before the
    // M.
    bool word_start = true;
    for (size_t at = 0; at < text.size();) {
        // Blanks are never named, whatever the table holds for them, and with kNone the table is
        // not asked at all.
        size_t from = at;
        char32_t c = clipsay::utf8_next(text, &at);
        std::string s = c == ' ' || c == '\n' || c == '\t' || mode == Punctuation::kNone
                            ? std::string()
                            : symbol(c, mandarin);
        // The name goes in front of the symbol with blanks around it, so it can't run into its
        // neighbours: with kSome, "a$b" becomes "a dollar $b" if the table calls it "dollar".
        if (!s.empty() && least_mode(c) <= mode) {
            // Kept too, so the pause it makes stays.
            out += ' ';
            out += s;
            out += ' ';
            out.append(text.substr(from, at - from));
            word_start = true;
            continue;
        }
        if (word_start && capitals == Capitals::kSpell && is_upper(c))
            out += mandarin ? "大写 " : "capital ";
        // ASCII letters and digits, and anything from 0xC0 up, carry a word on; other characters
        // end it.
        word_start = !(c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : c >= 0xC0);
        out.append(text.substr(from, at - from));
    }
    return out;
}

std::optional<VoiceType> voice_type(std::string_view name) {
    // The factors multiply the pitch and speed that the session has already worked out, so male1
    // with 1.0 and 1.0 changes nothing.
    static constexpr struct {
        const char* name;
        VoiceType type;
    } kTypes[] = {
        {"male1", {1.0, 1.0}},       {"male2", {0.89, 0.97}},       {"male3", {0.79, 0.94}},
        {"female1", {1.5, 1.03}},    {"female2", {1.41, 1.0}},      {"female3", {1.6, 1.06}},
        {"child_male", {1.7, 1.08}}, {"child_female", {1.85, 1.1}},
    };
    std::string n = lower(name);
    for (const auto& t : kTypes)
        if (n == t.name) return t.type;
    return std::nullopt;
}

}  // namespace sdmod
