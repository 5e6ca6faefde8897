#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {
constexpr uint32_t kStaticBytes = (Memory::kArenaSegment - Memory::kDataSegment) * 16u;
// Room past 1 MiB so a far pointer near the top can't index outside the host buffer.
constexpr uint32_t kSlack = 0x10000;
}  // namespace

Memory::Memory(unsigned free_kib)
    : bytes_(static_cast<uint8_t*>(std::calloc(kBytes + kSlack, 1))),
      arena_end_(kArenaSegment + free_kib * 64u) {
    if (!bytes_) throw std::bad_alloc();
}

uint16_t Memory::allocate(uint32_t paragraphs) {
    // First fit, each block behind its one-paragraph arena header.
    uint32_t candidate = kArenaSegment;
    for (const auto& [segment, size] : used_) {
        if (candidate + 1 + paragraphs <= uint32_t(segment) - 1) break;
        candidate = segment + size;
    }
    if (candidate + 1 + paragraphs > arena_end_) return 0;
    uint16_t segment = static_cast<uint16_t>(candidate + 1);
    used_[segment] = paragraphs;
    return segment;
}

bool Memory::release(uint16_t segment) {
    return used_.erase(segment) == 1;
}

uint32_t Memory::largest_free() const {
    uint32_t best = 0, candidate = kArenaSegment;
    auto consider = [&](uint32_t gap_end) {
        if (gap_end > candidate + 1) best = std::max(best, gap_end - candidate - 1);
    };
    for (const auto& [segment, size] : used_) {
        consider(uint32_t(segment) - 1);
        candidate = segment + size;
    }
    consider(arena_end_);
    return best;
}

void* Memory::static_alloc(size_t bytes) {
    size_t rounded = (bytes + 15) & ~size_t(15);
    if (static_used_ + rounded > kStaticBytes) return nullptr;
    uint8_t* p = bytes_.get() + kDataSegment * 16u + static_used_;
    static_used_ += static_cast<uint32_t>(rounded);
    std::memset(p, 0, rounded);
    return p;
}

}  // namespace pc

namespace dos {

uint8_t* resolve(far_ptr p) {
    return pc::current().memory().bytes() + (p.linear() & 0xFFFFF);
}

far_ptr far_of(const void* p) {
    auto* base = pc::current().memory().bytes();
    auto* q = static_cast<const uint8_t*>(p);
    if (q < base || q >= base + pc::Memory::kBytes) return {};
    uint32_t linear = static_cast<uint32_t>(q - base);
    return {static_cast<uint16_t>(linear & 15), static_cast<uint16_t>(linear >> 4)};
}

namespace {

uint16_t take(uint32_t paragraphs) {
    pc::Machine& m = pc::current();
    m.check_signals();
    uint16_t segment = paragraphs > 0xFFFF ? 0 : m.memory().allocate(paragraphs);
    if (m.trace().on()) {
        if (segment)
            m.trace().line("alloc %04x %u", segment, paragraphs * 16);
        else
            m.trace().line("alloc - %u", paragraphs * 16);
    }
    return segment;
}

bool give_back(uint16_t segment) {
    pc::Machine& m = pc::current();
    bool ok = m.memory().release(segment);
    if (ok && m.trace().on()) m.trace().line("free %04x", segment);
    return ok;
}

}  // namespace

void* malloc(size_t bytes) {
    if (bytes > pc::Memory::kBytes) bytes = pc::Memory::kBytes;  // refused below
    uint32_t paragraphs = static_cast<uint32_t>((bytes + 15) / 16);
    if (paragraphs == 0) paragraphs = 1;
    uint16_t segment = take(paragraphs);
    return segment ? pc::current().memory().bytes() + segment * 16u : nullptr;
}

void free(void* p) {
    if (!p) return;
    far_ptr f = far_of(p);
    if (f.off == 0) give_back(f.seg);
}

int allocmem(unsigned paragraphs, unsigned* segment) {
    uint16_t s = take(paragraphs);
    if (!s) return static_cast<int>(pc::current().memory().largest_free());
    *segment = s;
    return -1;
}

int freemem(unsigned segment) {
    return give_back(static_cast<uint16_t>(segment)) ? 0 : -1;
}

void* static_alloc(size_t bytes) {
    return pc::current().memory().static_alloc(bytes);
}

}  // namespace dos
