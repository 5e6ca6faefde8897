// clipsay's Chinese text front: bytes of any encoding decoded, and Han text read into
// syllables. The first byte picks what the rest is:
//   0  UTF-8 text, 1 GBK text: decoded in pieces (sizes from the input), it is well-formed
//      UTF-8 and the same text, with the same problems, as decoded in one piece
//   2  text for the Mandarin front end over a small lexicon (the decoded bytes), 3 for the
//      Cantonese one: every syllable is a clip name (small letters and a tone digit), and
//      every problem names one character
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clipsay/decode.h"
#include "frontend/chinese.h"
#include "frontend/wordlist.h"
#include "fuzz_support.h"

namespace {

bool well_formed(std::string_view s) {
    tools::Errors errors;
    auto d = clipsay::Decoder::open("UTF-8", &errors);
    std::vector<std::string> problems;
    return d->feed(s, true, &problems) == s && problems.empty();
}

void decode(const char* encoding, std::string_view in) {
    tools::Errors errors;
    auto whole = clipsay::Decoder::open(encoding, &errors);
    auto pieces = clipsay::Decoder::open(encoding, &errors);
    fuzz::check(whole && pieces, "the decoder can't be had");
    std::vector<std::string> p1, p2;
    std::string one = whole->feed(in, true, &p1);
    std::string many;
    for (size_t at = 0, step = 1; at < in.size(); at += step) {
        step = 1 + static_cast<unsigned char>(in[at]) % 7;
        std::string_view piece = in.substr(at, step);
        many += pieces->feed(piece, at + piece.size() >= in.size(), &p2);
    }
    fuzz::check(well_formed(one), "decoded text that is not UTF-8");
    fuzz::check(one == many, "pieces decoded otherwise than the whole");
    fuzz::check(p1 == p2, "pieces with other problems than the whole");
}

const clipsay::WordList& words(const char* language) {
    static const std::string entries =
        "一\tyi1\n一下\tyi2 xia4\n不\tbu4\n不是\tbu2 shi4\n二\ter4\n五\twu3\n你\tni3\n你好\tni3 "
        "hao3\n"
        "十\tshi2\n百\tbai3\n千\tqian1\n万\twan4\n零\tling2\n两\tliang3\n个\tge4\n点\tdian3\n"
        "分\tfen1\n之\tzhi1\n年\tnian2\n好\thao3\n我\two3\n第\tdi4\n";
    static std::string error;
    static const clipsay::WordList cmn =
        *clipsay::WordList::from_text("#clipvoice-lexicon 1 cmn\n" + entries, &error);
    static const clipsay::WordList yue =
        *clipsay::WordList::from_text("#clipvoice-lexicon 1 yue\n" + entries, &error);
    return std::string_view(language) == "cmn" ? cmn : yue;
}

void read(bool mandarin, std::string_view in) {
    tools::Errors errors;
    std::string text = clipsay::Decoder::open("UTF-8", &errors)->feed(in, true, &errors);
    clipsay::ChineseFrontEnd fe(words(mandarin ? "cmn" : "yue"),
                                mandarin ? clipsay::ChineseFrontEnd::Dialect::kMandarin
                                         : clipsay::ChineseFrontEnd::Dialect::kCantonese);
    std::vector<clipsay::Token> tokens;
    std::vector<std::string> problems;
    fe.read(text, &tokens, &problems);
    for (const auto& t : tokens) {
        if (t.kind != clipsay::Token::kSyllable) {
            fuzz::check(t.text.empty(), "a pause with text");
            continue;
        }
        fuzz::check(t.text.size() >= 2 && t.text.back() >= '1' && t.text.back() <= '6',
                    "a syllable without a tone");
        std::string base = t.text.substr(0, t.text.size() - 1);
        fuzz::check(base.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
                    "a syllable that is not a clip name");
    }
    for (const auto& p : problems) {
        fuzz::check(p.rfind("no reading for \"", 0) == 0 && p.back() == '"', "another problem");
        std::string_view ch(p);
        ch.remove_prefix(16);
        ch.remove_suffix(1);
        fuzz::check(!ch.empty() && ch.size() <= 4 && well_formed(ch), "not one character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 3) {
        case 0:
            decode("UTF-8", in);
            break;
        case 1:
            decode("GBK", in);
            break;
        case 2:
            read(true, in);
            break;
        case 3:
            read(false, in);
            break;
    }
    return 0;
}
