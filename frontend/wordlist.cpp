#include "wordlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "utf8.h"

namespace clipsay {
namespace {

constexpr size_t kPrefixesKept = 1 << 17;
// The built ones are a few MB: a file of more is something else.
constexpr uint64_t kLargestLexicon = uint64_t{256} << 20;

}  // namespace

std::optional<WordList> WordList::open(const std::filesystem::path& path, std::string* error) {
    // Not blocking: a FIFO in its place must be refused, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        ::close(fd);
        *error = path.string() + ": not a lexicon";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > kLargestLexicon) {
        ::close(fd);
        *error = path.string() + ": larger than " + std::to_string(kLargestLexicon >> 20) +
                 " MiB: not a lexicon";
        return std::nullopt;
    }
    // Read whole, never mapped: a lexicon written over while a voice runs (cp onto it) would
    // take the pages of a map with it, and the next look-up would die of SIGBUS.
    auto held = std::make_shared<std::string>(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < held->size()) {
        ssize_t n = ::read(fd, held->data() + got, held->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    int read_errno = errno;
    char more = 0;
    bool grew = got == held->size() && ::read(fd, &more, 1) > 0;
    ::close(fd);
    if (got != held->size() || grew) {
        *error = path.string() + ": " +
                 (got < held->size() && read_errno != 0 && read_errno != EAGAIN
                      ? std::string(std::strerror(read_errno))
                      : std::string("changed while it was read: install a lexicon by renaming "
                                    "a new file over it"));
        return std::nullopt;
    }
    WordList w;
    w.data_ = std::shared_ptr<const char>(held, held->data());
    w.size_ = held->size();
    if (!w.init(error)) {
        *error = path.string() + ": " + *error;
        return std::nullopt;
    }
    return w;
}

std::optional<WordList> WordList::from_text(std::string text, std::string* error) {
    auto held = std::make_shared<std::string>(std::move(text));
    WordList w;
    w.data_ = std::shared_ptr<const char>(held, held->data());
    w.size_ = held->size();
    if (!w.init(error)) return std::nullopt;
    return w;
}

bool WordList::init(std::string* error) {
    std::string_view all(data_.get(), size_);
    // Version 1 has no costs; the reader takes both.
    constexpr std::string_view kMarks[] = {"#clipvoice-lexicon 2 ", "#clipvoice-lexicon 1 "};
    size_t nl = all.find('\n');
    size_t mark = 0;
    for (std::string_view m : kMarks)
        if (all.substr(0, m.size()) == m) mark = m.size();
    if (mark == 0 || nl == std::string_view::npos) {
        *error = "not a lexicon (no \"#clipvoice-lexicon 2\" header)";
        return false;
    }
    language_ = std::string(all.substr(mark, nl - mark));
    while (!language_.empty() && (language_.back() == '\r' || language_.back() == ' '))
        language_.pop_back();
    body_ = nl + 1;
    return true;
}

size_t WordList::line_start(size_t lo, size_t at) const {
    while (at > lo && data_.get()[at - 1] != '\n') --at;
    return at;
}

size_t WordList::line_end(size_t at) const {
    const void* nl = std::memchr(data_.get() + at, '\n', size_ - at);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - data_.get()) + 1 : size_;
}

std::string_view WordList::key_at(size_t line) const {
    const char* d = data_.get();
    size_t end = line;
    while (end<size_&& static_cast<unsigned char>(d[end])> '\t') ++end;
    return std::string_view(d + line, end - line);
}

size_t WordList::bound(size_t lo, size_t hi, std::string_view key, bool prefix) const {
    auto before = [&](std::string_view k) {
        return prefix ? k.substr(0, key.size()) <= key : k < key;
    };
    // A few lines are read in order: halving them costs more.
    if (hi - lo <= 256) {
        while (lo < hi && before(key_at(lo))) lo = line_end(lo);
        return lo < hi ? lo : hi;
    }
    while (lo < hi) {
        size_t s = line_start(lo, lo + (hi - lo) / 2);
        if (before(key_at(s)))
            lo = line_end(s);
        else
            hi = s;
    }
    return lo;
}

WordList::Match WordList::match_at(size_t line, size_t key_bytes) const {
    const char* d = data_.get();
    size_t end = line_end(line), from = std::min(line + key_bytes + 1, end), stop = end;
    while (stop > from && (d[stop - 1] == '\n' || d[stop - 1] == '\r')) --stop;
    Match m;
    m.bytes = key_bytes;
    std::string_view rest(d + from, stop - from);
    size_t tab = rest.find('\t');
    m.reading = rest.substr(0, tab);
    if (tab != std::string_view::npos) {
        unsigned cost = 0;
        bool digits = tab + 1 < rest.size();
        for (char c : rest.substr(tab + 1)) {
            if (c < '0' || c > '9' || cost > 100000) digits = false;
            if (digits) cost = cost * 10 + static_cast<unsigned>(c - '0');
        }
        if (digits) m.cost = cost;
    }
    return m;
}

std::optional<WordList::Match> WordList::entry(std::string_view key) const {
    size_t at = bound(body_, size_, key, false);
    if (at >= size_ || key_at(at) != key) return std::nullopt;
    if (at + key.size() + 1 > line_end(at)) return std::nullopt;
    return match_at(at, key.size());
}

std::optional<std::string_view> WordList::find(std::string_view key) const {
    auto m = entry(key);
    if (!m) return std::nullopt;
    return m->reading;
}

std::optional<WordList::Match> WordList::longest(std::string_view text) const {
    Match found[kLongestWord];
    size_t n = words_at(text, found);
    if (n == 0) return std::nullopt;
    return found[n - 1];
}

size_t WordList::words_at(std::string_view text, Match (&out)[kLongestWord]) const {
    size_t n = 0;
    size_t lo = body_, hi = size_;
    size_t bytes = 0;
    uint64_t code = 0;
    for (size_t chars = 0; chars < kLongestWord && bytes < text.size(); ++chars) {
        size_t at = bytes;
        char32_t c = utf8_next(text, &at);
        if (!is_han(c) && chars > 0) break;
        bytes = at;
        code = (code << 21) | c;
        std::string_view p = text.substr(0, bytes);
        // The lines whose keys begin with the text so far; the word itself sorts first.
        if (chars < 2) {
            if (!prefixes_) {
                // calloc's pages are mapped as they are first used: a start costs nothing.
                void* p = std::calloc(kPrefixesKept, sizeof(Prefix));
                if (!p) throw std::bad_alloc();
                prefixes_ = std::shared_ptr<Prefix>(static_cast<Prefix*>(p), std::free);
            }
            uint64_t key = code | (uint64_t{1} << 63);
            Prefix& slot = prefixes_.get()[(key * 0x9E3779B97F4A7C15ull) >> 47];
            if (slot.code != key) {
                size_t a = bound(lo, hi, p, false);
                slot = {key, a, bound(a, hi, p, true)};
            }
            lo = slot.lo;
            hi = slot.hi;
        } else {
            // Longer keys lie within the range found so far: only where they begin is sought.
            lo = bound(lo, hi, p, false);
            if (lo >= hi || key_at(lo).substr(0, p.size()) != p) break;
        }
        if (lo >= hi) break;
        if (key_at(lo) == p && lo + p.size() + 1 <= line_end(lo)) out[n++] = match_at(lo, bytes);
    }
    return n;
}

std::string lexicon_text(std::string_view language, const std::vector<LexiconEntry>& entries) {
    std::string out = "#clipvoice-lexicon 2 " + std::string(language) + "\n";
    for (const LexiconEntry& e : entries) {
        out.append(e.key);
        out += '\t';
        out.append(e.reading);
        out += '\t';
        out += std::to_string(e.cost);
        out += '\n';
    }
    return out;
}

std::string describe_han(const WordList& words, char32_t c) {
    if (!is_han(c)) return {};
    std::string ch;
    utf8_append(ch, c);
    std::string_view best;
    unsigned best_cost = ~0u;
    words.for_each([&](std::string_view key, const WordList::Match& m) {
        if (key.size() <= ch.size() || key.find(ch) == std::string_view::npos) return;
        // The character itself, not bytes that end one and begin another.
        bool found = false;
        for (size_t at = 0; at < key.size() && !found;) {
            size_t begin = at;
            found = utf8_next(key, &at) == c && at - begin == ch.size();
        }
        // The commonest; of equals the shorter (a word one says, not a phrase).
        if (found && (m.cost < best_cost || (m.cost == best_cost && key.size() < best.size()))) {
            best = key;
            best_cost = m.cost;
        }
    });
    if (best.empty()) return {};
    return std::string(best) + "的" + ch;
}

}  // namespace clipsay
