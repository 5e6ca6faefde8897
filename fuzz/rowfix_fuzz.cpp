// rowfix's conversion: convblock fed in blocks of every size, as rowfix's loop feeds it,
// must give what a byte-by-byte reading of the rule gives.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "rowfix/rowfix.h"

namespace {

// The rule, one character at a time from the start: a byte of 0xA0 and up takes the next
// byte as its partner; A7 F3..FE becomes A6 F0..FB. A first byte at the very end stands alone.
std::vector<uint8_t> reference(const uint8_t* in, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n;) {
        uint8_t c = in[i++];
        if (c < 0xA0) {
            out.push_back(c);
            continue;
        }
        if (i == n) {
            out.push_back(c);
            break;
        }
        uint8_t d = in[i++];
        if (c == 0xA7 && d >= 0xF3 && d <= 0xFE) {
            c = 0xA6;
            d = static_cast<uint8_t>(d - 3);
        }
        out.push_back(c);
        out.push_back(d);
    }
    return out;
}

// rowfix's loop: a first byte left at the end of a block waits in front of the next one.
std::vector<uint8_t> blockwise(const uint8_t* in, size_t n, size_t block) {
    std::vector<uint8_t> out, buf(block + 1);
    size_t held = 0;
    for (size_t at = 0; at < n;) {
        size_t got = std::min(block, n - at);
        std::memcpy(buf.data() + held, in + at, got);
        at += got;
        size_t all = held + got;
        size_t done = convblock(buf.data(), all);
        fuzz::check(done == all || done + 1 == all, "convblock kept more than one byte");
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(done));
        held = all - done;
        if (held) buf[0] = buf[done];
    }
    if (held) out.push_back(buf[0]);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks a block size, so that block ends fall everywhere.
    const size_t block = 1 + data[0] % 64;
    ++data;
    --size;
    const std::vector<uint8_t> want = reference(data, size);
    fuzz::check(want.size() == size, "the reference changed the length");
    fuzz::check(blockwise(data, size, block) == want, "small blocks differ from the reference");
    fuzz::check(blockwise(data, size, size ? size : 1) == want, "one block differs");
    return 0;
}
