/*
 * Turns word lists, extra lines and named characters into a lexicon from keys to clip names and a
 * table from clip names to spoken text. english_store first gathers one text per key, then hands
 * out names in passes: words that are their own clip name, then mapped words, then possessives and
 * characters. The last two only look up what the lexicon already holds, so the passes can't be
 * reordered. clip_list writes the table as text and parse_clip_list reads it back.
 */
#include "english_words.h"

#include <algorithm>
#include <set>

namespace stores {
namespace {

constexpr size_t kMaxClipName = 7;  // f<name>.YIN is a DOS 8.3 name

std::string_view trim(std::string_view s) {
    // '\r' is dropped at the end only, which is enough for CRLF files to read like LF ones.
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

template <typename F>
void for_lines(std::string_view text, F f) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        // Empty lines reach `f` too, so each callback has to skip them; a last line without '\n'
        // is passed like the others.
        f(trim(text.substr(0, nl)));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Only ASCII letters change, so the bytes of a UTF-8 letter stay whole.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A word of a list: letters (any UTF-8 ones too), an apostrophe between them.
bool is_word(std::string_view w) {
    if (w.empty() || w.front() == '\'' || w.back() == '\'') return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
        // A plain char may be signed, and then UTF-8 bytes would be negative and fail the test
        // against 0x80.
        auto u = static_cast<unsigned char>(c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || u >= 0x80;
    });
}

// "pause" is the store's silence, which yinclip makes when no recording has that name: the
// word gets a mapped clip, or every pause would say it.
bool is_own_name(std::string_view key) {
    // No '~' or capital passes, so these names can't clash with mapped ones or with NOYIN.
    return !key.empty() && key.size() <= kMaxClipName && key != "pause" &&
           std::all_of(key.begin(), key.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

}  // namespace

// The words of a character's name: "black right-pointing triangle" is four.
std::vector<std::string> name_words(std::string_view name) {
    std::vector<std::string> out;
    std::string w;
    // The added space ends the last word, which would otherwise never be pushed.
    for (char c : std::string(name) + " ") {
        if (c == ' ' || c == '-') {
            if (!w.empty()) out.push_back(lower(w));
            w.clear();
        } else {
            w += c;
        }
    }
    return out;
}

EnglishStore english_store(const std::vector<std::string>& lists, std::string_view extra,
                           const std::vector<NamedCharacter>& named) {
    // The map's order makes the numbering below repeatable for the same input.
    std::map<std::string, std::string> texts;  // key -> text
    for (const std::string& list : lists) {
        for_lines(list, [&](std::string_view w) {
            if (!is_word(w)) return;
            std::string key = lower(w);
            auto [it, fresh] = texts.emplace(key, std::string(w));
            // "Polish" then "polish" ends with the text "polish"; with no lower-case spelling, the
            // first one seen stays.
            if (!fresh && w == key) it->second = key;  // the lower-case spelling's sound
        });
    }
    for_lines(extra, [&](std::string_view line) {
        if (line.empty() || line.front() == '#') return;
        size_t tab = line.find('\t');
        std::string key = lower(trim(line.substr(0, tab)));
        std::string text(tab == std::string_view::npos ? key : trim(line.substr(tab + 1)));
        // Plain assignment lets an extra line replace a list's text, and a later line an earlier
        // one.
        texts[key] = text;
    });
    for (const NamedCharacter& n : named)
        if (n.say_words)
            for (const std::string& w : name_words(n.name))
                if (is_word(w) && !texts.count(w)) texts[w] = w;

    EnglishStore store;
    std::set<std::string> taken;
    std::vector<std::string> possessives, mapped;
    for (const auto& [key, text] : texts) {
        // Possessives wait, since their plural may itself be a mapped word that has no name yet.
        if (key.size() > 2 && key.compare(key.size() - 2, 2, "'s") == 0) {
            possessives.push_back(key);
        } else if (is_own_name(key)) {
            store.lexicon[key] = key;
            store.clips[key] = text;
            taken.insert(key);
        } else {
            mapped.push_back(key);
        }
    }
    for (const std::string& key : mapped) {
        std::string letters;
        // Apostrophes and UTF-8 bytes are dropped: "don't" becomes "dont~1".
        for (char c : key)
            if (c >= 'a' && c <= 'z') letters += c;
        // The stem shrinks as the number grows, to keep within seven characters: "gener~9" is
        // followed by "gene~10". A new word can shift the numbers of later ones with the same
        // stem.
        for (unsigned n = 1;; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string name = letters.substr(0, kMaxClipName - tail.size()) + tail;
            if (taken.insert(name).second) {
                store.lexicon[key] = name;
                store.clips[name] = texts[key];
                break;
            }
        }
    }
    for (const std::string& key : possessives) {
        // "dog's" is looked up as "dogs"; without that key it gets neither a lexicon entry nor a
        // clip.
        auto plural = store.lexicon.find(key.substr(0, key.size() - 2) + "s");
        if (plural != store.lexicon.end()) store.lexicon[key] = plural->second;
    }
    static constexpr const char* kDigits[] = {"zero", "one", "two",   "three", "four",
                                              "five", "six", "seven", "eight", "nine"};
    for (const NamedCharacter& n : named) {
        std::string clips;
        // False tells the caller that the key has no clip, and `clips` is then unchanged.
        auto add = [&](const std::string& key) {
            auto it = store.lexicon.find(key);
            if (it == store.lexicon.end()) return false;
            clips += (clips.empty() ? "" : " ") + it->second;
            return true;
        };
        for (const std::string& w : name_words(n.name)) {
            if (add(w)) continue;
            // A word without a clip is spelled: "x2" gives the clips of "_x" and "two". Characters
            // whose key is missing are passed over.
            for (char c : w)
                if (c >= '0' && c <= '9')
                    add(kDigits[c - '0']);
                else if (c >= 'a' && c <= 'z')
                    add(std::string("_") + c);
        }
        // An existing key wins, so a character can't replace a word or an earlier character with
        // the same text.
        if (!clips.empty() && !store.lexicon.count(n.text)) store.lexicon[n.text] = clips;
    }
    // This clip has no lexicon key, so no word leads to it.
    store.clips["NOYIN"] = "sorry";
    return store;
}

std::string clip_list(const EnglishStore& store) {
    std::string out;
    for (const auto& [clip, text] : store.clips) out += clip + "\t" + text + "\n";
    return out;
}

std::map<std::string, std::string> parse_clip_list(std::string_view text) {
    std::map<std::string, std::string> clips;
    for_lines(text, [&](std::string_view line) {
        size_t tab = line.find('\t');
        // A line without a tab is skipped; a clip listed twice keeps its last text.
        if (tab == std::string_view::npos || tab == 0) return;
        clips[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
    });
    return clips;
}

}  // namespace stores
