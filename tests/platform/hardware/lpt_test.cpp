// LPT1 between runs.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "support.h"

namespace {

using test::MachineFixture;
using test::TempDir;

TEST(Lpt, RegistersSurviveBetweenRuns) {
    TempDir dir;
    {
        MachineFixture f(dir);
        pc::outportb(0x378, 0x42);
        pc::outportb(0x37A, 0x04);
    }
    // Built on the same directory, after the closing brace has destroyed the first machine.
    MachineFixture f(dir);
    EXPECT_EQ(pc::inportb(0x378), 0x42);
    // The mask leaves bits 6 and 7 free to read either way.
    EXPECT_EQ(pc::inportb(0x37A) & 0x3F, 0x04);
}

}  // namespace
