#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "yinclip/clip.h"

namespace clipsay {
namespace fs = std::filesystem;
namespace {

bool ends_with_yin(const std::string& file) {
    if (file.size() < 5) return false;
    std::string ext = file.substr(file.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".yin";
}

// A file's descriptor when it is a regular file, else -1. Opened without blocking: a FIFO or
// a device in the store must not hold the run where no stop signal gets through.
int open_regular(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The samples a clip really holds: its header's wavlen, but never more than the file has;
// 0 when the file is not a clip the players take, with `refusal` saying why when it has the
// YIN marks.
uint32_t clip_samples(const fs::path& p, std::string* refusal) {
    int fd = open_regular(p);
    if (fd < 0) return 0;
    unsigned char h[kHeaderBytes];
    ssize_t got = ::read(fd, h, sizeof h);
    struct stat st {};
    bool ok = got == static_cast<ssize_t>(sizeof h) && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(h), sizeof h);
    yinclip::ClipInfo info = yinclip::probe_bytes(bytes);
    if (!info.has_header) return 0;
    // A header the players' probe refuses would make them fall back there and stop.
    if (info.err != CLIP_OK) {
        *refusal = info.reason.empty() ? "probe status " + std::to_string(info.err) : info.reason;
        return 0;
    }
    uint64_t held = static_cast<uint64_t>(st.st_size) - kHeaderBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(info.form.wavlen, held));
}

// Where the clips' lines begin in an index as yinclip writes it, names in lower case and
// sorted; empty for any other (which is read whole). A store of thousands of words is so
// searched at each first use of a clip, not read into maps at every start.
std::vector<uint32_t> sorted_lines(std::string_view text) {
    std::vector<uint32_t> lines;
    if (text.size() > UINT32_MAX) return lines;
    const char* p = text.data();
    const char* const end = p + text.size();
    std::string_view prev;
    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl : end;
        if (p < stop && *p != '#') {
            const char* q = p;
            for (; q < stop && *q != ' ' && *q != '\t' && *q != '\r'; ++q)
                if ((*q >= 'A' && *q <= 'Z') || static_cast<unsigned char>(*q) >= 0x80) return {};
            std::string_view name(p, static_cast<size_t>(q - p));
            if (name.empty() || (!lines.empty() && name <= prev)) return {};
            lines.push_back(static_cast<uint32_t>(p - text.data()));
            prev = name;
        }
        p = stop + 1;
    }
    return lines;
}

// The text of a regular file, or nullopt when it is none or can't be read.
std::optional<std::string> read_regular(const fs::path& p) {
    int fd = open_regular(p);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return text;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

// The clips and loud spans of index.txt: lines "name samples first last", '#' comments;
// fields after those (the level) are not read. A line that is not one, or whose span is not
// inside its clip, is left out.
std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> read_index(
    std::string_view text) {
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> spans;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (line.empty() || line[0] == '#') continue;
        std::string_view fields[4];
        size_t n = 0;
        for (size_t at = 0; n < 4;) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
                ++at;
            if (at == line.size()) break;
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                ++end;
            fields[n++] = line.substr(at, end - at);
            at = end;
        }
        uint64_t v[3] = {};
        bool ok = n == 4;
        for (int k = 0; ok && k < 3; ++k) {
            std::string_view f = fields[k + 1];
            ok = !f.empty() && f.size() <= 10;
            for (char c : f) {
                ok = ok && c >= '0' && c <= '9';
                v[k] = v[k] * 10 + static_cast<uint64_t>(c - '0');
            }
        }
        if (!ok || v[1] > v[2] || v[2] >= v[0] || v[0] > UINT32_MAX) continue;
        spans.push_back(
            {std::string(fields[0]), {static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2])}});
    }
    return spans;
}

// A word as a message quotes it: a long one (a megabyte without a blank) by its start and
// its length, so that a log holds a line, not the text.
std::string quoted(const std::string& word) {
    constexpr size_t kShown = 64;
    if (word.size() <= kShown) return "\"" + word + "\"";
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + word.substr(0, cut) + "...\" (" + std::to_string(word.size()) + " bytes)";
}

}  // namespace

std::optional<std::pair<std::string, std::pair<uint32_t, uint32_t>>> Store::indexed(
    std::string_view key) const {
    if (index_lines_.empty()) return std::nullopt;
    std::string_view text(*index_text_);
    auto line_at = [&](uint32_t at) {
        size_t nl = text.find('\n', at);
        return text.substr(at, (nl == std::string_view::npos ? text.size() : nl) - at);
    };
    auto name_of = [](std::string_view line) {
        return line.substr(0, line.find_first_of(" \t\r"));
    };
    auto it =
        std::lower_bound(index_lines_.begin(), index_lines_.end(), key,
                         [&](uint32_t at, std::string_view k) { return name_of(line_at(at)) < k; });
    if (it == index_lines_.end() || name_of(line_at(*it)) != key) return std::nullopt;
    auto parsed = read_index(line_at(*it));
    if (parsed.size() != 1 || !yinclip::clip_name_error(parsed[0].first).empty())
        return std::nullopt;
    return parsed[0];
}

