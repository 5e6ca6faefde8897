// sd_clipvoice's protocol, by the first byte:
//   0  SSML text: parsed without fault; every piece but the last has its mark
//   1  what the server sends: commands read from it in pieces (sizes from the input) are
//      the same as read whole
//   2  samples: their audio packet holds no line feed inside, and its payload unescapes
//      to the samples' bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sd_clipvoice/protocol.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::vector<sdmod::CommandReader::Event> read(std::string_view in, size_t piece) {
    sdmod::CommandReader r;
    std::vector<sdmod::CommandReader::Event> out;
    for (size_t at = 0; at < in.size(); at += piece) {
        r.feed(in.substr(at, piece));
        while (auto e = r.next()) out.push_back(*e);
    }
    return out;
}

bool same(const std::vector<sdmod::CommandReader::Event>& a,
          const std::vector<sdmod::CommandReader::Event>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].started != b[i].started || !(a[i].command == b[i].command)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto pieces = sdmod::parse_ssml(in);
            check(!pieces.empty(), "no piece");
            // A piece ends at a mark or where the language changes, nowhere else.
            for (size_t i = 0; i + 1 < pieces.size(); ++i)
                check(pieces[i].mark.has_value() || pieces[i].lang != pieces[i + 1].lang,
                      "a piece before another ends at neither a mark nor a language");
            break;
        }
        case 1: {
            size_t piece = in.empty() ? 1 : 1 + static_cast<uint8_t>(in[0]) % 16;
            check(same(read(in, in.size() + 1), read(in, piece)),
                  "read in pieces differs from whole");
            break;
        }
        default: {
            std::vector<int16_t> s(in.size() / 2);
            if (!s.empty()) std::memcpy(s.data(), in.data(), s.size() * 2);
            std::string p = sdmod::audio_packet(s.data(), s.size(), 44100);
            size_t start = p.find("705-AUDIO");
            check(start != std::string::npos, "no AUDIO line");
            start += 10;
            size_t end = p.size() - std::string_view("\n705 AUDIO\n").size();
            std::string_view payload = std::string_view(p).substr(start, end - start);
            check(payload.find('\n') == std::string_view::npos, "a line feed in the audio");
            check(sdmod::unescape(payload) == std::string(in.data(), s.size() * 2),
                  "the audio does not unescape to its samples");
        }
    }
    return 0;
}
