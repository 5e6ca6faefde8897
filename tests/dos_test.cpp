// DOS file services: path mapping, handles, streams, find-first, delete, rename, trace.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/trace.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

/// Changes the process's directory for one test.
class InDirectory {
public:
    explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~InDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// ---- path mapping ------------------------------------------------------------------------

struct MapCase {
    const char* dos;
    const char* host;  ///< "{T}" stands for the directory of drive C:
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << '"' << c.dos << '"';
}

class MapDosPathTest : public testing::TestWithParam<MapCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        dir_->write("Tones/YIN/FA1.yin", "");
        dir_->write("My Clips/x.yin", "");
        dir_->write("dup/abc", "");
        dir_->write("dup/ABC", "");
        dir_->write("dup/aBc", "");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::array<std::string, 26> drives() {
        std::array<std::string, 26> d;
        d['C' - 'A'] = dir_->path().string();
        d['E' - 'A'] = dir_->path().string() + "/";
        return d;  // D: and the rest stay empty: the host root
    }
    static test::TempDir* dir_;
};

test::TempDir* MapDosPathTest::dir_ = nullptr;

TEST_P(MapDosPathTest, MapsToHostPath) {
    // Given a drive C: with mixed-case directories
    const MapCase& c = GetParam();
    // When the DOS path is mapped
    std::string host = pc::map_dos_path(c.dos, drives());
    // Then it names the host path, existing components found without regard to case
    EXPECT_EQ(host, replace_all(c.host, "{T}", dir_->path().string())) << "DOS path " << c.dos;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MapDosPathTest,
    testing::Values(
        // drive letters and separators
        MapCase{"C:\\Tones\\YIN\\FA1.yin", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"C:\\TONES\\YIN\\fa1.YIN", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"c:/tones/yin/Fa1.Yin", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"C:\\tones/yin\\fa1.yin", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"C:\\\\TONES\\\\\\YIN//FA1.YIN", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"\\TONES\\YIN\\FA1.YIN", "{T}/Tones/YIN/FA1.yin"}, MapCase{"/tones", "{T}/Tones"},
        MapCase{"C:TONES\\YIN", "{T}/Tones/YIN"}, MapCase{"C:", "{T}"}, MapCase{"C:\\", "{T}"},
        MapCase{"E:\\tones", "{T}/Tones"}, MapCase{"D:\\no-such-dir\\x.yin", "/no-such-dir/x.yin"},
        MapCase{"D:", "/"},
        // what does not exist stays as written, and nothing below it is looked up
        MapCase{"C:\\NEW\\Thing.Txt", "{T}/NEW/Thing.Txt"},
        MapCase{"C:\\tones\\NEW\\tones", "{T}/Tones/NEW/tones"},
        // blanks are part of a name
        MapCase{"C:\\MY CLIPS\\X.YIN", "{T}/My Clips/x.yin"},
        MapCase{"C:\\My Clips \\x.yin", "{T}/My Clips /x.yin"},
        // several names differing in case only: the one as written, else the first sorted
        MapCase{"C:\\dup\\abc", "{T}/dup/abc"}, MapCase{"C:\\dup\\ABc", "{T}/dup/ABC"},
        // "." and "..", never above the drive's directory
        MapCase{"C:\\TONES\\.\\YIN\\..\\YIN", "{T}/Tones/YIN"},
        MapCase{"C:\\..\\..\\etc\\passwd", "{T}/etc/passwd"},
        // relative paths stay relative; the empty path never opens
        MapCase{"qdxtemp.tmp", "qdxtemp.tmp"}, MapCase{"sub\\NOYIN.YIN", "sub/NOYIN.YIN"},
        MapCase{"..\\up", "../up"}, MapCase{".", "."}, MapCase{"", ""}));

TEST(MapDosPath, RelativePathsFindComponentsWithoutCase) {
    // Given a current directory holding Tones/YIN/FA1.yin
    test::TempDir dir;
    dir.write("Tones/YIN/FA1.yin", "x");
    InDirectory here(dir.path());
    std::array<std::string, 26> drives;
    // When a relative DOS path in other case is mapped
    // Then the existing components are found, and the path stays relative
    EXPECT_EQ(pc::map_dos_path("TONES\\yin\\fa1.YIN", drives), "Tones/YIN/FA1.yin");
    EXPECT_EQ(pc::map_dos_path("tones\\missing.yin", drives), "Tones/missing.yin");
}

// ---- on a machine ------------------------------------------------------------------------

