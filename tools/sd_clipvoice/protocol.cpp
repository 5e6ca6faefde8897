/*
 * Translates between the server's byte stream and the module's own structures. Incoming bytes go
 * through CommandReader, which feed() fills and next() empties, one event at a time, until it
 * returns nothing. The body of a spoken message then goes to parse_ssml, which cuts it into pieces
 * by mark and language, and settings bodies go to settings(). In the other direction audio_packet
 * and mark_event build the events sent back. Apart from the reader, which keeps a partial line and
 * an open command between calls, nothing here holds state.
 */
#include "protocol.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdmod {
namespace {

// Expects a valid code point; decode_entities checks the range and the surrogates before it calls.
// 0xE9 takes the second branch and gives C3 A9, 0x4E2D the third and gives E4 B8 AD.
void append_utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The value of attribute `name` in the inside of a tag, decoded; nullopt when it has none.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        // The name must follow a blank, so that "name" is not found inside a longer attribute such
        // as "filename". A failed candidate sends the search on from just behind it.
        bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
        size_t i = at + name.size();
        at = i;
        if (!starts) continue;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        // The value ends at the same kind of quote that opened it, so it may contain the other
        // kind. A quote that never closes means no value.
        size_t end = tag.find(tag[i], i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return decode_entities(tag.substr(i + 1, end - i - 1));
    }
    return std::nullopt;
}

bool is_mark_tag(std::string_view inside) {
    // The character after "mark" is checked so that a longer element name, say "marker", is not
    // taken for it.
    if (inside.substr(0, 4) != "mark") return false;
    return inside.size() == 4 || inside[4] == ' ' || inside[4] == '\t' || inside[4] == '\n' ||
           inside[4] == '/';
}

}  // namespace

std::string decode_entities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // An ampersand with no semicolon within 12 bytes is plain text. The limit leaves room for
        // the longest useful reference, "&#x10FFFF;", with some leading zeros.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        static const struct {
            const char* name;
            char c;
        } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& n : kNamed)
            if (name == n.name) {
                out += n.c;
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t v = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
                // The range is tested before each multiplication, so v stays far below 32 bits
                // however many digits come.
                if (d < 0 || v > 0x10FFFF) {
                    ok = false;
                    break;
                }
                v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            }
            // Zero, surrogates and values past 0x10FFFF are no characters; such a reference stays
            // in the text as it was written. "&#65;" runs v through 6 to 65 and gives "A".
            if (ok && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                append_utf8(&out, v);
                done = true;
            }
        }
        if (done) {
            // Goes on behind the semicolon, so what was decoded is not decoded again: "&amp;lt;"
            // ends as "&lt;".
            i = semi;
        } else {
            // Only the ampersand is copied here; the rest of the unknown entity follows as
            // ordinary characters.
            out += s[i];
        }
    }
    return out;
}

