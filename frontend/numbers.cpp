/*
 * Turns numbers written in digits into the Han numerals a reader says. scan_number copies a number
 * out of running text with its marks folded to ASCII, the form written_number_in_han takes. That
 * one strips minus and percent, cuts the rest at its marks, and lets the marks choose the reading,
 * such as a time, a date or a range. The pieces mostly go through number_in_han, which picks digit
 * by digit or place values. Text and flags must grow together, one flag for each byte.
 */
#include "numbers.h"

#include "utf8.h"

namespace clipsay {
namespace {

constexpr std::string_view kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// Words that count things: 2 before one is 两.
constexpr std::u32string_view kMeasures =
    U"个只本张位件条次天年月岁人块种辆台份家双对斤米点分秒周倍层杯瓶碗口头匹棵座所部首句篇封片间套"
    U"支枝把节门场声下遍趟名元角毛";

// A section of up to four digits, 0 < n < 10000: 零 for the zeros between digits.
std::string section(unsigned n, bool leading) {
    static constexpr std::string_view kUnits[] = {"千", "百", "十", ""};
    std::string out;
    bool zero = false;
    for (int i = 0, div = 1000; i < 4; ++i, div /= 10) {
        unsigned d = (n / static_cast<unsigned>(div)) % 10;
        if (d == 0) {
            // A zero is only noted here and written once a later digit needs it: 1005 is 一千零五 with
            // a single 零, and 1050 is 一千零五十 with none at its end.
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

// Takes at most 16 digits: a fifth group would index past kBig, so number_in_han reads longer ones
// digit by digit.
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
        // A group short of its thousands needs a 零: 10005 is groups 1 and 5, 一万零五, while 105000 is
        // 十万五千. `zero` covers an empty group before a full one: 100005000 is 一亿零五千.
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

}  // namespace

// Moves `*at` past the number written at it: digits, the marks between digit groups, a
// percent sign, appended to `out` in ASCII.
void scan_number(std::string_view text, size_t* at, std::string* out) {
    for (;;) {
        size_t a = *at;
        char32_t d = a < text.size() ? utf8_next(text, &a) : 0;
        if (is_digit(d)) {
            *out += ascii_digit(d);
            *at = a;
            continue;
        }
        if (char sep = separator(d); sep && a < text.size()) {
            // The character after the mark is read on a copy of the position: a mark counts only
            // with a digit behind it, so in "3." `*at` stops before the point.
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

std::string number_in_han(std::string_view number, char32_t next, std::vector<bool>* counting) {
    std::string out;
    bool percent = !number.empty() && number.back() == '%';
    if (percent) number.remove_suffix(1);
    size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (percent) add(&out, counting, "百分之", false);
    // 007 keeps its zeros, more than 16 digits exceed what integer_in_han can name, and 2026
    // before 年 is a year. A lone 0 is not caught and becomes 零 by place value.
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

// 10:30 十点三十分, 8:05:09 八点零五分零九秒, 10:00 十点.
void time_in_han(const std::vector<std::string_view>& groups, std::string* out,
                 std::vector<bool>* flags) {
    // Only the hour is given its unit as the following character: 2:30 is 两点三十分, but 10:02 is
    // 十点零二分, since 分 is in kMeasures and would make it 两.
    static constexpr std::string_view kUnits[] = {"点", "分", "秒"};
    for (size_t i = 0; i < groups.size() && i < 3; ++i) {
        std::string_view g = groups[i];
        // Minutes or seconds of zero are left out with their unit: 8:00:09 is 八点零九秒.
        if (i > 0 && g.find_first_not_of('0') == std::string_view::npos) continue;
        if (i > 0 && g.size() == 2 && g[0] == '0') {
            add(out, flags, "零", false);
            g.remove_prefix(1);
        }
        *out += number_in_han(g, i == 0 ? U'点' : 0, flags);
        add(out, flags, kUnits[i], false);
    }
    // Overwrites the flags set so far, so each 一 of a time counts as said one by one.
    flags->assign(out->size(), true);
}

// 2026-01-05, 2026/1/5: 二零二六年一月五日.
void date_in_han(const std::vector<std::string_view>& groups, std::string* out,
                 std::vector<bool>* flags) {
    for (char d : groups[0]) add(out, flags, kDigits[d - '0'], true);
    add(out, flags, "年", false);
    static constexpr std::string_view kUnits[] = {"月", "日"};
    for (size_t i = 1; i < 3; ++i) {
        std::string_view g = groups[i];
        // number_in_han would read 05 digit by digit, 零五, so one leading zero goes first.
        if (g.size() > 1 && g[0] == '0') g.remove_prefix(1);
        *out += number_in_han(g, i == 1 ? U'月' : U'日', flags);
        add(out, flags, kUnits[i - 1], false);
    }
    flags->assign(out->size(), true);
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
    // Leaves one more group than marks, even for empty text, so groups[0] exists in each branch
    // below; a group may be empty.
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
    // Where the number begins after any 负, for the 百分之 put in below.
    const size_t head = out.size();
    auto whole = [&](std::string_view g, char32_t after) {
        out += number_in_han(g, after, &flags);
    };
    // An empty `seps` would pass the find_first_not_of test too, so it is ruled out first;
    // otherwise a plain 5 would be read as a time, 五点.
    if (!seps.empty() && seps.find_first_not_of(':') == std::string::npos && seps.size() <= 2) {
        time_in_han(groups, &out, &flags);
    } else if (seps.size() == 2 && seps[0] == seps[1] && (seps[0] == '-' || seps[0] == '/') &&
               groups[0].size() == 4) {
        date_in_han(groups, &out, &flags);
    } else if (seps.size() == 1 && (seps[0] == '-' || seps[0] == '~')) {
        // 5-10个: 五到十个; 5-10%: 百分之五到百分之十.
        if (percent) add(&out, &flags, "百分之", false);
        // Both ends get the unit, so 2-3个 is 两到三个.
        whole(groups[0], unit);
        add(&out, &flags, "到", false);
        if (percent) add(&out, &flags, "百分之", false);
        whole(groups[1], unit);
        percent = false;
    } else if (seps.size() == 1 && seps[0] == '/') {
        // 3/4: 四分之三.
        whole(groups[1], 0);
        add(&out, &flags, "分之", false);
        // Passing 0 as the following character keeps 2 as 二: 1/2 is 二分之一 whatever follows.
        whole(groups[0], 0);
    } else if (seps.size() == 1 && seps[0] == '.') {
        // Joined again so number_in_han sees the point and says what follows it digit by digit:
        // 3.14 is 三点一四. As a group of its own, 14 would be 十四.
        std::string n(groups[0]);
        n += '.';
        n += groups[1];
        if (percent) n += '%';
        out += number_in_han(n, unit, &flags);
        percent = false;
    } else if (!seps.empty()) {
        // 9.5.6, a section or a version: each group a number, 点 between them.
        for (size_t i = 0; i < groups.size(); ++i) {
            // 1-2-3 ends here too, as its first group lacks a year's four digits: 一点二点三.
            if (i > 0) add(&out, &flags, "点", false);
            whole(groups[i], 0);
        }
    } else if (groups[0].size() >= 7 && groups[0][0] == '1' && groups[0].size() == 11) {
        // A mobile number: digit by digit, 1 as 幺.
        for (char d : groups[0]) add(&out, &flags, d == '1' ? "幺" : kDigits[d - '0'], true);
    } else {
        // The percent goes back on so that 百分之 lands after 负: -5% is 负百分之五. Clearing `percent`
        // then keeps it from being added twice.
        out += number_in_han(std::string(groups[0]) + (percent ? "%" : ""), unit, &flags);
        percent = false;
    }
    if (percent) {
        // Reached by readings that have not said the percent, such as 3/4%. Inserting at `head`
        // keeps it behind 负, and the flags gain as many entries at the same offset.
        out.insert(head, "百分之");
        flags.insert(flags.begin() + static_cast<long>(head), std::string_view("百分之").size(),
                     false);
    }
    if (kCountingUnits.find(next) != std::u32string_view::npos) flags.assign(out.size(), true);
    flags.resize(out.size(), false);
    counting->insert(counting->end(), flags.begin(), flags.end());
    return out;
}

}  // namespace clipsay
