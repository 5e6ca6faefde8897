// Numbers written in digits, read as Han numerals as a person reads them. The stage between
// script runs and segmentation: its Han text is segmented and read like any other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clipsay {

inline bool is_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}
inline char ascii_digit(char32_t c) {
    return static_cast<char>(c >= 0xFF10 ? c - 0xFF10 + '0' : c);
}
/// A blank between a number and its unit, which doesn't change how it is read.
inline bool is_blank(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}
inline bool is_minus(char32_t c) {
    return c == '-' || c == 0x2212 || c == 0xFF0D;
}

/// Moves `*at` past the number written at it in `text` (digits, the marks between digit
/// groups, a percent sign), appending it to `out` in ASCII ("10:30", "2026-01-05", "50%").
void scan_number(std::string_view text, size_t* at, std::string* out);

/// A number of Arabic digits (ASCII, with an optional decimal point and percent sign) in Han
/// numerals as it is read: 123 一百二十三, 10005 一万零五, 3.14 三点一四, 50% 百分之五十; digit by
/// digit (二零二六) when it is a year (`next`, the character after it, is 年) or starts with 0;
/// 2 before a measure word is 两. `counting` gets a flag for each byte of the result: whether
/// its character is said one by one (an 一 there keeps its tone).
std::string number_in_han(std::string_view number, char32_t next, std::vector<bool>* counting);

/// A number as written ("123", "3.6", "-5", "5-10", "10:30", "2026-01-05", "9.5.6",
/// "50%", digits and ASCII marks) in Han numerals as it is read, given the characters
/// before and after it (blanks aside): 第2次 第二次, -5度 零下五度, 5-10 五到十, 10:30
/// 十点三十分, 2026-01-05 二零二六年一月五日, 9.5.6 九点五点六, an 11-digit mobile number
/// digit by digit. `counting` as number_in_han's; before 月日号点时分秒年 all of it counting.
std::string written_number_in_han(std::string_view written, char32_t before, char32_t next,
                                  std::vector<bool>* counting);

}  // namespace clipsay