// For example, `<speak>Hi <mark name="a"/>you</speak>` gives " Hi " with the mark a, then "you "
// with none; the outer blanks stand for the speak tags. A mark itself adds no blank.
std::vector<Piece> parse_ssml(std::string_view ssml) {
    std::vector<Piece> pieces;
    std::string text;  // raw, entities still in
    // The open elements' names and languages.
    std::vector<std::pair<std::string, std::string>> open{{"", ""}};
    // Ends the current stretch in the language of the innermost open element. Entities are decoded
    // here, once, over the whole stretch.
    auto cut = [&](std::optional<std::string> mark) {
        pieces.push_back({decode_entities(text), std::move(mark), open.back().second});
        text.clear();
    };
    // Must run before `open` changes: the text gathered so far belongs to the old language, and
    // cut() reads that from open.back(). With no text gathered there is nothing to cut.
    auto enter = [&](std::string lang) {
        if (lang != open.back().second && !text.empty()) cut(std::nullopt);
        return lang;
    };
    for (size_t i = 0; i < ssml.size();) {
        if (ssml[i] != '<') {
            text += ssml[i++];
            continue;
        }
        if (ssml.substr(i, 4) == "<!--") {
            size_t end = ssml.find("-->", i + 4);
            // A comment or CDATA section that is never closed takes the rest of the message.
            i = end == std::string_view::npos ? ssml.size() : end + 3;
            continue;
        }
        if (ssml.substr(i, 9) == "<![CDATA[") {
            size_t end = ssml.find("]]>", i + 9);
            std::string_view inside =
                ssml.substr(i + 9, (end == std::string_view::npos ? ssml.size() : end) - i - 9);
            // Kept as it is: an ampersand in it is no entity.
            for (char c : inside) text += c == '&' ? std::string("&amp;") : std::string(1, c);
            i = end == std::string_view::npos ? ssml.size() : end + 3;
            continue;
        }
        // A tag ends at the first '>' outside quotes.
        size_t j = i + 1;
        // A '>' inside an attribute value doesn't end the tag, hence the track of the open quote.
        char quote = 0;
        for (; j < ssml.size(); ++j) {
            if (quote) {
                if (ssml[j] == quote) quote = 0;
            } else if (ssml[j] == '"' || ssml[j] == '\'') {
                quote = ssml[j];
            } else if (ssml[j] == '>') {
                break;
            }
        }
        std::string_view inside = ssml.substr(i + 1, j - i - 1);
        i = j < ssml.size() ? j + 1 : ssml.size();
        // A mark with a name cuts even when no text precedes it, so two marks in a row give an
        // empty piece between them. One without a name is treated like any other tag.
        if (is_mark_tag(inside)) {
            if (auto name = attribute(inside, "name")) {
                cut(std::move(name));
                continue;
            }
        }
        std::string_view name = inside.substr(0, inside.find_first_of(" \t\n/"));
        if (!inside.empty() && inside[0] == '/') {
            name = inside.substr(1, inside.find_first_of(" \t\n", 1) - 1);
            // Looks from the innermost element outwards for the one this tag closes. Elements left
            // open inside it are closed along with it, and an end tag that matches none changes
            // nothing.
            size_t at = open.size();
            while (at > 1 && open[at - 1].first != name) --at;
            if (at > 1) {
                // The language goes back to that of the element around the closed one; at least
                // the base entry is there, since `at` is 2 or more.
                std::string lang = open[at - 2].second;
                lang = enter(lang);
                open.resize(at - 1);
            }
        } else if (!inside.empty() && inside[0] != '?' && inside[0] != '!' &&
                   inside.back() != '/') {
            // An element without xml:lang inherits the language around it.
            std::string lang = enter(attribute(inside, "xml:lang").value_or(open.back().second));
            open.emplace_back(std::string(name), lang);
        }
        text += ' ';
    }
    // An empty message still gives one empty piece. Nothing is added when the text ended with a
    // mark.
    if (!text.empty() || pieces.empty()) cut(std::nullopt);
    return pieces;
}

bool takes_body(std::string_view line) {
    // The whole line must match, in upper case; a line such as "SPEAK now" would be read as a
    // command without a body.
    return line == "SPEAK" || line == "CHAR" || line == "KEY" || line == "SOUND_ICON" ||
           line == "SET" || line == "AUDIO" || line == "LOGLEVEL";
}

