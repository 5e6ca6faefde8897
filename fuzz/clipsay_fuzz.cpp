// clipsay's outside input: text, lines of standard input, the lexicon and a store's clip. The
// first byte picks what the rest is:
//   0  text: its words are whole UTF-8 words of no separator, folded once for good, and say
//      the same words when joined again
//   1  standard input, fed in parts (sizes from the input) to a line cutter whose bound
//      (1 to 64 bytes) is the second byte: no piece above the bound, and the words of the
//      pieces are the input's but for the runs longer than the bound, each dropped once
//   2  a lexicon: every entry's word is one folded word, with clips that hold no blank
//   3  a clip YIN/fw.YIN of a store with a lexicon naming it: a word the store speaks is a
//      clip the players' probe takes, cut in windows of at most 5000 from its bound 0 to its
//      last sample
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clipsay/playlist.h"
#include "clipsay/store.h"
#include "clipsay/text.h"
#include "common/yin.h"
#include "fuzz_support.h"
#include "yinclip/clip.h"

namespace {

std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += w + " ";
    return s;
}

void text(std::string_view in) {
    std::vector<std::string> words = clipsay::split_words(in);
    for (const auto& w : words) {
        fuzz::check(!w.empty(), "an empty word");
        fuzz::check(clipsay::split_words(w) == std::vector<std::string>{w}, "a word that splits");
        std::string folded = clipsay::fold_case(w);
        fuzz::check(clipsay::fold_case(folded) == folded, "folding twice changes a word");
    }
    fuzz::check(clipsay::split_words(join(words)) == words, "joined words say other words");
}

void lines(std::string_view in) {
    if (in.empty()) return;
    const size_t max = 1 + static_cast<unsigned char>(in[0]) % 64;
    in.remove_prefix(1);
    // The reference: the bytes without the line ends, but for every run of ASCII letters and
    // digits longer than the bound, which is dropped; any other long run is cut, not lost.
    auto alnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::string kept;
    size_t too_long = 0;
    for (size_t at = 0; at < in.size();) {
        if (!alnum(in[at])) {
            if (in[at] != '\n') kept += in[at];
            ++at;
            continue;
        }
        size_t end = at;
        while (end < in.size() && alnum(in[end])) ++end;
        if (end - at > max)
            ++too_long;
        else
            kept.append(in.substr(at, end - at));
        at = end;
    }
    clipsay::LineCutter cutter(max);
    std::vector<std::string> out;
    for (size_t at = 0, step = 1; at < in.size(); at += step) {
        step = 1 + static_cast<unsigned char>(in[at]) % 97;
        cutter.feed(in.substr(at, step), &out);
    }
    std::string said;
    for (const auto& l : out) {
        fuzz::check(l.size() <= max, "a piece above the bound");
        fuzz::check(l.find('\n') == std::string::npos, "a piece with a line end");
        said += l;
    }
    fuzz::check(cutter.rest().size() <= max, "more kept than the bound");
    said += cutter.rest();
    fuzz::check(said == kept, "pieces that are not the text");
    fuzz::check(cutter.dropped_words() == too_long, "words dropped that were not too long");
}

void lexicon(std::string_view in) {
    std::vector<std::string> problems;
    clipsay::Lexicon lex = clipsay::parse_lexicon(in, &problems);
    for (const auto& [word, clips] : lex) {
        fuzz::check(clipsay::split_words(word) == std::vector<std::string>{word},
                    "an entry that is not one word");
        fuzz::check(clipsay::fold_case(word) == word, "an entry not folded");
        fuzz::check(!clips.empty(), "an entry without clips");
        for (const auto& c : clips) {
            fuzz::check(!c.empty() && c[0] != '#', "an empty or comment clip name");
            fuzz::check(c.find_first_of(" \t\r\n") == std::string::npos, "a clip with a blank");
        }
    }
}

void store(std::string_view in) {
    const std::string dir = fuzz::scratch() + "/store";
    ::mkdir(dir.c_str(), 0700);
    ::mkdir((dir + "/YIN").c_str(), 0700);
    fuzz::put_file(dir + "/YIN/fw.YIN", std::string(in));
    fuzz::put_file(dir + "/lexicon.txt", "word w w\n");
    tools::Errors errors, lexicon_errors;
    auto s = clipsay::Store::open(dir, &errors, &lexicon_errors);
    fuzz::check(s.has_value() && lexicon_errors.empty(), "the store can't be opened");
    auto lines = s->lines_for("W", &errors);
    auto twice = s->lines_for("word", &errors);
    if (!lines) {
        fuzz::check(errors.size() == 2 && !twice, "a word refused without a reason");
        return;
    }
    fuzz::check(twice && twice->size() == 2 * lines->size(), "the lexicon's two clips");
    yinclip::ClipInfo info = yinclip::probe_bytes(in);
    fuzz::check(info.err == CLIP_OK, "a clip spoken that the players' probe refuses");
    fuzz::check(!lines->empty() && lines->front().from == 0, "the first line's bound");
    fuzz::check(lines->back().to + uint64_t{1} == info.sample_bytes, "the last sample");
    for (size_t i = 0; i < lines->size(); ++i) {
        const auto& l = (*lines)[i];
        fuzz::check(l.name == "w", "another clip's name");
        fuzz::check(l.from < l.to && l.to - l.from <= 5045, "a window above 5000");
        if (i > 0) fuzz::check(l.from == (*lines)[i - 1].to, "windows that do not join");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 3) {
        case 0:
            text(in);
            break;
        case 1:
            lines(in);
            break;
        case 2:
            lexicon(in);
            break;
        case 3:
            store(in);
            break;
    }
    return 0;
}
