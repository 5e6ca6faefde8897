#include "playlist.h"

#include <algorithm>
#include <charconv>

namespace clipsay {

std::vector<ClipLine> cut_clip(const std::string& name, uint32_t samples) {
    std::vector<ClipLine> lines;
    if (samples < 2) return lines;
    // In 64 bits: a window's end past the last sample of a clip near 2^32 samples must not wrap.
    const uint64_t last = samples - 1;
    uint64_t to = std::min<uint64_t>(kFirstBound + kMaxSpan, last);
    if (to <= kFirstBound) return lines;
    lines.push_back({name, 0, static_cast<uint32_t>(to)});
    while (to < last) {
        uint64_t from = to;
        to = std::min<uint64_t>(from + kMaxSpan, last);
        lines.push_back({name, static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
    }
    return lines;
}

std::vector<ClipLine> cut_span(const std::string& name, uint32_t samples, uint32_t first,
                               uint32_t last) {
    std::vector<ClipLine> lines;
    if (samples < 2) return lines;
    // In 64 bits, as cut_clip: a window's end near 2^32 must not wrap.
    uint64_t from = std::max<uint32_t>(first, 1);
    const uint64_t end = std::min<uint64_t>(uint64_t{last} + 1, samples - 1);
    while (from < end) {
        uint64_t to = std::min<uint64_t>(from + kMaxSpan, end);
        lines.push_back({name, static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
        from = to;
    }
    return lines;
}

std::string line_text(const ClipLine& line) {
    std::string out;
    append_line(out, line);
    return out;
}

void append_line(std::string& out, const ClipLine& line) {
    char numbers[32];
    char* end = std::to_chars(numbers, numbers + 10, line.from).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 10, line.to).ptr;
    out.append(line.name).append(1, ' ').append(numbers, end).append("\r\n", 2);
}

std::string directory_line_error(std::string_view dir) {
    // The players read the line into 256 bytes; a dot would make every clip path's kind
    // something other than YIN.
    if (dir.empty()) return "is empty";
    if (dir.size() > 255) return "longer than 255 characters";
    for (unsigned char c : dir) {
        if (c < ' ' || c == 0x7F) return "holds a control character";
        if (c == '.') return "holds a dot";
    }
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        return "ends with a path separator";
    return {};
}

}  // namespace clipsay