void CommandReader::feed(std::string_view bytes) {
    // What was taken goes once it is half the buffer: each byte is moved a bounded number of
    // times, however the lines come.
    if (taken_ > 0 && taken_ >= buffer_.size() / 2) {
        buffer_.erase(0, taken_);
        // Both positions count from the buffer's start and move together. taken_ never passes
        // searched_, so the subtraction can't wrap.
        searched_ -= taken_;
        taken_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<CommandReader::Event> CommandReader::next() {
    for (;;) {
        // From where the last search stopped: a long line is searched once, not at every feed.
        size_t nl = buffer_.find('\n', searched_);
        if (nl == std::string::npos) {
            searched_ = buffer_.size();
            return std::nullopt;
        }
        std::string line = buffer_.substr(taken_, nl - taken_);
        // Both move past the line feed: the next line begins there and nothing behind it has been
        // searched.
        taken_ = searched_ = nl + 1;
        // Within a body each line is data, even one that reads like a command, until the line with
        // the single dot. The open command survives between feeds.
        if (open_) {
            if (line == ".") {
                Event e;
                e.command = std::move(*open_);
                // Moving out of the optional leaves it engaged, so it has to be reset, or the next
                // line would be taken for more body.
                open_.reset();
                return e;
            }
            // "..end" in the stream is the body line ".end"; the dot was doubled so that a body
            // line "." can't look like the end.
            if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
            open_->body.push_back(std::move(line));
            continue;
        }
        // A body command yields two events: this one with the name alone, and the whole command
        // once its dot arrives.
        if (takes_body(line)) {
            open_ = Command{line, {}};
            Event e;
            e.started = true;
            e.command.name = line;
            return e;
        }
        Event e;
        e.command.name = std::move(line);
        return e;
    }
}

std::map<std::string, std::string> settings(const std::vector<std::string>& body) {
    std::map<std::string, std::string> out;
    for (const auto& l : body) {
        // Only the first '=' divides, so a value may hold more of them. Lines without one are
        // skipped, and of a repeated name the last value counts.
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        out[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return out;
}

namespace {

// The first byte from `b` on that the protocol escapes (a line feed or the escape byte), or
// `end`. In sound the runs between them are long: sixteen bytes are looked at together.
const char* next_escaped(const char* b, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(0x0A), esc = _mm_set1_epi8(0x7D);
    // Loads whole blocks only, so no byte past `end` is read. The loop below finishes the tail, or
    // does all the work where there is no SSE2.
    for (; end - b >= 16; b += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, esc)));
        // Bit k of the mask stands for byte k, so the lowest set bit is the first match. ctz is
        // undefined for zero, which the test rules out.
        if (m) return b + __builtin_ctz(static_cast<unsigned>(m));
    }
#endif
    for (; b < end; ++b)
        if (*b == 0x0A || *b == 0x7D) return b;
    return end;
}

}  // namespace

std::string audio_packet(std::string_view le16, int rate) {
    // An odd last byte is no sample and is left out.
    const size_t n = le16.size() / 2;
    const char* b = le16.data();
    const char* const end = b + n * 2;
    std::string p;
    // Room for the header lines and one byte in 32 escaped, more than sound has; grown only
    // past it.
    p.reserve(128 + n * 2 + n / 16);
    p += "705-bits=16\n705-num_channels=1\n705-sample_rate=";
    p += std::to_string(rate);
    p += "\n705-num_samples=";
    p += std::to_string(n);
    p += "\n705-big_endian=0\n705-AUDIO";
    // The NUL that divides the header from the sound is added as a char, since appending a string
    // literal would stop at it.
    p += '\0';
    while (b < end) {
        const char* q = next_escaped(b, end);
        p.append(b, static_cast<size_t>(q - b));
        if (q == end) break;
        // 0x0A goes out as 7D 2A and 0x7D as 7D 5D, so no raw line feed is left in the sound and
        // the next one really ends the packet.
        p += static_cast<char>(0x7D);
        p += static_cast<char>(*q ^ 0x20);
        b = q + 1;
    }
    p += "\n705 AUDIO\n";
    return p;
}

std::string audio_packet(const int16_t* samples, size_t n, int rate) {
    // On a little-endian machine the samples already lie in memory in the wanted order and are
    // viewed without a copy; elsewhere they are written out low byte first, so -2 becomes FE FF.
    if constexpr (std::endian::native == std::endian::little)
        return audio_packet(std::string_view(reinterpret_cast<const char*>(samples), n * 2), rate);
    std::string le(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        auto u = static_cast<uint16_t>(samples[i]);
        le[2 * i] = static_cast<char>(u & 0xFF);
        le[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return audio_packet(le, rate);
}

std::string unescape(std::string_view escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        // An escape byte at the very end has nothing to apply to and is kept as it is.
        if (escaped[i] == 0x7D && i + 1 < escaped.size())
            out += static_cast<char>(escaped[++i] ^ 0x20);
        else
            out += escaped[i];
    }
    return out;
}

std::string mark_event(std::string_view name) {
    std::string n(name);
    // A line feed in a name would end the event early.
    for (char& c : n)
        if (c == '\n' || c == '\r') c = ' ';
    return "700-" + n + "\n700 INDEX MARK\n";
}

}  // namespace sdmod
