/*
 * Turns 8-bit samples into a drawing, as SVG text or PNG bytes, and turns a play-list into the
 * labels the SVG can carry. Both drawings reduce the samples to one lowest and highest value per
 * pixel column and map values to rows with the same function, so their waves agree. The PNG is
 * assembled by hand: greyscale rows go into an uncompressed zlib stream, and that goes into a
 * chunk with its own checksum. Labels hold fractions of the whole length and become pixels only
 * when they are drawn.
 */
#include "plot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace yinclip {
namespace {

// These are sample values, not rows: `hi` ends up nearer the top of the picture, because rows
// count downwards.
struct Column {
    uint8_t lo, hi;
};

/// The lowest and highest sample under each of `width` columns.
std::vector<Column> columns(const std::vector<uint8_t>& samples, int width) {
    std::vector<Column> cols;
    // There is nothing to take a minimum of in an empty clip, so it gives no columns and the
    // callers draw no wave.
    if (samples.empty()) return cols;
    cols.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Neighbouring ranges meet without gaps: with 1600 samples and 800 columns, column 1
        // covers samples 2 and 3, and stepping `a` back adds sample 1. Even in the last column `a`
        // is below samples.size(), so raising `b` to a + 1 stays within the samples.
        size_t a = samples.size() * static_cast<size_t>(x) / static_cast<size_t>(width);
        size_t b = samples.size() * static_cast<size_t>(x + 1) / static_cast<size_t>(width);
        b = std::max(b, a + 1);  // fewer samples than columns: each spans several columns
        if (a > 0) --a;          // join up with the column before
        auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(a),
                                            samples.begin() + static_cast<long>(b));
        cols[static_cast<size_t>(x)] = {*lo, *hi};
    }
    return cols;
}

/// The row of a sample value: 0xFF at the top, 0x00 at the bottom.
int row_of(uint8_t v, int height) {
    // At height 200, 0xFF gives row 0, 0x80 gives 127 * 199 / 255 = 99 and 0x00 gives row 199, so
    // no value falls outside the picture.
    return (255 - v) * (height - 1) / 255;
}

// The CRC-32 that PNG chunks carry, taken over `bytes` from index `from` to the end. The table is
// built on the first call and reused afterwards.
uint32_t crc32(const std::string& bytes, size_t from) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
    put_be32(png, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is noted after
    // the length has been written.
    size_t start = png.size();
    png += type;
    png += data;
    put_be32(png, crc32(png, start));
}

