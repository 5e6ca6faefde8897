// The one table of what punctuation, blanks and symbols mean to the front ends.
#pragma once

namespace clipsay {

enum class Mark {
    kNone,        ///< a letter, a digit, a Han character: something said
    kSilent,      ///< a blank, a quote, a bracket, a symbol: parts words, not the phrase
    kShortPause,  ///< a comma's
    kLongPause,   ///< a full stop's or a line end's
};

inline Mark mark_of(char32_t c) {
    switch (c) {
        case U'，':
        case U'、':
        case U'；':
        case U'：':
        case ',':
        case ';':
        case ':':
        case U'﹐':
        case U'﹑':
        case U'﹔':
        case U'﹕':
            return Mark::kShortPause;
        case U'。':
        case U'！':
        case U'？':
        case '.':
        case '!':
        case '?':
        case '\n':
        case U'．':
        case U'｡':
        case U'﹒':
        case U'﹖':
        case U'﹗':
        case U'…':
            return Mark::kLongPause;
        default:
            break;
    }
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                   ? Mark::kNone
                   : Mark::kSilent;
    bool silent = c <= 0xBF || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) ||
                  (c >= 0x2100 && c <= 0x214F) || (c >= 0x2E00 && c <= 0x2E7F) ||
                  (c >= 0x3000 && c <= 0x303F && c != 0x3007) || (c >= 0xFE30 && c <= 0xFE6F) ||
                  (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
                  (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) ||
                  (c >= 0xFFE0 && c <= 0xFFEE) || c == 0xFEFF;
    return silent ? Mark::kSilent : Mark::kNone;
}

}  // namespace clipsay
