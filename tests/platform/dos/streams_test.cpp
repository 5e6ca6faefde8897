// DOS streams over the handles: buffering, text mode, update and append modes, a full disk,
// the power-off.
#include "platform/dos/streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "dos_fixtures.h"
#include "platform/dos.h"
#include "support.h"

namespace {

using namespace dos_test;

TEST_F(DosTest, FullDiskGivesShortCountsAndStreamErrors) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Given drive X: on /dev, where "full" is a device that is always out of space
    // When a handle writes to it
    int h = dos::creat("X:\\full");
    ASSERT_GE(h, 5);
    // Then the write reports the short count 0 and "disk full"
    EXPECT_EQ(dos::write(h, "abcd", 4), 0);
    EXPECT_EQ(dos::doserrno(), dos::kErrDiskFull);
    dos::close(h);

    // When a stream writes less than its buffer and is closed
    dos::FILE* f = dos::fopen("X:\\FULL", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::fwrite("hello", 1, 5, f), 5u);  // still in the buffer
    EXPECT_EQ(dos::ferror(f), 0);
    // Then the flush fails, the stream knows it, and so does the close
    EXPECT_NE(dos::fflush(f), 0);
    EXPECT_NE(dos::ferror(f), 0);
    EXPECT_EQ(dos::fclose(f), -1);

    // When a stream writes byte by byte past its buffer
    f = dos::fopen("X:\\full", "w");
    ASSERT_NE(f, nullptr);
    int failed_at = -1;
    for (int i = 0; i < 200000 && failed_at < 0; ++i)
        if (dos::fputc('z', f) == -1) failed_at = i;
    // Then the byte that needs the first flush fails
    EXPECT_EQ(failed_at, 64 * 1024);
    EXPECT_NE(dos::ferror(f), 0);
    EXPECT_EQ(dos::fclose(f), -1);

    // When a block larger than the buffer goes straight to the device
    f = dos::fopen("X:\\full", "wb");
    ASSERT_NE(f, nullptr);
    std::string block(100000, 'b');
    // Then nothing of it counts as written
    EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), f), 0u);
    EXPECT_NE(dos::ferror(f), 0);
    EXPECT_EQ(dos::fclose(f), -1);
    EXPECT_EQ(files().open_count(), 0u);
}

struct TextCase {
    const char* what;
    std::string content;
    const char* mode;
    int n;
    std::vector<std::string> lines;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.what;
}

class DosTextTest : public DosTest, public testing::WithParamInterface<TextCase> {};

TEST_P(DosTextTest, FgetsReadsLines) {
    // Given a file with `content`
    const TextCase& c = GetParam();
    // When it is read line by line with fgets
    std::vector<std::string> lines = lines_of(c.content, c.mode, c.n);
    // Then these are the lines
    EXPECT_EQ(lines, c.lines) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosTextTest,
    testing::Values(
        TextCase{"crlf", "C:\\TONES\r\na1 0 3200\r\n", "r", 256, {"C:\\TONES\n", "a1 0 3200\n"}},
        TextCase{"cr anywhere", "a\rb\r\r\n\rc\r", "rt", 100, {"ab\n", "c"}},
        TextCase{"ctrl z ends", "one\ntwo\x1Athree\n", "r", 100, {"one\n", "two"}},
        TextCase{"ctrl z first",
                 "\x1A"
                 "abc\n",
                 "r",
                 100,
                 {}},
        TextCase{"empty", "", "r", 100, {}},
        TextCase{
            "last line without lf", "a1 0 3200\nb2 0 4100", "r", 100, {"a1 0 3200\n", "b2 0 4100"}},
        TextCase{"directory line over 255",
                 std::string(300, 'd') + "\r\n",
                 "r",
                 256,
                 {std::string(255, 'd'), std::string(45, 'd') + "\n"}},
        TextCase{"clip line of exactly 99",
                 std::string(99, 'c') + "\nx\n",
                 "r",
                 100,
                 {std::string(99, 'c'), "\n", "x\n"}},
        TextCase{"clip line of 150",
                 std::string(150, 'c') + "\n",
                 "r",
                 100,
                 {std::string(99, 'c'), std::string(51, 'c') + "\n"}},
        TextCase{"cr does not count toward the limit", "ab\r\r\rcd\n", "r", 5, {"abcd", "\n"}},
        TextCase{"binary keeps cr and ctrl z",
                 "a\r\nb\x1A"
                 "c",
                 "rb",
                 100,
                 {"a\r\n",
                  "b\x1A"
                  "c"}}),
    case_name<TextCase>);