std::optional<Store> Store::open(const fs::path& dir, tools::Errors* errors,
                                 tools::Errors* lexicon_errors) {
    std::error_code ec;
    Store s;
    s.dir_ = fs::absolute(dir, ec).lexically_normal();
    if (ec) s.dir_ = dir;
    while (s.dir_.has_relative_path() && s.dir_.filename().empty()) s.dir_ = s.dir_.parent_path();
    fs::path yin = s.dir_ / "YIN";
    if (!fs::is_directory(yin, ec)) {
        errors->push_back(dir.string() + ": not a clip store (no YIN directory)");
        return std::nullopt;
    }
    // A store with an index lists its clips there: its folder, thousands of syllables, is not
    // read.
    std::optional<std::string> index_text = read_regular(s.dir_ / "index.txt");
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> index;
    if (index_text) {
        s.index_lines_ = sorted_lines(*index_text);
        if (!s.index_lines_.empty())
            s.index_text_ = std::make_shared<const std::string>(std::move(*index_text));
        else
            index = read_index(*index_text);
    }
    for (auto& [name, span] : index) {
        if (!yinclip::clip_name_error(name).empty()) continue;
        std::string key = fold_case(name);
        s.spans_[key] = span;
        s.clips_.try_emplace(key, Entry{name, "f" + name + ".YIN", {}, {}});
    }
    bool listed = !s.clips_.empty() || !s.index_lines_.empty();
    for (auto it = !listed ? fs::directory_iterator(yin, ec) : fs::directory_iterator();
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (file.size() < 6 || (file[0] != 'f' && file[0] != 'F') || !ends_with_yin(file)) continue;
        std::string name = file.substr(1, file.size() - 5);
        if (!yinclip::clip_name_error(name).empty()) continue;
        std::string key = fold_case(name);
        auto found = s.clips_.find(key);
        // Of names that differ only in case, the least is taken, whatever the directory's order.
        if (found == s.clips_.end() || name < found->second.name)
            s.clips_[key] = Entry{name, file, {}, {}};
    }
    if (ec) {
        errors->push_back(yin.string() + ": " + ec.message());
        return std::nullopt;
    }
    fs::path lexicon = s.dir_ / "lexicon.txt";
    if (std::optional<std::string> text = read_regular(lexicon)) {
        tools::Errors lexicon_text_errors;
        s.lexicon_ = parse_lexicon(*text, &lexicon_text_errors);
        if (lexicon_errors)
            for (auto& e : lexicon_text_errors) lexicon_errors->push_back("lexicon.txt: " + e);
    } else if (fs::exists(fs::symlink_status(lexicon, ec)) && lexicon_errors) {
        lexicon_errors->push_back("lexicon.txt: not a regular file that can be read");
    }
    return s;
}

fs::path Store::fallback() const {
    std::error_code ec;
    fs::path p = dir_ / "NOYIN.YIN";
    return fs::is_regular_file(p, ec) ? p : fs::path();
}

Store::Entry* Store::find_clip(const std::string& name) {
    std::string key = fold_case(name);
    auto it = clips_.find(key);
    if (it != clips_.end()) return &it->second;
    auto line = indexed(key);
    if (!line) return nullptr;
    spans_[key] = line->second;
    return &clips_.try_emplace(key, Entry{line->first, "f" + line->first + ".YIN", {}, {}})
                .first->second;
}

uint32_t Store::samples_of(Entry& e) {
    if (!e.samples) e.samples = clip_samples(dir_ / "YIN" / e.file, &e.refusal);
    return *e.samples;
}

std::optional<std::vector<ClipLine>> Store::lines_for(const std::string& word,
                                                      tools::Errors* errors) {
    std::vector<std::string> names{word};
    auto entry = lexicon_.find(fold_case(word));
    bool listed = entry != lexicon_.end();
    if (listed) names = entry->second;
    std::vector<ClipLine> lines;
    for (const auto& name : names) {
        Entry* e = find_clip(name);
        uint32_t n = e ? samples_of(*e) : 0;
        if (e && !e->refusal.empty()) {
            errors->push_back("clip \"" + e->name + "\" is refused by the players: " + e->refusal);
            return std::nullopt;
        }
        if (!e || n == 0) {
            errors->push_back(listed ? "no clip " + quoted(name) + " for " + quoted(word)
                                     : "no clip for " + quoted(word));
            return std::nullopt;
        }
        std::vector<ClipLine> cut = cut_clip(e->name, n);
        if (cut.empty()) {
            errors->push_back("clip \"" + e->name + "\" is too short to speak");
            return std::nullopt;
        }
        lines.insert(lines.end(), cut.begin(), cut.end());
    }
    return lines;
}

std::optional<Store::Clip> Store::clip(const std::string& name) {
    Entry* e = find_clip(name);
    uint32_t n = e ? samples_of(*e) : 0;
    if (n == 0) return std::nullopt;
    return Clip{e->name, e->file, n};
}

std::optional<std::pair<uint32_t, uint32_t>> Store::loud_span(const std::string& name) const {
    std::string key = fold_case(name);
    auto it = spans_.find(key);
    if (it != spans_.end()) return it->second;
    if (auto line = indexed(key)) return line->second;
    return std::nullopt;
}

}  // namespace clipsay
