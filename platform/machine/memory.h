// Conventional memory: the program's data segment, the heap and DOS memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace pc {

/// Heap and DOS memory blocks in conventional memory, in paragraphs. Each block is preceded
/// by a one-paragraph arena header, as DOS keeps them.
class Memory {
public:
    static constexpr uint32_t kBytes = 1u << 20;
    static constexpr uint16_t kDataSegment = 0x0100;   ///< the program's data segment
    static constexpr uint16_t kArenaSegment = 0x0800;  ///< first paragraph of free memory

    explicit Memory(unsigned free_kib);
    uint8_t* bytes() { return bytes_.get(); }
    /// Allocates `paragraphs`; the block's segment, or 0 when refused.
    uint16_t allocate(uint32_t paragraphs);
    /// false when `segment` is not an allocated block.
    bool release(uint16_t segment);
    /// The largest block that could be allocated now, in paragraphs.
    uint32_t largest_free() const;
    size_t blocks_in_use() const { return used_.size(); }
    void* static_alloc(size_t bytes);

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // calloc'd: pages the program never touches are never faulted in.
    std::unique_ptr<uint8_t[], Free> bytes_;
    uint32_t arena_end_;                 // one past the last free paragraph
    std::map<uint16_t, uint32_t> used_;  // block segment -> paragraphs (header excluded)
    uint32_t static_used_ = 0;
};

}  // namespace pc
