// Conventional memory in paragraphs: the heap and DOS blocks, each after a header paragraph.
#include "platform/machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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
