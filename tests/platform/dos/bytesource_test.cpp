// The byte sources the parsers read: bytes in memory (sparse, of any length) and a file open on
// a DOS handle of the virtual PC.
#include "platform/bytesource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "support.h"

namespace {

std::string read_at(pc::ByteSource& src, uint64_t pos, size_t n, int64_t* got = nullptr) {
    std::string out(n, '?');
    const int64_t r = src.read(pos, out.data(), n);
    if (got) *got = r;
    out.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return out;
}

TEST(MemorySource, PiecesLieInZerosUpToTheLength) {
    // Given 10 GiB of zeros holding two pieces, one past 4 GiB
    pc::MemorySource src(10ull << 30);
    src.put(3, "abc");
    src.put((4ull << 30) + 1, "xyz");
    const std::string z(1, '\0');

    struct Case {
        uint64_t pos;
        size_t n;
        std::string bytes;
    };
    const Case cases[] = {
        {0, 7, z + z + z + "abc" + z},
        {4, 1, "b"},
        {(4ull << 30), 5, z + "xyz" + z},
        {(10ull << 30) - 2, 5, z + z},  // short at the end
        {10ull << 30, 5, ""},           // nothing past it
        {~0ull - 1, 5, ""},
    };
    EXPECT_EQ(src.length(), int64_t(10ull << 30));
    for (const Case& c : cases) EXPECT_EQ(read_at(src, c.pos, c.n), c.bytes) << c.pos;
}

TEST(MemorySource, LaterPiecesWinWhereTheyOverlap) {
    pc::MemorySource src(std::string("0123456789"));
    src.put(4, "ab");
    EXPECT_EQ(src.length(), 10);
    EXPECT_EQ(read_at(src, 0, 20), "0123ab6789");
}

TEST(DosFileSource, CountsFromTheHandlesPositionAndLeavesTheHandleOpen) {
    // Given a file open on a handle that already stands at byte 4
    test::TempDir dir;
    dir.write("F.BIN", "HEADvoice");
    test::MachineFixture machine(dir);
    const int fd = dos::open((dir / "F.BIN").c_str(), dos::kRead);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dos::lseek(fd, 4, dos::kSeekSet), 4);

    // When it is read as a byte source
    pc::DosFileSource src(fd);

    // Then positions and length count from there, reads past the end are short or empty,
    // and the handle stays open for its owner
    EXPECT_EQ(src.length(), 5);
    EXPECT_EQ(read_at(src, 0, 5), "voice");
    EXPECT_EQ(read_at(src, 3, 10), "ce");
    EXPECT_EQ(read_at(src, 100, 3), "");
    EXPECT_EQ(read_at(src, 1, 2), "oi");  // any order: every read seeks
    EXPECT_EQ(dos::close(fd), 0);
}

TEST(DosFileSource, FailedCallsGiveTheirDosError) {
    // Given a handle that is not open
    test::TempDir dir;
    test::MachineFixture machine(dir);
    pc::DosFileSource src(17);

    // When its length and bytes are asked for, Then both fail with "invalid handle"
    EXPECT_EQ(src.length(), -1);
    EXPECT_EQ(src.error(), 6);
    int64_t got = 0;
    read_at(src, 0, 4, &got);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(src.error(), 6);
}

}  // namespace
