#include "wordlist.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
constexpr size_t kLargestCopied = size_t{64} << 10;

// The whole file, or null with `error` set when it changed as it was read.
std::shared_ptr<const char> read_whole(int fd, size_t n, const std::filesystem::path& path,
                                       std::string* error) {
    auto held = std::make_shared<std::string>(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, held->data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    int read_errno = errno;
    char more = 0;
    if (got == n && ::read(fd, &more, 1) <= 0) return {held, held->data()};
    *error = path.string() + ": " +
             (got < n && read_errno != 0 && read_errno != EAGAIN
                  ? std::string(std::strerror(read_errno))
                  : std::string("changed while it was read: install a lexicon by renaming a "
                                "new file over it"));
    return nullptr;
}

// A mapped lexicon written over in place (cp onto it) loses the pages past its new end, and
// reading one raises SIGBUS. The handler puts zeros in their place, so the rest of the
// lexicon reads as no words, and says so once: the voice goes on. Mapping, not reading the
// file whole, keeps a start at a few pages of a lexicon of megabytes.
struct GuardedMap {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> told{false};
    char message[512] = {};
    size_t message_size = 0;
};
GuardedMap g_maps[16];
std::atomic_flag g_handler_set = ATOMIC_FLAG_INIT;

void on_sigbus(int, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (GuardedMap& m : g_maps) {
        const uintptr_t b = m.begin.load(), e = m.end.load();
        if (b == 0 || at < b || at >= e) continue;
        const uintptr_t from = at & ~(page - 1);
        if (::mmap(reinterpret_cast<void*>(from), e - from, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        if (!m.told.exchange(true)) {
            ssize_t w = ::write(2, m.message, m.message_size);
            (void)w;
        }
        return;
    }
    // Not a lexicon's: the fault is what it would have been.
    ::signal(SIGBUS, SIG_DFL);
}

std::shared_ptr<const char> map_guarded(int fd, size_t n, const std::filesystem::path& path) {
    if (!g_handler_set.test_and_set()) {
        struct sigaction sa {};
        sa.sa_sigaction = on_sigbus;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, nullptr);
    }
    GuardedMap* slot = nullptr;
    for (GuardedMap& m : g_maps)
        if (m.begin.load() == 0) {
            slot = &m;
            break;
        }
    if (!slot) {
        errno = EMFILE;
        return nullptr;
    }
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::string text = path.string() +
                       ": changed in place under this run, its words are no longer read: "
                       "install a lexicon by renaming a new file over it\n";
    slot->message_size = std::min(text.size(), sizeof slot->message);
    std::memcpy(slot->message, text.data(), slot->message_size);
    slot->told.store(false);
    const uintptr_t b = reinterpret_cast<uintptr_t>(p);
    slot->end.store((b + n + page - 1) & ~(page - 1));
    slot->begin.store(b);
    return std::shared_ptr<const char>(static_cast<const char*>(p), [slot, n](const char* q) {
        slot->begin.store(0);
        slot->end.store(0);
        ::munmap(const_cast<char*>(q), n);
    });
}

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
    size_t n = static_cast<size_t>(st.st_size);
    // A small lexicon is read whole, so a voice keeps speaking with the one it read
    // whatever happens to the file; a large one (the built ones are megabytes) is mapped,
    // so that a start reads a few pages of it, not all.
    std::string why;
    std::shared_ptr<const char> held =
        n <= kLargestCopied ? read_whole(fd, n, path, &why) : map_guarded(fd, n, path);
    int held_errno = errno;
    ::close(fd);
    if (!held) {
        *error = why.empty() ? path.string() + ": " + std::strerror(held_errno) : why;
        return std::nullopt;
    }
    WordList w;
    w.data_ = std::move(held);
    w.size_ = n;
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
