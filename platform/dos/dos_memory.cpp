// The DOS memory calls of dos.h (the heap, function 48h and 49h blocks, far pointers) over the
// current machine's memory, with their trace lines.
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/dos/dos_machine.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace dos {

// The mask wraps at 1 MB: linear 0x100000 lands on byte 0.
uint8_t* resolve(far_ptr p) {
    return pc::dos_memory().bytes() + (p.linear() & 0xFFFFF);
}

// The result is normalized, with an offset of 0 to 15: linear 0x12345 becomes 1234:0005. A pointer
// outside the machine's memory gives a default far_ptr.
far_ptr far_of(const void* p) {
    auto* base = pc::dos_memory().bytes();
    auto* q = static_cast<const uint8_t*>(p);
    if (q < base || q >= base + pc::Memory::kBytes) return {};
    uint32_t linear = static_cast<uint32_t>(q - base);
    return {static_cast<uint16_t>(linear & 15), static_cast<uint16_t>(linear >> 4)};
}

namespace {

// Returns 0 when nothing was allocated. Signals are checked before allocating, so an unwind from
// there can't leave a fresh block behind.
uint16_t take(uint32_t paragraphs) {
    pc::dos_check_signals();
    pc::Trace& trace = pc::dos_trace();
    uint16_t segment = paragraphs > 0xFFFF ? 0 : pc::dos_memory().allocate(paragraphs);
    if (trace.on()) {
        if (segment)
            trace.line("alloc %04x %u", segment, paragraphs * 16);
        else
            trace.line("alloc - %u", paragraphs * 16);
    }
    return segment;
}

bool give_back(uint16_t segment) {
    bool ok = pc::dos_memory().release(segment);
    pc::Trace& trace = pc::dos_trace();
    if (ok && trace.on()) trace.line("free %04x", segment);
    return ok;
}

}  // namespace

void* malloc(size_t bytes) {
    // Without the clamp, bytes + 15 could wrap for a size near SIZE_MAX and yield a one-paragraph
    // block.
    if (bytes > pc::Memory::kBytes) bytes = pc::Memory::kBytes;  // refused below
    uint32_t paragraphs = static_cast<uint32_t>((bytes + 15) / 16);
    if (paragraphs == 0) paragraphs = 1;
    uint16_t segment = take(paragraphs);
    return segment ? pc::dos_memory().bytes() + segment * 16u : nullptr;
}

void free(void* p) {
    if (!p) return;
    far_ptr f = far_of(p);
    // A block starts on a paragraph, so a pointer with a nonzero offset is silently ignored.
    if (f.off == 0) give_back(f.seg);
}

// Success is -1; on failure the result is what largest_free() reports and *segment stays
// untouched.
int allocmem(unsigned paragraphs, unsigned* segment) {
    uint16_t s = take(paragraphs);
    if (!s) return static_cast<int>(pc::dos_memory().largest_free());
    *segment = s;
    return -1;
}

int freemem(unsigned segment) {
    return give_back(static_cast<uint16_t>(segment)) ? 0 : -1;
}

void* static_alloc(size_t bytes) {
    return pc::dos_memory().static_alloc(bytes);
}

}  // namespace dos
