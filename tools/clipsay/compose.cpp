#include "compose.h"

#include <system_error>

#include "frontend/chinese.h"
#include "frontend/punctuation.h"
#include "frontend/utf8.h"
#include "store.h"
#include "text.h"

namespace clipsay {
namespace fs = std::filesystem;
namespace {

enum class Script { kHan, kDigit, kOther, kNeutral };

// Punctuation, blanks and symbols go with a neighbour's script.
bool neutral(char32_t c) {
    return mark_of(c) != Mark::kNone;
}

Script script_of(char32_t c) {
    if (is_han(c) || !zhuyin_syllable(c).empty()) return Script::kHan;  // ㄅㄆㄇ with Han text
    if (is_zhuyin_tone(c)) return Script::kNeutral;
    if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19)) return Script::kDigit;
    if (neutral(c)) return Script::kNeutral;
    return Script::kOther;
}

// Which voice each character of `text` goes to (true: the Han one), by script: a number
// next to Han characters is read with them, and blanks and punctuation go with a Han
// neighbour when they have one, so its pauses are heard.
std::vector<std::pair<size_t, bool>> han_runs(std::string_view text, bool han_first) {
    struct Char {
        size_t at;
        Script s;
        int voice;  // 1 Han, 0 Latin, -1 not yet known
    };
    std::vector<Char> chars;
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        char32_t c = utf8_next(text, &at);
        Script s = script_of(c);
        // °C and °F are one sign, read with the number they follow.
        if ((c == 'C' || c == 'F') && begin >= 2 && text.substr(begin - 2, 2) == "\u00B0")
            s = Script::kNeutral;
        // A point between digits and a percent sign after them are the number's.
        if (s == Script::kNeutral && !chars.empty() && chars.back().s == Script::kDigit) {
            size_t after = at;
            bool digit_next =
                at < text.size() && script_of(utf8_next(text, &after)) == Script::kDigit;
            bool mark = c == '.' || c == 0xFF0E || c == ':' || c == 0xFF1A || c == '-' ||
                        c == 0x2212 || c == 0xFF0D || c == '/' || c == '~' || c == 0xFF5E;
            if (c == '%' || c == 0xFF05 || (mark && digit_next)) s = Script::kDigit;
        }
        chars.push_back({begin, s, s == Script::kHan ? 1 : s == Script::kOther ? 0 : -1});
    }
    auto fill = [&](Script kind) {
        for (size_t i = 0; i < chars.size();) {
            if (chars[i].voice >= 0 || chars[i].s != kind) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < chars.size() && chars[j].voice < 0 &&
                   (kind == Script::kNeutral || chars[j].s == kind))
                ++j;
            int before = i > 0 ? chars[i - 1].voice : -1;
            int after = j < chars.size() ? chars[j].voice : -1;
            int v = before == 1 || after == 1 ? 1 : before == 0 || after == 0 ? 0 : -1;
            if (kind == Script::kNeutral && v < 0) v = han_first ? 1 : 0;
            for (size_t k = i; k < j; ++k) chars[k].voice = v;
            i = j;
        }
    };
    fill(Script::kDigit);  // next to a letter or a Han character
    fill(Script::kNeutral);
    fill(Script::kDigit);  // what is left: digits among blanks alone
    for (Char& c : chars)
        if (c.voice < 0) c.voice = han_first ? 1 : 0;
    std::vector<std::pair<size_t, bool>> runs;
    for (const Char& c : chars) {
        bool han = c.voice == 1;
        if (runs.empty() || runs.back().second != han) runs.push_back({c.at, han});
    }
    return runs;
}

// The joint between a Han run and a Latin run the text parts: 60 ms.
constexpr uint32_t kJointSamples = 660;

char32_t first_char(std::string_view s) {
    size_t at = 0;
    return s.empty() ? 0 : utf8_next(s, &at);
}
char32_t last_char(std::string_view s) {
    size_t begin = s.size();
    while (begin > 0 && (static_cast<unsigned char>(s[begin - 1]) & 0xC0) == 0x80) --begin;
    if (begin > 0) --begin;
    size_t at = begin;
    return s.empty() ? 0 : utf8_next(s, &at);
}

// A pause is heard after something said, never before the first.
void flush_pause(const Voice& v, Composed* out, bool* pending_long, bool* pending_short) {
    if ((*pending_long || *pending_short) && !out->lines.empty()) {
        if (std::optional<Store::Clip> pause = v.store->clip("pause")) {
            uint32_t n = pause_samples(*pending_long ? Token::kLongPause : Token::kShortPause);
            for (const ClipLine& l : cut_span(pause->name, pause->samples, 1, n))
                out->lines.push_back({v.store, l});
        }
    }
    *pending_long = *pending_short = false;
}

}  // namespace

std::optional<std::vector<ClipLine>> syllable_lines(Store& store, const std::string& name,
                                                    tools::Errors* errors) {
    std::optional<Store::Clip> clip = store.clip(name);
    if (!clip) {
        errors->push_back("no clip for \"" + name + "\"");
        return std::nullopt;
    }
    std::vector<ClipLine> lines;
    if (auto span = store.loud_span(name); span && span->second >= clip->samples) {
        // The index was made of another recording than the clip now there.
        errors->push_back("clip \"" + clip->name + "\": its span in index.txt, " +
                          std::to_string(span->first) + " to " + std::to_string(span->second) +
                          ", is beyond its " + std::to_string(clip->samples) + " samples");
        return std::nullopt;
    } else if (span) {
        lines = cut_span(clip->name, clip->samples, span->first, span->second);
    } else {
        lines = cut_clip(clip->name, clip->samples);
    }
    if (lines.empty()) errors->push_back("clip \"" + clip->name + "\" is too short to speak");
    if (lines.empty()) return std::nullopt;
    return lines;
}

