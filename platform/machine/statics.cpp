/*
 * Hands out storage for program statics inside the machine's own memory, found again by key.
 * reserve_program_statics must run before any other static allocation, so that its table sits at
 * the start of the data segment; program_static then searches that table and allocates on a key's
 * first use. A broken rule ends the process.
 */
#include "platform/statics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/machine.h"

namespace pc {

namespace {

constexpr char kMagic[8] = {'S', 'T', 'A', 'T', 'I', 'C', 'S', 0};
// A 16-byte head and 31 entries of 16 bytes make the table 512 bytes.
constexpr int kMaxStatics = 31;

/// The table at the start of the data segment: which key has which storage.
struct Table {
    char magic[8];
    uint32_t count;
    uint32_t unused;
    struct Entry {
        uint64_t key;
        uint32_t linear;
        uint32_t bytes;
    } entries[kMaxStatics];
};

uint8_t* data_segment(Machine& m) {
    return m.memory().bytes() + Memory::kDataSegment * 16u;
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "clipvoice: program statics: %s\n", what);
    std::abort();
}

}  // namespace

void reserve_program_statics(Machine& machine) {
    void* p = machine.memory().static_alloc(sizeof(Table));
    if (p != data_segment(machine)) broken("the table is not first in the data segment");
    // count needs no store, as static_alloc returns zeroed memory.
    std::memcpy(static_cast<Table*>(p)->magic, kMagic, sizeof kMagic);
}

void* program_static(const void* key, size_t bytes) {
    Machine& m = current();
    auto* table = reinterpret_cast<Table*>(data_segment(m));
    if (std::memcmp(table->magic, kMagic, sizeof kMagic) != 0) broken("not reserved at power-on");
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    for (uint32_t i = 0; i < table->count; ++i) {
        const Table::Entry& e = table->entries[i];
        if (e.key != id) continue;
        if (e.bytes != bytes) broken("one key, two sizes");
        return m.memory().bytes() + e.linear;
    }
    if (table->count == kMaxStatics) broken("table full");
    void* p = m.memory().static_alloc(bytes);
    if (!p) broken("data segment full");
    // Kept as an offset from the start of machine memory, from which a later lookup rebuilds the
    // pointer.
    const auto linear = static_cast<uint32_t>(static_cast<uint8_t*>(p) - m.memory().bytes());
    table->entries[table->count++] = {id, linear, static_cast<uint32_t>(bytes)};
    return p;
}

}  // namespace pc
