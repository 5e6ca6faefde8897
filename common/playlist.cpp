// The play-list file "qdxtemp.tmp" and its runner.
#include "common/playlist.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMaxName = sizeof(clipline_tag{}.wvname) - 1;  // 79

bool isblank_field(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

const char* skip_blanks(const char* s) {
    while (isblank_field(*s)) ++s;
    return s;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Reads a number as strtoul with base 0 would, but in 32 bits modulo 2^32: a number of more
// than 32 bits keeps its low 32 bits, as a negative one does. Returns the character after the
// number, or nullptr when `s` starts with no number (nothing is consumed then).
const char* read_number(const char* s, uint32_t* value) {
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t base = 10;
    if (p[0] == '0') {
        if ((p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    if (digit_value(*p) >= static_cast<int>(base)) return nullptr;
    uint32_t v = 0;
    for (int d; (d = digit_value(*p)) < static_cast<int>(base); ++p)
        v = v * base + static_cast<uint32_t>(d);
    *value = negative ? 0u - v : v;
    return p;
}

// Length of the name run at the start of a clip line, blanks skipped.
size_t name_length(const char* line) {
    const char* s = skip_blanks(line);
    size_t n = 0;
    while (s[n] != '\0' && s[n] != '\n' && !isblank_field(s[n])) ++n;
    return n;
}

void strip_line_feed(char* s) {
    size_t n = std::strlen(s);
    if (n > 0 && s[n - 1] == '\n') s[n - 1] = '\0';
}

}  // namespace

dos::FILE* OpenPlayList(char path[256]) {
    path[0] = '\0';
    dos::FILE* fp = dos::fopen(kPlayListFile, "r");
    if (fp == nullptr) return nullptr;
    if (dos::fgets(path, 256, fp) == nullptr) path[0] = '\0';
    strip_line_feed(path);
    return fp;
}

void ParseClipLine(const char* line, clipline_tag* clip) {
    const char* s = skip_blanks(line);
    size_t n = 0;
    for (; s[n] != '\0' && s[n] != '\n' && !isblank_field(s[n]); ++n)
        if (n < kMaxName) clip->wvname[n] = s[n];
    clip->wvname[n < kMaxName ? n : kMaxName] = '\0';
    s += n;

    // A field that holds no number ends the reading: the bound it stands for and the ones
    // after it keep their values.
    uint32_t v;
    s = read_number(skip_blanks(s), &v);
    if (s == nullptr) return;
    clip->from = v;
    s = read_number(skip_blanks(s), &v);
    if (s == nullptr) return;
    clip->to = v;
}

void ApplyRangeRules(uint32_t* from, uint32_t* to) {
    if (*from == 0) *from = kFirstDataByte;
    if (*to - *from > kMaxSpan) *to = *from + kMaxSpan;
}

bool NextClipLine(dos::FILE* fp, const char path[256], clipline_tag* clip) {
    if (fp == nullptr) return false;
    char line[100];
    if (dos::fgets(line, sizeof line, fp) == nullptr) return false;
    ParseClipLine(line, clip);
    ApplyRangeRules(&clip->from, &clip->to);

    // A name or path cut short could name another clip; an empty path names none, so such
    // a line fails as a clip that can't be opened.
    int need = std::snprintf(clip->fullname, sizeof clip->fullname, "%s\\YIN\\f%s.YIN", path,
                             clip->wvname);
    if (name_length(line) > kMaxName || need < 0 ||
        static_cast<size_t>(need) >= sizeof clip->fullname)
        clip->fullname[0] = '\0';
    return true;
}

bool FallbackLength(uint32_t* len) {
    int fd = dos::open(kFallbackClip, dos::kRead);
    if (fd < 0) return false;
    long n = dos::filelength(fd);
    dos::close(fd);
    if (n < 0) return false;
    *len = static_cast<uint32_t>(n);
    return true;
}

int RunPlayList(play_fn play, hook_fn at_start, hook_fn at_end) {
    char path[256];
    dos::FILE* fp = OpenPlayList(path);
    if (at_start != nullptr) at_start();

    int result = 0;
    clipline_tag clip{};
    while (NextClipLine(fp, path, &clip)) {
        if (play(clip.fullname, clip.from, clip.to) == 0) continue;
        result = 1;
        // Unopenable, it still goes to play, whose probe then fails (and spksay's driver
        // check is made). Without a length, or shorter than 45 bytes, len - 45 would wrap to a
        // range of 4 GB of nothing played for hours: the empty range 45..45 stands in.
        uint32_t len;
        if (!FallbackLength(&len) || len < kFirstDataByte) len = 2 * kFirstDataByte;
        play(kFallbackClip, kFirstDataByte, len - kFirstDataByte);
        break;
    }

    if (fp != nullptr) dos::fclose(fp);
    if (at_end != nullptr) at_end();
    dos::unlink(kPlayListFile);
    return result;
}