Composed Composer::compose(std::string_view text) const {
    Composed out;
    bool pending_long = false, pending_short = false;
    if (!han_ || !han_->store) {
        add(latin_, text, &out, &pending_long, &pending_short);
        return out;
    }
    std::vector<std::pair<size_t, bool>> runs = han_runs(text, han_first_);
    const Voice* last = nullptr;
    for (size_t i = 0; i < runs.size(); ++i) {
        size_t end = i + 1 < runs.size() ? runs[i + 1].first : text.size();
        std::string_view part = text.substr(runs[i].first, end - runs[i].first);
        const Voice& v = runs[i].second ? *han_ : latin_;
        last = &v;
        // Where the text parts a Han run from a Latin one with a blank or a mark, a short
        // joint is heard between them (unless the mark made a pause of its own); written
        // together (用Linux工作) they run on.
        bool apart = i > 0 && (mark_of(last_char(text.substr(0, runs[i].first))) != Mark::kNone ||
                               mark_of(first_char(part)) != Mark::kNone);
        bool paused = pending_long || pending_short;
        size_t joint_at = out.lines.size();
        add(v, part, &out, &pending_long, &pending_short);
        if (apart && !paused && joint_at > 0 && out.lines.size() > joint_at)
            if (std::optional<Store::Clip> pause = han_->store->clip("pause");
                pause && out.lines[joint_at].line.name != pause->name) {
                // The Han store's silence: an English store may have none.
                std::vector<StoreLine> joint;
                for (const ClipLine& l : cut_span(pause->name, pause->samples, 1, kJointSamples))
                    joint.push_back({han_->store, l});
                out.lines.insert(out.lines.begin() + static_cast<long>(joint_at), joint.begin(),
                                 joint.end());
            }
    }
    // The sentence that ends the text ends with its pause too.
    pending_short = false;
    if (last && pending_long) flush_pause(*last, &out, &pending_long, &pending_short);
    return out;
}

void Composer::add(const Voice& v, std::string_view text, Composed* out, bool* pending_long,
                   bool* pending_short) const {
    std::vector<Token> tokens;
    v.front_end->read(text, &tokens, &out->errors);
    add_tokens(v, tokens, out, pending_long, pending_short);
}

void Composer::add_tokens(const Voice& v, const std::vector<Token>& tokens, Composed* out,
                          bool* pending_long, bool* pending_short) const {
    for (const Token& t : tokens) {
        std::optional<std::vector<ClipLine>> lines;
        switch (t.kind) {
            case Token::kShortPause:
                *pending_short = true;
                continue;
            case Token::kLongPause:
                *pending_long = true;
                continue;
            case Token::kWordGap:
                // Heard only between words: a pause that waits is the longer silence.
                if (*pending_long || *pending_short || out->lines.empty()) continue;
                if (std::optional<Store::Clip> pause = v.store->clip("pause"))
                    for (const ClipLine& l :
                         cut_span(pause->name, pause->samples, 1, pause_samples(Token::kWordGap)))
                        out->lines.push_back({v.store, l});
                continue;
            case Token::kWord:
                lines = v.store->lines_for(t.text, &out->errors);
                break;
            case Token::kSyllable: {
                const Said& said = syllable(*v.store, t.text);
                if (said.lines.empty()) {
                    out->errors.insert(out->errors.end(), said.errors.begin(), said.errors.end());
                    continue;
                }
                flush_pause(v, out, pending_long, pending_short);
                for (const ClipLine& l : said.lines) out->lines.push_back({v.store, l});
                continue;
            }
        }
        if (!lines) continue;
        flush_pause(v, out, pending_long, pending_short);
        for (const ClipLine& l : *lines) out->lines.push_back({v.store, l});
    }
}

const Composer::Said& Composer::syllable(Store& store, const std::string& name) const {
    auto& known = syllables_[&store];
    auto it = known.find(name);
    if (it != known.end()) return it->second;
    Said said;
    if (auto lines = syllable_lines(store, name, &said.errors)) said.lines = std::move(*lines);
    return known.emplace(name, std::move(said)).first->second;
}

std::string ClipLinks::link(Store& store, const std::string& name, tools::Errors* errors) {
    auto key = std::make_pair(static_cast<const Store*>(&store), fold_case(name));
    if (auto it = names_.find(key); it != names_.end()) return it->second;
    std::optional<Store::Clip> clip = store.clip(name);
    if (!clip) {
        errors->push_back("no clip for \"" + name + "\"");
        return {};
    }
    std::string as = clip->name;
    while (taken_.count(fold_case(as))) as = "x" + std::to_string(next_++);
    // The clip keeps its file's spelling; the players find it in any case.
    fs::path link = yin_dir_ / (as == clip->name ? clip->file : "f" + as + ".YIN");
    std::error_code ec;
    fs::create_directories(yin_dir_, ec);
    if (!ec) fs::create_symlink(store.dir() / "YIN" / clip->file, link, ec);
    if (ec) {
        errors->push_back(link.string() + ": " + ec.message());
        return {};
    }
    taken_[fold_case(as)] = &store;
    names_[key] = as;
    return as;
}

}  // namespace clipsay