/// A zlib stream of stored (uncompressed) deflate blocks: no compressor needed.
std::string zlib_stored(const std::string& raw) {
    constexpr size_t kMaxBlock = 65535;
    std::string z = "\x78\x01";
    size_t pos = 0;
    // The body runs at least once, so empty input still gets a final block. Stored blocks have a
    // 16-bit length, which sets the limit: the 200 * 801 = 160200 bytes of a picture go out as
    // 65535, 65535 and 29130, and only the last block has its final flag set.
    do {
        size_t n = std::min(kMaxBlock, raw.size() - pos);
        bool last = pos + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        // The format wants the length again with its bits inverted, low byte first like the length
        // itself.
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes closes the stream. Unlike the block lengths it is stored
    // high byte first.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);
    return z;
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

}  // namespace

// Works in two passes: the first checks the lines and sums their samples, the second turns running
// positions into fractions, which needs the finished total. One bad line discards the whole
// result, and `errors` must point to a list to receive it.
std::vector<Label> playlist_labels(std::string_view playlist, tools::Errors* errors) {
    struct Line {
        std::string name;
        uint64_t samples;
    };
    std::vector<Line> lines;
    uint64_t total = 0;
    bool directory = true;
    size_t number = 0;
    while (!playlist.empty()) {
        size_t nl = playlist.find('\n');
        std::string_view line = playlist.substr(0, nl);
        playlist.remove_prefix(nl == std::string_view::npos ? playlist.size() : nl + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (directory) {
            directory = false;
            continue;
        }
        if (line.empty()) continue;
        std::string_view f[3];
        size_t n = 0;
        // Counting goes on to a fourth field, which is not stored, so that a line with too many
        // fields is told apart from one with exactly three.
        for (size_t at = 0; at < line.size() && n < 4;) {
            while (at < line.size() && line[at] == ' ') ++at;
            if (at == line.size()) break;
            size_t end = std::min(line.find(' ', at), line.size());
            if (n < 3) f[n] = line.substr(at, end - at);
            ++n;
            at = end;
        }
        uint32_t from = 0, to = 0;
        bool ok = n == 3 &&
                  std::from_chars(f[1].data(), f[1].data() + f[1].size(), from).ec == std::errc() &&
                  std::from_chars(f[2].data(), f[2].data() + f[2].size(), to).ec == std::errc();
        // Replaced before the order check, so "ma 0 1045" counts 1000 samples while "ma 0 30" is
        // rejected. The check also keeps the unsigned subtraction below from wrapping.
        if (ok && from == 0) from = 45;
        if (!ok || to < from) {
            errors->push_back("line " + std::to_string(number) + " is not \"name from to\"");
            return {};
        }
        lines.push_back({std::string(f[0]), to - from});
        total += to - from;
    }
    std::vector<Label> labels;
    // A list whose lines are all of zero length would otherwise divide by zero.
    if (total == 0) return labels;
    uint64_t at = 0;
    std::string previous;
    for (const Line& l : lines) {
        std::string folded = l.name;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Pauses move the position too, which is what leaves the gaps. Lines of 1000 and 500
        // samples for one clip, then a pause of 500, give one label from 0 to 0.75.
        const double begin = static_cast<double>(at) / static_cast<double>(total);
        at += l.samples;
        const double end = static_cast<double>(at) / static_cast<double>(total);
        // A clip longer than a line can speak is several lines in a row: one label.
        if (folded != "pause" && folded == previous && !labels.empty())
            labels.back().end = end;
        else if (folded != "pause")
            labels.push_back({begin, end, l.name});
        // Set for pauses as well, so the same clip spoken again after a pause starts a new label.
        previous = folded;
    }
    return labels;
}

std::string waveform_svg(const std::vector<uint8_t>& samples, uint32_t rate,
                         const std::vector<Label>& labels) {
    const int w = kPlotWidth, wave_h = kPlotHeight;
    const int h = labels.empty() ? wave_h : wave_h + kLabelRows;
    std::string svg;
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">\n",
                  w, h, w, h);
    svg += buf;
    std::snprintf(buf, sizeof buf, "<title>%zu samples at %u Hz</title>\n", samples.size(), rate);
    svg += buf;
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"0\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#ccc\"/>\n",
                  row_of(0x80, wave_h), w, row_of(0x80, wave_h));
    svg += buf;
    // Each label: a mark where it starts, across the wave, and its text under its stretch.
    for (const Label& l : labels) {
        const double x0 = l.begin * w, x1 = l.end * w;
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%.1f\" y1=\"0\" x2=\"%.1f\" y2=\"%d\" stroke=\"#e0a040\"/>\n", x0,
                      x0, wave_h);
        svg += buf;
        std::snprintf(buf, sizeof buf,
                      "<text x=\"%.1f\" y=\"%d\" font-family=\"sans-serif\" font-size=\"11\" "
                      "text-anchor=\"middle\">",
                      (x0 + x1) / 2, wave_h + 15);
        svg += buf;
        // The text may be of any length, so it is appended directly and not formatted through
        // `buf`.
        svg += xml_escaped(l.text) + "</text>\n";
    }
    // One vertical stroke per column from its lowest to its highest sample.
    svg += "<path fill=\"none\" stroke=\"#1f4e9c\" d=\"";
    std::vector<Column> cols = columns(samples, w);
    for (size_t x = 0; x < cols.size(); ++x) {
        // The stroke ends one below the lowest row, so a column whose samples are all equal is
        // still one pixel high. The .5 centres the stroke on its pixel column.
        int top = row_of(cols[x].hi, wave_h), bottom = row_of(cols[x].lo, wave_h);
        std::snprintf(buf, sizeof buf, "M%zu.5 %dV%d", x, top, bottom + 1);
        svg += buf;
    }
    svg += "\"/>\n</svg>\n";
    return svg;
}

std::string waveform_png(const std::vector<uint8_t>& samples) {
    const int w = kPlotWidth, h = kPlotHeight;
    // 8-bit greyscale rows, each led by filter type 0.
    std::string raw(static_cast<size_t>(h) * (w + 1), static_cast<char>(0xFF));
    for (int y = 0; y < h; ++y) raw[static_cast<size_t>(y) * (w + 1)] = 0;
    auto set = [&](int x, int y, uint8_t v) {
        // The extra 1 steps over the filter byte that leads each row.
        raw[static_cast<size_t>(y) * (w + 1) + 1 + static_cast<size_t>(x)] = static_cast<char>(v);
    };
    // The middle line is drawn first, so the wave covers it where they meet.
    for (int x = 0; x < w; ++x) set(x, row_of(0x80, h), 0xCC);
    std::vector<Column> cols = columns(samples, w);
    for (size_t x = 0; x < cols.size(); ++x)
        for (int y = row_of(cols[x].hi, h); y <= row_of(cols[x].lo, h); ++y)
            set(static_cast<int>(x), y, 0x20);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    // The length is given explicitly because the string holds zero bytes and would otherwise end
    // after the first byte.
    ihdr += std::string("\x08\x00\x00\x00\x00",
                        5);  // depth 8, greyscale, deflate, no filter, no interlace
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace yinclip