class DosTest : public testing::Test {
protected:
    void SetUp() override {
        pc::Settings s = test::quiet_settings(dir);
        s.drives['C' - 'A'] = dir.path().string();
        s.drives['X' - 'A'] = "/dev";
        s.trace_path = (dir / ".trace").string();
        machine = std::make_unique<test::MachineFixture>(dir, s);
    }

    pc::FileTable& files() { return machine->machine().files(); }

    /// The file-service lines of the trace so far.
    std::vector<std::string> file_trace() {
        machine->machine().trace().flush();
        std::vector<std::string> out;
        std::ifstream t(dir / ".trace");
        for (std::string line; std::getline(t, line);) {
            for (const char* kind : {"open ", "create ", "close ", "delete ", "find ", "rename "})
                if (line.rfind(kind, 0) == 0) out.push_back(line);
        }
        return out;
    }

    /// Every line fgets gives for `content` read in `mode` with buffer size `n`.
    std::vector<std::string> lines_of(const std::string& content, const char* mode, int n) {
        dir.write("lines.txt", content);
        dos::FILE* f = dos::fopen("C:\\LINES.TXT", mode);
        EXPECT_NE(f, nullptr);
        std::vector<std::string> lines;
        if (!f) return lines;
        std::vector<char> buf(size_t(n) + 8, '#');
        while (dos::fgets(buf.data(), n, f)) {
            lines.emplace_back(buf.data());
            if (lines.size() > 100) break;  // a reader that never ends is a failure too
        }
        dos::fclose(f);
        return lines;
    }

    test::TempDir dir;
    std::unique_ptr<test::MachineFixture> machine;
};