TEST_F(DosTest, TextReadingAcrossTheBufferEdge) {
    // Given a text file whose CR LF straddles the 64 KiB buffer edge, then a Ctrl-Z
    std::string content = std::string(65535, 'a') + "\r\nb\x1Atail";
    dir.write("big.txt", content);
    dos::FILE* f = dos::fopen("C:\\big.txt", "r");
    ASSERT_NE(f, nullptr);
    // When it is read whole
    std::string got(70000, '\0');
    size_t n = dos::fread(got.data(), 1, got.size(), f);
    got.resize(n);
    // Then the CR is gone, the read stops at the Ctrl-Z, and the end is reported
    EXPECT_EQ(got, std::string(65535, 'a') + "\nb");
    EXPECT_NE(dos::feof(f), 0);
    EXPECT_EQ(dos::fgetc(f), -1);
    EXPECT_EQ(dos::fclose(f), 0);
}

TEST_F(DosTest, BinaryStreamsRoundTripByteByByte) {
    // Given 200000 bytes written with fputc, over several buffer fills
    dos::FILE* out = dos::fopen("C:\\BIG.BIN", "wb");
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 200000; ++i)
        ASSERT_EQ(dos::fputc(i * 7 + (i >> 9), out), (i * 7 + (i >> 9)) & 0xFF);
    EXPECT_EQ(dos::ftell(out), 200000);
    EXPECT_EQ(dos::fclose(out), 0);
    std::string host = dir.read("BIG.BIN");
    ASSERT_EQ(host.size(), 200000u);
    // When they are read back with fgetc
    dos::FILE* in = dos::fopen("C:\\big.bin", "rb");
    ASSERT_NE(in, nullptr);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i)
        if (dos::fgetc(in) != ((i * 7 + (i >> 9)) & 0xFF)) ++mismatches;
    // Then every byte is the one written, followed by the end of the file
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(dos::feof(in), 0);
    EXPECT_EQ(dos::fgetc(in), -1);
    EXPECT_NE(dos::feof(in), 0);
    EXPECT_EQ(dos::ftell(in), 200000);
    EXPECT_EQ(dos::fclose(in), 0);
}

TEST_F(DosTest, BlockTransfersMixWithSingleBytes) {
    // Given bytes written singly, as a block larger than the buffer, and singly again
    std::string block(200000, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31 + (i >> 11));
    dos::FILE* out = dos::fopen("C:\\MIX.BIN", "wb");
    ASSERT_NE(out, nullptr);
    for (char c : std::string("head")) dos::fputc(c, out);
    EXPECT_EQ(dos::fwrite(block.data(), 1, block.size(), out), block.size());
    dos::fputc('!', out);
    EXPECT_EQ(dos::ftell(out), long(4 + block.size() + 1));
    EXPECT_EQ(dos::fclose(out), 0);
    const std::string expected = "head" + block + "!";
    ASSERT_EQ(dir.read("MIX.BIN"), expected);
    // When they are read back the same mixed way
    dos::FILE* in = dos::fopen("C:\\MIX.BIN", "rb");
    ASSERT_NE(in, nullptr);
    std::string got;
    for (int i = 0; i < 3; ++i) got += char(dos::fgetc(in));
    std::string rest(expected.size(), '\0');
    size_t n = dos::fread(rest.data(), 1, 150000, in);
    n += dos::fread(rest.data() + n, 1, rest.size() - n, in);
    got += rest.substr(0, n);
    // Then the file comes back whole, in order
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_NE(dos::feof(in), 0);
    EXPECT_EQ(dos::fclose(in), 0);
}

