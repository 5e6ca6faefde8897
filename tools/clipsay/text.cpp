#include "text.h"

#include <algorithm>
#include <cstdint>

#include "frontend/utf8.h"

namespace clipsay {
namespace {

bool separates(char32_t c) {
    if (c < 0x80) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return !alnum;
    }
    return c <= 0xBF                        // Latin-1 controls, no-break space, signs
           || c == 0xD7 || c == 0xF7        // multiplication and division signs
           || (c >= 0x2000 && c <= 0x206F)  // general punctuation: dashes, quotes, spaces
           || (c >= 0x2E00 && c <= 0x2E7F)  // supplemental punctuation
           || (c >= 0x3000 && c <= 0x303F)  // CJK punctuation and the ideographic space
           || (c >= 0xFF01 && c <= 0xFF0F)  // full-width punctuation
           || c == 0xFEFF;                  // a byte order mark
}

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs a capital with the small letter after it, but for a stretch
        // where the capital is odd.
        bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x178) return 0xFF;
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (odd_capitals ? (c & 1) : !(c & 1)) return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// A byte that separates words wherever it stands: an ASCII one that is no letter or digit
// (it is never part of another character, in UTF-8 or Latin-1).
bool separator_byte(char b) {
    auto c = static_cast<unsigned char>(b);
    return c < 0x80 && separates(c);
}

bool ascii_alnum(char b) {
    auto c = static_cast<unsigned char>(b);
    return c < 0x80 && !separates(c);
}

bool continuation(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// Where a piece of `p`, too long a line, ends when `next` is the byte after it: after its last
// ASCII separator, else after its last other punctuation or blank (Chinese text has only
// full-width ones), else between any two characters that are not both of one ASCII word; 0
// when `p` is all one ASCII word.
size_t cut_point(const std::string& p, char next) {
    if (separator_byte(next)) return p.size();
    for (size_t cut = p.size(); cut > 0; --cut)
        if (separator_byte(p[cut - 1])) return cut;
    for (size_t end = p.size(); end > 0;) {
        size_t at = end - 1;
        while (at > 0 && continuation(p[at])) --at;
        size_t after = at;
        char32_t c = utf8_next(p, &after);
        if (after == end && c >= 0x80 && separates(c)) return end;
        end = at;
    }
    for (size_t cut = p.size(); cut > 0; --cut) {
        char at = cut < p.size() ? p[cut] : next;
        bool ascii_before = static_cast<unsigned char>(p[cut - 1]) < 0x80;
        if ((!continuation(at) || ascii_before) && !(ascii_alnum(at) && ascii_alnum(p[cut - 1])))
            return cut;
    }
    // Bytes that are no UTF-8 (only a caller that did not decode has them) are cut anywhere.
    return std::all_of(p.begin(), p.end(), ascii_alnum) ? 0 : p.size();
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (size_t at = 0; at < text.size();) {
        char32_t c = utf8_next(text, &at);
        if (separates(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            utf8_append(word, c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string fold_case(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) utf8_append(out, lower(utf8_next(s, &at)));
    return out;
}

Lexicon parse_lexicon(std::string_view text, tools::Errors* errors) {
    Lexicon lexicon;
    size_t line_no = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_no;
        std::vector<std::string> fields;
        for (size_t at = 0; at < line.size();) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
                ++at;
            if (at == line.size() || line[at] == '#') break;
            size_t stop = at;
            while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t' &&
                   line[stop] != '\r')
                ++stop;
            fields.emplace_back(line.substr(at, stop - at));
            at = stop;
        }
        if (fields.empty()) continue;
        auto where = "line " + std::to_string(line_no) + ": ";
        std::vector<std::string> pieces = split_words(fields[0]);
        if (pieces.size() != 1) {
            if (errors) errors->push_back(where + "\"" + fields[0] + "\" is not one word");
            continue;
        }
        if (fields.size() < 2) {
            if (errors) errors->push_back(where + "\"" + fields[0] + "\" has no clip");
            continue;
        }
        lexicon[fold_case(pieces[0])] = std::vector<std::string>(fields.begin() + 1, fields.end());
    }
    return lexicon;
}

void LineCutter::feed(std::string_view bytes, std::vector<std::string>* out) {
    for (;;) {
        if (dropping_) {
            size_t k = 0;
            while (k < bytes.size() && ascii_alnum(bytes[k])) ++k;
            bytes.remove_prefix(k);
            if (bytes.empty()) return;
            dropping_ = false;
        }
        size_t nl = bytes.find('\n');
        size_t take = nl == std::string_view::npos ? bytes.size() : nl;
        size_t room = max_ - pending_.size();
        if (take <= room) {
            pending_.append(bytes.substr(0, take));
            if (nl == std::string_view::npos) return;
            out->push_back(std::move(pending_));
            pending_.clear();
            bytes.remove_prefix(nl + 1);
            continue;
        }
        // Only the last word can still be growing: the piece ends before it.
        pending_.append(bytes.substr(0, room));
        bytes.remove_prefix(room);
        size_t cut = cut_point(pending_, bytes[0]);
        if (cut == 0) {
            ++dropped_;
            pending_.clear();
            dropping_ = true;
            continue;
        }
        out->push_back(pending_.substr(0, cut));
        pending_.erase(0, cut);
    }
}

}  // namespace clipsay
