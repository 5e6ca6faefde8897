#include "english.h"

#include <optional>

#include "store.h"
#include "text.h"
#include "utf8.h"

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

std::string_view symbol_name(char32_t c, bool mandarin) {
    for (const Name& n : kNames)
        if (n.c == c) return mandarin ? n.mandarin : n.english;
    // The other full-width forms are named as their ASCII ones.
    if (c >= 0xFF01 && c <= 0xFF5E) return symbol_name(c - 0xFEE0, mandarin);
    return {};
}

std::string letter_key(char32_t c) {
    if (!is_ascii_letter(c)) return {};
    return std::string("_") + static_cast<char>(c | 0x20);
}

void FrontEnd::read_letter(char32_t c, std::vector<Token>*,
                           std::vector<std::string>* problems) const {
    std::string s;
    utf8_append(s, c);
    problems->push_back("no name for the letter \"" + s + "\"");
}

void EnglishFrontEnd::read_letter(char32_t c, std::vector<Token>* out,
                                  std::vector<std::string>* problems) const {
    std::string key = letter_key(c);
    std::optional<std::string_view> clip;
    if (words_ && !key.empty()) clip = words_->find(key);
    if (!clip) {
        FrontEnd::read_letter(c, out, problems);
        return;
    }
    out->push_back({Token::kSyllable, std::string(*clip)});
}

void EnglishFrontEnd::read(std::string_view text, std::vector<Token>* out,
                           std::vector<std::string>* problems) const {
    if (!words_) {
        for (auto& w : split_words(text)) out->push_back({Token::kWord, std::move(w)});
        return;
    }
    for (const std::string& w : split_words(text)) {
        if (std::optional<std::string_view> clip = words_->find(fold_case(w))) {
            out->push_back({Token::kSyllable, std::string(*clip)});
            continue;
        }
        for (size_t at = 0; at < w.size();) {
            char32_t c = utf8_next(w, &at);
            if (is_digit(c))
                read(kDigitsEnglish[c - '0'], out, problems);
            else
                read_letter(c, out, problems);
        }
    }
}

Composed Composer::spell(std::string_view text, bool mandarin) const {
    Composed out;
    bool pending_long = false, pending_short = false;
    const Voice* han = han_ && han_->store ? &*han_ : nullptr;
    const Voice& named = mandarin && han ? *han : latin_;
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        if (is_han(c) && han) {
            add(*han, text.substr(begin, at - begin), &out, &pending_long, &pending_short);
        } else if (is_ascii_letter(c)) {
            std::vector<Token> tokens;
            latin_.front_end->read_letter(c, &tokens, &out.problems);
            add_tokens(latin_, tokens, &out, &pending_long, &pending_short);
        } else if (is_digit(c)) {
            add(named, mandarin && han ? kDigitsMandarin[c - '0'] : kDigitsEnglish[c - '0'], &out,
                &pending_long, &pending_short);
        } else if (std::string_view name = symbol_name(c, mandarin && han); !name.empty()) {
            add(named, name, &out, &pending_long, &pending_short);
        } else {
            std::string s;
            utf8_append(s, c);
            out.problems.push_back("no name for \"" + s + "\"");
        }
    }
    return out;
}

}  // namespace clipsay
