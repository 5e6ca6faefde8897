// Clip lines: ParseClipLine against a reference reading of the three fields, then the range
// rules and what they promise.
#include <cstring>
#include <string>

#include "common/playlist.h"
#include "fuzz_support.h"

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

int digit(char c, unsigned base) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    return d < static_cast<int>(base) ? d : -1;
}

// A number as the line format has it: sign, then 0x.. hex, 0.. octal or decimal, modulo
// 2^32. false when no digit starts here.
bool number(const char*& s, uint32_t* out) {
    const char* p = s;
    bool minus = false;
    if (*p == '+' || *p == '-') minus = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2], 16) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (digit(*p, base) < 0) return false;
    uint32_t v = 0;
    for (; digit(*p, base) >= 0; ++p) v = v * base + static_cast<uint32_t>(digit(*p, base));
    *out = minus ? 0u - v : v;
    s = p;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.c_str();  // a C string ends at its first NUL

    // The previous line's bounds stand in for missing ones.
    clipline_tag got;
    std::memset(&got, 0xA5, sizeof got);
    got.from = 0x12345678;
    got.to = 0x9abcdef0;
    clipline_tag want = got;
    ParseClipLine(line.c_str(), &got);

    const char* s = line.c_str();
    while (blank(*s)) ++s;
    std::string name;
    while (*s && *s != '\n' && !blank(*s)) name += *s++;
    if (name.size() > 79) name.resize(79);
    while (blank(*s)) ++s;
    uint32_t v;
    if (number(s, &v)) {
        want.from = v;
        while (blank(*s)) ++s;
        if (number(s, &v)) want.to = v;
    }

    fuzz::check(std::memchr(got.wvname, '\0', sizeof got.wvname) != nullptr, "name unterminated");
    fuzz::check(name == got.wvname, "name differs from the reference");
    fuzz::check(got.from == want.from, "from differs from the reference");
    fuzz::check(got.to == want.to, "to differs from the reference");

    uint32_t from = got.from, to = got.to;
    ApplyRangeRules(&from, &to);
    fuzz::check(from == (got.from == 0 ? 45u : got.from), "from rule");
    fuzz::check(to - from <= 5000, "span above 5000");
    if (got.to - from <= 5000) fuzz::check(to == got.to, "a span within 5000 was changed");
    return 0;
}
