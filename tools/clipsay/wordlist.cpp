/*
 * Holds a lexicon as one block of text and looks words up by binary search over its lines, with no
 * index built at loading. `open` and `from_text` fill the block, and `init` checks the header and
 * sets `body_`, where the entries start. `find` and `longest` narrow a range of lines with
 * `bound`, which needs the lines sorted by key, byte by byte. The values they return are views
 * into the block, good only while it is held.
 */
#include "wordlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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
    // Kept now, since the read and the close below may change `errno`.
    int read_errno = errno;
    char more = 0;
    // One byte past the size `fstat` gave means the file has grown since.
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
    // Shares ownership of the string but points at its characters, so the text lives as long as
    // something holds `data_`.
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
    constexpr std::string_view kMark = "#clipvoice-lexicon 1 ";
    size_t nl = all.find('\n');
    if (all.substr(0, kMark.size()) != kMark || nl == std::string_view::npos) {
        *error = "not a lexicon (no \"#clipvoice-lexicon 1\" header)";
        return false;
    }
    // A first line "#clipvoice-lexicon 1 zh\r\n" gives the language "zh" and a body that starts at
    // byte 25.
    language_ = std::string(all.substr(kMark.size(), nl - kMark.size()));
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

// A key ends at the first byte up to and including a tab, so a blank is part of it. The unsigned
// comparison keeps the bytes of non-ASCII UTF-8, which may be negative as `char`, in the key.
std::string_view WordList::key_at(size_t line) const {
    const char* d = data_.get();
    size_t end = line;
    while (end<size_&& static_cast<unsigned char>(d[end])> '\t') ++end;
    return std::string_view(d + line, end - line);
}

// `lo` must be a line start, and `hi` a line start or the end of the text. Without `prefix` the
// result is the first line whose key is not below `key`; with it, the first line past the keys
// that begin with `key`. Over a, ab, abc, b, the key "ab" gives the line of ab, then that of b.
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
        // The middle byte is moved back to its line's start, so `s` is below `hi` and every round
        // shrinks the range by at least a line.
        size_t s = line_start(lo, lo + (hi - lo) / 2);
        if (before(key_at(s)))
            lo = line_end(s);
        else
            hi = s;
    }
    return lo;
}

std::optional<std::string_view> WordList::find(std::string_view key) const {
    size_t at = bound(body_, size_, key, false);
    // `bound` gives the place where the key would stand, so the key there still has to be
    // compared.
    if (at >= size_ || key_at(at) != key) return std::nullopt;
    size_t end = line_end(at);
    size_t from = at + key.size() + 1;
    // True when the text ends right after the key; a key followed by a line end gives an empty
    // value instead.
    if (from > end) return std::nullopt;
    size_t stop = end;
    while (stop > from && (data_.get()[stop - 1] == '\n' || data_.get()[stop - 1] == '\r')) --stop;
    return std::string_view(data_.get() + from, stop - from);
}

std::optional<WordList::Match> WordList::longest(std::string_view text) const {
    std::optional<Match> best;
    size_t lo = body_, hi = size_;
    size_t bytes = 0;
    for (size_t chars = 0; chars < kLongestWord && bytes < text.size(); ++chars) {
        size_t at = bytes;
        // The first character is tried whatever it is; the ones after it must be Han.
        if (!is_han(utf8_next(text, &at)) && chars > 0) break;
        bytes = at;
        std::string_view p = text.substr(0, bytes);
        // The lines whose keys begin with the text so far; the word itself sorts first.
        if (chars < 2) {
            // Bounded, so that a long text's memory stays flat.
            if (prefixes_.size() >= kPrefixesKept) prefixes_.clear();
            // The range depends on the prefix alone, so it can be reused for other texts. Empty
            // ranges are kept too, which spares a repeated search for a prefix no key has.
            auto [it, added] = prefixes_.try_emplace(std::string(p));
            if (added) {
                size_t a = bound(lo, hi, p, false);
                it->second = {a, bound(a, hi, p, true)};
            }
            std::tie(lo, hi) = it->second;
        } else {
            lo = bound(lo, hi, p, false);
            hi = bound(lo, hi, p, true);
        }
        // No key begins with this much of the text, so none can match more of it.
        if (lo >= hi) break;
        // A prefix that is no word itself doesn't end the search: with keys A and ABC, the text
        // ABC passes AB and still gives ABC. A longer match replaces a shorter one.
        if (key_at(lo) == p) {
            size_t end = line_end(lo), from = lo + p.size() + 1, stop = end;
            while (stop > from && (data_.get()[stop - 1] == '\n' || data_.get()[stop - 1] == '\r'))
                --stop;
            if (from <= stop)
                best = Match{bytes, std::string_view(data_.get() + from, stop - from)};
        }
    }
    return best;
}

}  // namespace clipsay