TEST_F(DosTest, StreamSeekingKeepsThePositionRight) {
    // Given a stream part-way through a file
    dir.write("ten.bin", "0123456789");
    dos::FILE* f = dos::fopen("C:\\TEN.BIN", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::fgetc(f), '0');
    EXPECT_EQ(dos::fgetc(f), '1');
    // When its length is taken the way rowfix's filesize does
    long here = dos::ftell(f);
    ASSERT_EQ(dos::fseek(f, 0, dos::kSeekEnd), 0);
    long length = dos::ftell(f);
    ASSERT_EQ(dos::fseek(f, here, dos::kSeekSet), 0);
    // Then the length is right and reading goes on where it was
    EXPECT_EQ(length, 10);
    EXPECT_EQ(dos::fgetc(f), '2');
    // A seek before the start fails and moves nothing
    EXPECT_NE(dos::fseek(f, -4, dos::kSeekCur), 0);
    EXPECT_NE(dos::fseek(f, -1, dos::kSeekSet), 0);
    EXPECT_EQ(dos::ftell(f), 3);
    EXPECT_EQ(dos::fgetc(f), '3');
    // Seeking from the end, then reading past it, then seeking back clears the end
    ASSERT_EQ(dos::fseek(f, -2, dos::kSeekEnd), 0);
    char buf[8];
    EXPECT_EQ(dos::fread(buf, 1, sizeof buf, f), 2u);
    EXPECT_NE(dos::feof(f), 0);
    ASSERT_EQ(dos::fseek(f, 0, dos::kSeekSet), 0);
    EXPECT_EQ(dos::feof(f), 0);
    EXPECT_EQ(dos::fread(buf, 2, 2, f), 2u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(dos::fclose(f), 0);
}

struct UpdateCase {
    const char* what;
    const char* mode;
    std::string before;
    std::string after;
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.what;
}

class DosUpdateTest : public DosTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(DosUpdateTest, StreamModesWriteWhereTheyShould) {
    // Given a file "ABCDEF"
    const UpdateCase& c = GetParam();
    dir.write("u.bin", c.before);
    dos::FILE* f = dos::fopen("C:\\U.BIN", c.mode);
    ASSERT_NE(f, nullptr) << c.what;
    // When the stream reads one byte where it can, then writes "xy"
    if (c.mode[0] == 'r') {
        EXPECT_EQ(dos::fgetc(f), c.before[0]);
    }
    EXPECT_EQ(dos::fwrite("xy", 1, 2, f), 2u);
    EXPECT_EQ(dos::fclose(f), 0);
    // Then the file holds what the mode promises
    EXPECT_EQ(dir.read("u.bin"), c.after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DosUpdateTest,
    testing::Values(UpdateCase{"update overwrites behind the read", "r+b", "ABCDEF", "AxyDEF"},
                    UpdateCase{"write empties", "wb", "ABCDEF", "xy"},
                    UpdateCase{"text write keeps bytes", "w", "ABCDEF", "xy"},
                    UpdateCase{"append adds at the end", "a", "ABCDEF", "ABCDEFxy"},
                    UpdateCase{"append creates", "ab", "", "xy"}));

TEST_F(DosTest, StreamMisuseFailsWithoutHarm) {
    dir.write("r.txt", "abc");
    // A mode that is not one, or a file that is missing, opens nothing
    for (const char* mode : {"", "x", "rw", "rbb", "r+t+"}) {
        EXPECT_EQ(dos::fopen("C:\\R.TXT", mode), nullptr) << mode;
    }
    EXPECT_EQ(dos::fopen("C:\\MISSING.TXT", "r"), nullptr);
    EXPECT_EQ(dos::doserrno(), dos::kErrFileNotFound);
    EXPECT_EQ(files().open_count(), 0u);
    // Writing to a stream opened for reading is an error of the stream
    dos::FILE* f = dos::fopen("C:\\R.TXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::fputc('z', f), -1);
    EXPECT_NE(dos::ferror(f), 0);
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(dir.read("r.txt"), "abc");
    // Closing something that is not an open stream fails
    dos::FILE stranger;
    EXPECT_EQ(dos::fclose(&stranger), -1);
    EXPECT_EQ(dos::fclose(nullptr), -1);
    EXPECT_EQ(dos::fgets(nullptr, 10, nullptr), nullptr);
}

TEST_F(DosTest, PowerOffFlushesAndClosesWhatWasLeftOpen) {
    // Given a stream with buffered output and a handle, both left open
    dos::FILE* f = dos::fopen("C:\\LEFT.TXT", "wb");
    ASSERT_NE(f, nullptr);
    dos::fwrite("hello", 1, 5, f);
    dir.write("other", "x");
    ASSERT_GE(dos::open("C:\\OTHER", dos::kRead), 5);
    EXPECT_EQ(files().open_count(), 2u);
    // When the machine is powered off
    machine.reset();
    // Then the output reached the file, and the teardown was not traced
    EXPECT_EQ(dir.read("LEFT.TXT"), "hello");
    std::ifstream t(dir / ".trace");
    std::vector<std::string> closes;
    for (std::string line; std::getline(t, line);)
        if (line.rfind("close", 0) == 0) closes.push_back(line);
    EXPECT_TRUE(closes.empty());
}

}  // namespace