TEST_F(DosTest, HandlesReadSeekAndReuseTheLowestNumber) {
    // Given a ten-byte file
    dir.write("data.bin", "0123456789");
    // When it is opened twice
    int a = dos::open("C:\\DATA.BIN", dos::kRead);
    int b = dos::open("c:/data.bin", dos::kRead);
    // Then the handles count from 5
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(files().open_count(), 2u);

    char buf[16] = {};
    EXPECT_EQ(dos::read(a, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(dos::lseek(a, 2, dos::kSeekCur), 6);
    EXPECT_EQ(dos::read(a, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(dos::read(a, buf, sizeof buf), 0);
    // The length leaves the position alone
    EXPECT_EQ(dos::filelength(a), 10);
    EXPECT_EQ(dos::lseek(a, 0, dos::kSeekCur), 10);
    // A seek before the start fails and keeps the position
    EXPECT_EQ(dos::lseek(a, -11, dos::kSeekEnd), -1L);
    EXPECT_EQ(dos::doserrno(), pc::kErrSeek);
    EXPECT_EQ(dos::lseek(a, -3, dos::kSeekSet), -1L);
    EXPECT_EQ(dos::lseek(a, 0, dos::kSeekCur), 10);
    EXPECT_EQ(dos::lseek(a, -10, dos::kSeekEnd), 0);

    // When the first is closed, the next open takes its number again
    EXPECT_EQ(dos::close(a), 0);
    EXPECT_EQ(dos::close(a), -1);
    EXPECT_EQ(dos::doserrno(), pc::kErrInvalidHandle);
    EXPECT_EQ(dos::read(a, buf, 1), -1);
    EXPECT_EQ(dos::open("C:\\DATA.BIN", dos::kRead), 5);
    EXPECT_EQ(dos::close(5), 0);
    EXPECT_EQ(dos::close(b), 0);
    EXPECT_EQ(files().open_count(), 0u);
}

TEST_F(DosTest, HandleTableHasRoomForFifteenFiles) {
    // Given a file
    dir.write("f", "x");
    // When it is opened until the table is full
    std::vector<int> handles;
    for (int i = 0; i < 15; ++i) handles.push_back(dos::open("C:\\F", dos::kRead));
    // Then handles 5 to 19 were given, and the next open fails with "too many open files"
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    EXPECT_EQ(dos::open("C:\\F", dos::kRead), -1);
    EXPECT_EQ(dos::doserrno(), pc::kErrTooManyOpenFiles);
    EXPECT_EQ(dos::fopen("C:\\F", "rb"), nullptr);
    for (int h : handles) dos::close(h);
}

struct OpenFailure {
    const char* what;
    const char* path;
    int access;
    int doserrno;
};

void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.what;
}

class DosOpenFailureTest : public DosTest, public testing::WithParamInterface<OpenFailure> {};

TEST_P(DosOpenFailureTest, OpenFailsWithDosError) {
    // Given a directory, a FIFO and a file
    fs::create_directories(dir / "clips");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    dir.write("file.txt", "x");
    const OpenFailure& c = GetParam();
    // When the path is opened
    int h = dos::open(c.path, c.access);
    // Then the open fails with the DOS error code, and nothing stays open
    EXPECT_EQ(h, -1) << c.what;
    EXPECT_EQ(dos::doserrno(), c.doserrno) << c.what;
    EXPECT_EQ(files().open_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosOpenFailureTest,
    testing::Values(OpenFailure{"missing file", "C:\\NOFILE.TXT", dos::kRead, 2},
                    OpenFailure{"missing directory", "C:\\NODIR\\F.TXT", dos::kRead, 3},
                    OpenFailure{"file used as directory", "C:\\FILE.TXT\\X", dos::kRead, 3},
                    OpenFailure{"directory", "C:\\CLIPS", dos::kRead, 5},
                    OpenFailure{"directory for writing", "C:\\CLIPS", dos::kWrite, 5},
                    OpenFailure{"FIFO", "C:\\PIPE", dos::kRead, 5},
                    OpenFailure{"device for reading", "X:\\zero", dos::kRead, 5},
                    OpenFailure{"empty path", "", dos::kRead, 2},
                    OpenFailure{"bad access", "C:\\FILE.TXT", 3, 12}),
    [](const testing::TestParamInfo<OpenFailure>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(DosTest, CreatEmptiesAFileAndMakesNewOnesWithTheUmask) {
    // Given an existing file and a umask of 027
    dir.write("old.txt", "old contents");
    mode_t saved = ::umask(027);
    // When both an existing and a new file are created
    int old_h = dos::creat("C:\\OLD.TXT");
    int new_h = dos::creat("C:\\NEW.TXT");
    ::umask(saved);
    // Then the existing one is empty and the new one has 0666 less the umask
    ASSERT_GE(old_h, 5);
    ASSERT_GE(new_h, 5);
    EXPECT_EQ(dos::filelength(old_h), 0);
    EXPECT_EQ(mode_of(dir / "NEW.TXT"), 0640u);
    EXPECT_EQ(dos::write(new_h, "abc", 3), 3);
    // A created handle is for writing only
    char c;
    EXPECT_EQ(dos::read(new_h, &c, 1), -1);
    EXPECT_EQ(dos::doserrno(), pc::kErrAccessDenied);
    dos::close(old_h);
    dos::close(new_h);
    EXPECT_EQ(dir.read("NEW.TXT"), "abc");
}

TEST_F(DosTest, FullDiskGivesShortCountsAndStreamErrors) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Given drive X: on /dev, where "full" is a device that is always out of space
    // When a handle writes to it
    int h = dos::creat("X:\\full");
    ASSERT_GE(h, 5);
    // Then the write reports the short count 0 and "disk full"
    EXPECT_EQ(dos::write(h, "abcd", 4), 0);
    EXPECT_EQ(dos::doserrno(), pc::kErrDiskFull);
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
    [](const testing::TestParamInfo<TextCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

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
    EXPECT_EQ(dos::doserrno(), pc::kErrFileNotFound);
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

struct FindCase {
    const char* what;
    const char* path;
    int attrib;
    int result;
    uint8_t ff_attrib;    ///< when found
    const char* ff_name;  ///< when found
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.what;
}

class DosFindTest : public DosTest, public testing::WithParamInterface<FindCase> {
protected:
    void SetUp() override {
        DosTest::SetUp();
        dir.write("PLAIN.DRV", "12345");
        dir.write("ro.drv", "");
        fs::permissions(dir / "ro.drv", fs::perms::owner_read | fs::perms::group_read);
        dir.write("DRV/CTVDSK.DRV", "driver");
        dir.write("averyveryverylongname.txt", "");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
        for (auto [name, value] : {std::pair{"hidden.drv", "2"}, std::pair{"system.drv", "4"},
                                   std::pair{"flagged.drv", "1"}}) {
            dir.write(name, "");
            std::string p = (dir / name).string();
            if (::setxattr(p.c_str(), "user.dos.attrib", value, std::strlen(value), 0) != 0)
                xattrs_refused_ = true;
        }
    }
    bool xattrs_refused_ = false;
};

TEST_P(DosFindTest, FindFirstMatchesAsDosDoes) {
    const FindCase& c = GetParam();
    if (xattrs_refused_ && std::string(c.what).find("xattr") != std::string::npos)
        GTEST_SKIP() << "the file system refuses user extended attributes";
    // Given files, a directory and a FIFO of various attributes
    dos::ffblk blk{};
    // When find-first looks for one with the search attribute
    int r = dos::findfirst(c.path, &blk, c.attrib);
    // Then it matches as DOS would, filling in what it found
    EXPECT_EQ(r, c.result) << c.what;
    if (r == 0 && c.result == 0) {
        EXPECT_EQ(blk.ff_attrib, c.ff_attrib) << c.what;
        EXPECT_STREQ(blk.ff_name, c.ff_name) << c.what;
    }
}

constexpr uint8_t kA = dos::kAttrArchive;

INSTANTIATE_TEST_SUITE_P(
    Cases, DosFindTest,
    testing::Values(
        FindCase{"plain file", "C:\\PLAIN.DRV", 0, 0, kA, "PLAIN.DRV"},
        FindCase{"name in other case", "c:\\drv\\ctvdsk.drv", 0, 0, kA, "CTVDSK.DRV"},
        FindCase{"read-only matches", "C:\\RO.DRV", 0, 0, kA | dos::kAttrReadOnly, "ro.drv"},
        FindCase{"long name is cut", "C:\\AVERYVERYVERYLONGNAME.TXT", 0, 0, kA, "averyveryver"},
        FindCase{"directory not ordinary", "C:\\DRV", 0, -1, 0, ""},
        FindCase{"directory when asked", "C:\\DRV", dos::kAttrDirectory, 0, dos::kAttrDirectory,
                 "DRV"},
        FindCase{"fifo never", "C:\\PIPE", 0x37, -1, 0, ""},
        FindCase{"device never", "X:\\null", 0x37, -1, 0, ""},
        FindCase{"missing", "C:\\NONE.DRV", 0, -1, 0, ""},
        FindCase{"missing directory", "C:\\NODIR\\X.DRV", 0, -1, 0, ""},
        FindCase{"empty", "", 0, -1, 0, ""},
        FindCase{"xattr hidden not ordinary", "C:\\HIDDEN.DRV", 0, -1, 0, ""},
        FindCase{"xattr hidden when asked", "C:\\HIDDEN.DRV", dos::kAttrHidden, 0, dos::kAttrHidden,
                 "hidden.drv"},
        FindCase{"xattr system not ordinary", "C:\\SYSTEM.DRV", dos::kAttrHidden, -1, 0, ""},
        FindCase{"xattr read-only matches", "C:\\FLAGGED.DRV", 0, 0, dos::kAttrReadOnly,
                 "flagged.drv"}),
    [](const testing::TestParamInfo<FindCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(DosTest, FindFirstReportsSizeAndWhyNothingMatched) {
    dir.write("five.bin", "12345");
    dos::ffblk blk{};
    EXPECT_EQ(dos::findfirst("C:\\FIVE.BIN", &blk, 0), 0);
    EXPECT_EQ(blk.ff_fsize, 5u);
    EXPECT_EQ(dos::findfirst("C:\\SIX.BIN", &blk, 0), -1);
    EXPECT_EQ(dos::doserrno(), pc::kErrNoMoreFiles);
    EXPECT_EQ(dos::findfirst("C:\\NODIR\\SIX.BIN", &blk, 0), -1);
    EXPECT_EQ(dos::doserrno(), pc::kErrPathNotFound);
}

struct UnlinkCase {
    const char* what;
    const char* path;
    int result;
    int doserrno;  ///< when it fails
};

void PrintTo(const UnlinkCase& c, std::ostream* os) {
    *os << c.what;
}

class DosUnlinkTest : public DosTest, public testing::WithParamInterface<UnlinkCase> {};

TEST_P(DosUnlinkTest, DeletesOnlyWritableFiles) {
    // Given a file, a read-only file, a directory and a FIFO
    dir.write("QDXTEMP.TMP", "x");
    dir.write("ro.tmp", "x");
    fs::permissions(dir / "ro.tmp", fs::perms::owner_read);
    fs::create_directories(dir / "YIN");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const UnlinkCase& c = GetParam();
    // When the path is deleted
    int r = dos::unlink(c.path);
    // Then only the plain writable file goes
    EXPECT_EQ(r, c.result) << c.what;
    if (r != 0) {
        EXPECT_EQ(dos::doserrno(), c.doserrno) << c.what;
    }
    EXPECT_EQ(dir.exists("QDXTEMP.TMP"), c.result != 0) << c.what;
    EXPECT_TRUE(dir.exists("ro.tmp") && dir.exists("YIN") && dir.exists("pipe"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DosUnlinkTest,
                         testing::Values(UnlinkCase{"file", "C:\\qdxtemp.tmp", 0, 0},
                                         UnlinkCase{"read-only", "C:\\RO.TMP", -1, 5},
                                         UnlinkCase{"directory", "C:\\YIN", -1, 5},
                                         UnlinkCase{"fifo", "C:\\PIPE", -1, 5},
                                         UnlinkCase{"missing", "C:\\NONE.TMP", -1, 2},
                                         UnlinkCase{"missing directory", "C:\\NODIR\\QDXTEMP.TMP",
                                                    -1, 3}));

TEST_F(DosTest, RenameReplacesAndKeepsTheReplacedPermissions) {
    // Given a new file and an existing one with its own permissions
    dir.write("new.tmp", "converted");
    fs::permissions(dir / "new.tmp", fs::perms(0600));
    dir.write("OUT.QDX", "old");
    fs::permissions(dir / "OUT.QDX", fs::perms(0640));
    // When the new one is renamed onto the existing one, named in other case
    EXPECT_EQ(dos::rename("C:\\NEW.TMP", "C:\\out.qdx"), 0);
    // Then the existing name holds the new contents with the old permission bits
    EXPECT_FALSE(dir.exists("new.tmp"));
    EXPECT_EQ(dir.read("OUT.QDX"), "converted");
    EXPECT_EQ(mode_of(dir / "OUT.QDX"), 0640u);
    // A rename to a fresh name keeps the file's own bits; a missing file fails
    EXPECT_EQ(dos::rename("C:\\OUT.QDX", "C:\\FRESH.QDX"), 0);
    EXPECT_EQ(mode_of(dir / "FRESH.QDX"), 0640u);
    EXPECT_EQ(dos::rename("C:\\OUT.QDX", "C:\\FRESH.QDX"), -1);
    EXPECT_EQ(dos::doserrno(), pc::kErrFileNotFound);
    EXPECT_EQ(dir.read("FRESH.QDX"), "converted");
}

TEST_F(DosTest, FileServicesAreTracedWithTheProgramsPaths) {
    // Given a clean trace
    dir.write("IN.QDX", "x");
    // When the program works with files
    dos::open("missing.txt", dos::kRead);
    int h = dos::creat("C:\\OUT.TXT");
    dos::close(h);
    dos::close(h);  // not open: no line
    dos::FILE* f = dos::fopen("C:\\out.txt", "r+b");
    dos::fclose(f);
    f = dos::fopen("C:\\APP.TXT", "a");
    dos::fclose(f);
    int rw = dos::open("c:/in.qdx", dos::kReadWrite);
    dos::close(rw);
    dos::ffblk blk;
    dos::findfirst("C:\\OUT.TXT", &blk, 0);
    dos::findfirst("C:\\NOPE", &blk, 0);
    dos::rename("C:\\APP.TXT", "C:\\MY FILE.TXT");
    dos::unlink("C:\\OUT.TXT");
    dos::unlink("C:\\OUT.TXT");
    // Then each step is one line, with the path as the program gave it
    EXPECT_EQ(file_trace(), (std::vector<std::string>{
                                "open - r missing.txt",
                                "create 5 C:\\OUT.TXT",
                                "close 5",
                                "open 5 rw C:\\out.txt",
                                "close 5",
                                "create 5 C:\\APP.TXT",
                                "close 5",
                                "open 5 rw c:/in.qdx",
                                "close 5",
                                "find 0 C:\\OUT.TXT",
                                "find -1 C:\\NOPE",
                                "rename 0 C:\\MY FILE.TXT",
                                "delete 0 C:\\OUT.TXT",
                                "delete -1 C:\\OUT.TXT",
                            }));
}

TEST_F(DosTest, EnvironmentIsTheHostsEnvironment) {
    // Given a variable set in the host environment and one that is not
    ::setenv("CLIPVOICE_DOS_TEST", "C:\\SB16", 1);
    ::unsetenv("CLIPVOICE_DOS_TEST_UNSET");
    // Then the program sees the one and not the other
    ASSERT_NE(dos::getenv("CLIPVOICE_DOS_TEST"), nullptr);
    EXPECT_STREQ(dos::getenv("CLIPVOICE_DOS_TEST"), "C:\\SB16");
    EXPECT_EQ(dos::getenv("CLIPVOICE_DOS_TEST_UNSET"), nullptr);
    ::unsetenv("CLIPVOICE_DOS_TEST");
}

}  // namespace
