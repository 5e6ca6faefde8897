// UTF-8 one character at a time, and what a Han character is: the one reader and the one
// definition of the front ends, clipsay and the lexicon compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace clipsay {

/// The character of `s` at `*at` (moved past it); a byte that does not begin well-formed
/// UTF-8 is taken alone, as the Latin-1 character of its value.
inline char32_t utf8_next(std::string_view s, size_t* at) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b = byte(*at);
    size_t n = b < 0x80             ? 0
               : (b & 0xE0) == 0xC0 ? 1
               : (b & 0xF0) == 0xE0 ? 2
               : (b & 0xF8) == 0xF0 ? 3
                                    : 4;
    if (n == 0 || n == 4 || *at + n >= s.size()) {
        ++*at;
        return b;
    }
    char32_t c = b & (0x3F >> n);
    for (size_t i = 1; i <= n; ++i) {
        uint8_t t = byte(*at + i);
        if ((t & 0xC0) != 0x80) {
            ++*at;
            return b;
        }
        c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++*at;
        return b;
    }
    *at += n + 1;
    return c;
}

inline void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// A Han character: the unified ideographs, their extensions (to H) and compatibility
/// forms, and 〇.
inline bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x323AF) || c == 0x3007;
}

}  // namespace clipsay
