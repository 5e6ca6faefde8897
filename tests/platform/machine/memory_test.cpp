// Conventional memory: blocks in paragraphs, far pointers, the allocation calls.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "support.h"

namespace {

using test::MachineFixture;
using test::TempDir;

TEST(Memory, ExhaustsAtTheConfiguredSizeAndGivesBlocksBack) {
    // Given 64 KiB of free memory (4096 paragraphs, one of them for each block's header)
    TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.memory_kib = 64;
    MachineFixture f(dir, s);

    // When two 32000-byte blocks are asked for, then a third
    void* a = dos::malloc(32000);
    void* b = dos::malloc(32000);
    void* c = dos::malloc(32000);

    // Then the first two fit, the third does not, and giving one back makes room again
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    dos::free(a);
    void* d = dos::malloc(32000);
    EXPECT_EQ(d, a);
    dos::free(b);
    dos::free(d);
    EXPECT_EQ(f.machine().memory().blocks_in_use(), 0u);
}

TEST(Memory, FarPointersResolveToTheSameBytes) {
    TempDir dir;
    MachineFixture f(dir);
    // Given a heap block and a DOS memory block
    auto* p = static_cast<uint8_t*>(dos::malloc(100));
    unsigned seg = 0;
    ASSERT_EQ(dos::allocmem(4, &seg), -1);

    // Then the far address of the heap block is paragraph aligned and resolves back to it
    dos::far_ptr fp = dos::far_of(p);
    EXPECT_EQ(fp.off, 0);
    EXPECT_EQ(dos::resolve(fp), p);
    p[5] = 0x5A;
    EXPECT_EQ(*dos::resolve({5, fp.seg}), 0x5A);
    // And segment:offset pairs that name the same linear address are the same byte
    EXPECT_EQ(dos::resolve({0x15, static_cast<uint16_t>(seg)}),
              dos::resolve({0x05, static_cast<uint16_t>(seg + 1)}));
    EXPECT_EQ(dos::freemem(seg), 0);
    EXPECT_EQ(dos::freemem(seg), -1);
    dos::free(p);
}

TEST(Memory, AllocmemReportsTheLargestBlockWhenRefused) {
    TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.memory_kib = 1;  // 64 paragraphs
    MachineFixture f(dir, s);
    unsigned seg = 0;
    EXPECT_EQ(dos::allocmem(64, &seg), 63);
    EXPECT_EQ(dos::allocmem(63, &seg), -1);
}

}  // namespace
