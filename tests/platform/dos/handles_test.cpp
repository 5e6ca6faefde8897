// The DOS handle table: open, create, read, write, seek, close; find-first, delete, rename;
// the DOS errors and the trace lines of each.
#include "platform/dos/handles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dos_fixtures.h"
#include "platform/dos.h"
#include "support.h"

namespace {

using namespace dos_test;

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
    EXPECT_EQ(dos::doserrno(), dos::kErrSeek);
    EXPECT_EQ(dos::lseek(a, -3, dos::kSeekSet), -1L);
    EXPECT_EQ(dos::lseek(a, 0, dos::kSeekCur), 10);
    EXPECT_EQ(dos::lseek(a, -10, dos::kSeekEnd), 0);

    // When the first is closed, the next open takes its number again
    EXPECT_EQ(dos::close(a), 0);
    EXPECT_EQ(dos::close(a), -1);
    EXPECT_EQ(dos::doserrno(), dos::kErrInvalidHandle);
    EXPECT_EQ(dos::read(a, buf, 1), -1);
    EXPECT_EQ(dos::open("C:\\DATA.BIN", dos::kRead), 5);
    EXPECT_EQ(dos::close(5), 0);
    EXPECT_EQ(dos::close(b), 0);
    EXPECT_EQ(files().open_count(), 0u);
}

TEST_F(DosTest, EachHandleKeepsItsOwnFilePointerOverTheSameFile) {
    // Given a file opened twice for reading and writing
    dir.write("data.bin", "0123456789");
    int a = dos::open("C:\\DATA.BIN", dos::kReadWrite);
    int b = dos::open("C:\\DATA.BIN", dos::kReadWrite);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    char buf[16] = {};
    // When one reads and writes, the other's pointer stays where it was, and it reads what
    // the first wrote
    EXPECT_EQ(dos::read(a, buf, 3), 3);
    EXPECT_EQ(dos::write(a, "ab", 2), 2);
    EXPECT_EQ(dos::lseek(a, 0, dos::kSeekCur), 5);
    EXPECT_EQ(dos::lseek(b, 0, dos::kSeekCur), 0);
    EXPECT_EQ(dos::read(b, buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "012ab5");
    // A write past the end leaves a hole of zeros, and the length follows it
    EXPECT_EQ(dos::lseek(b, 12, dos::kSeekSet), 12);
    EXPECT_EQ(dos::write(b, "Z", 1), 1);
    EXPECT_EQ(dos::filelength(a), 13);
    EXPECT_EQ(dos::lseek(a, -3, dos::kSeekEnd), 10);
    EXPECT_EQ(dos::read(a, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("\0\0Z", 3));
    EXPECT_EQ(dos::lseek(a, 0, dos::kSeekCur), 13);
    EXPECT_EQ(dos::close(a), 0);
    EXPECT_EQ(dos::close(b), 0);
    EXPECT_EQ(dir.read("data.bin"), std::string("012ab56789\0\0Z", 13));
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
    EXPECT_EQ(dos::doserrno(), dos::kErrTooManyOpenFiles);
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
    case_name<OpenFailure>);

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
    EXPECT_EQ(dos::doserrno(), dos::kErrAccessDenied);
    dos::close(old_h);
    dos::close(new_h);
    EXPECT_EQ(dir.read("NEW.TXT"), "abc");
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
    case_name<FindCase>);

TEST_F(DosTest, FindFirstReportsSizeAndWhyNothingMatched) {
    dir.write("five.bin", "12345");
    dos::ffblk blk{};
    EXPECT_EQ(dos::findfirst("C:\\FIVE.BIN", &blk, 0), 0);
    EXPECT_EQ(blk.ff_fsize, 5u);
    EXPECT_EQ(dos::findfirst("C:\\SIX.BIN", &blk, 0), -1);
    EXPECT_EQ(dos::doserrno(), dos::kErrNoMoreFiles);
    EXPECT_EQ(dos::findfirst("C:\\NODIR\\SIX.BIN", &blk, 0), -1);
    EXPECT_EQ(dos::doserrno(), dos::kErrPathNotFound);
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
    EXPECT_EQ(dos::doserrno(), dos::kErrFileNotFound);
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

// ---- read-only files -----------------------------------------------------------------------

/// How a file is made read-only: the DOS attribute's bit, or no owner write permission.
enum class ReadOnlyBy { kAttribute, kMode };

void PrintTo(ReadOnlyBy by, std::ostream* os) {
    *os << (by == ReadOnlyBy::kAttribute ? "by attribute" : "by mode");
}

struct ReadOnlyCase {
    const char* what;
    /// The call on the read-only file C:\RO.TXT (C:\NEW.TXT is a writable file beside it);
    /// what it returns when refused.
    int (*call)();
    int refused;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
    *os << c.what;
}

int open_handle(const char* path, int access) {
    int h = dos::open(path, access);
    if (h >= 0) dos::close(h);
    return h;
}

int open_stream(const char* path, const char* mode) {
    dos::FILE* f = dos::fopen(path, mode);
    if (!f) return -1;
    dos::fwrite("xy", 1, 2, f);
    dos::fclose(f);
    return 0;
}

class DosReadOnlyTest : public DosTest,
                        public testing::WithParamInterface<std::tuple<ReadOnlyCase, ReadOnlyBy>> {};

TEST_P(DosReadOnlyTest, IsRefusedWhoeverRunsIt) {
    // Given a read-only file, by its attribute or its mode (root may write it on the host)
    const auto& [c, by] = GetParam();
    dir.write("RO.TXT", "keep");
    dir.write("NEW.TXT", "new");
    if (by == ReadOnlyBy::kAttribute) {
        if (::setxattr((dir / "RO.TXT").c_str(), "user.dos.attrib", "33", 2, 0) != 0)
            GTEST_SKIP() << "the file system refuses user extended attributes";
    } else {
        fs::permissions(dir / "RO.TXT", fs::perms(0444));
    }
    // When the call would change it
    int r = c.call();
    // Then DOS refuses it with "access denied", and both files are as they were
    EXPECT_EQ(r, c.refused) << c.what;
    EXPECT_EQ(dos::doserrno(), dos::kErrAccessDenied) << c.what;
    EXPECT_EQ(dir.read("RO.TXT"), "keep") << c.what;
    EXPECT_EQ(dir.read("NEW.TXT"), "new") << c.what;
    EXPECT_FALSE(dir.exists("OTHER.TXT")) << c.what;
    EXPECT_EQ(files().open_count(), 0u);
    // Reading it is still allowed
    EXPECT_EQ(open_handle("C:\\RO.TXT", dos::kRead), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DosReadOnlyTest,
    testing::Combine(
        testing::Values(ReadOnlyCase{"open for writing",
                                     [] { return open_handle("C:\\RO.TXT", dos::kWrite); }, -1},
                        ReadOnlyCase{"open for update",
                                     [] { return open_handle("C:\\ro.txt", dos::kReadWrite); }, -1},
                        ReadOnlyCase{"creat",
                                     [] {
                                         int h = dos::creat("C:\\RO.TXT");
                                         if (h >= 0) dos::close(h);
                                         return h;
                                     },
                                     -1},
                        ReadOnlyCase{"fopen w", [] { return open_stream("C:\\RO.TXT", "wb"); }, -1},
                        ReadOnlyCase{"fopen a", [] { return open_stream("C:\\RO.TXT", "a"); }, -1},
                        ReadOnlyCase{"fopen r+", [] { return open_stream("C:\\RO.TXT", "r+b"); },
                                     -1},
                        ReadOnlyCase{"delete", [] { return dos::unlink("C:\\RO.TXT"); }, -1},
                        ReadOnlyCase{"rename it",
                                     [] { return dos::rename("C:\\RO.TXT", "C:\\OTHER.TXT"); }, -1},
                        ReadOnlyCase{"rename onto it",
                                     [] { return dos::rename("C:\\NEW.TXT", "C:\\RO.TXT"); }, -1}),
        testing::Values(ReadOnlyBy::kAttribute, ReadOnlyBy::kMode)),
    [](const testing::TestParamInfo<std::tuple<ReadOnlyCase, ReadOnlyBy>>& info) {
        std::string name = std::get<0>(info.param).what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name + (std::get<1>(info.param) == ReadOnlyBy::kAttribute ? "_attribute" : "_mode");
    });

TEST_F(DosTest, AFileMadeWithoutOwnerWriteIsStillWrittenByItsCreator) {
    // Given a umask that takes the owner's write permission away
    mode_t saved = ::umask(0222);
    // When a new file is created and written
    int h = dos::creat("C:\\MADE.TXT");
    dos::FILE* f = dos::fopen("C:\\APPENDED.TXT", "a");
    ::umask(saved);
    // Then the handle that made it writes it: it was not read-only when it was made
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos::write(h, "abc", 3), 3);
    EXPECT_EQ(dos::close(h), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos::fwrite("de", 1, 2, f), 2u);
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(dir.read("MADE.TXT"), "abc");
    EXPECT_EQ(dir.read("APPENDED.TXT"), "de");
    // And once made, it is read-only
    EXPECT_EQ(dos::creat("C:\\MADE.TXT"), -1);
    EXPECT_EQ(dos::doserrno(), dos::kErrAccessDenied);
}

// ---- create-new and commit --------------------------------------------------------------

/// The create lines among the file-service lines of a trace.
std::vector<std::string> creates(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.rfind("create ", 0) == 0) out.push_back(line);
    return out;
}

TEST_F(DosTest, CreatNewMakesAFileWhereNothingIs) {
    // Given nothing under the name
    // When a new file is created there and written
    int h = dos::creatnew("C:\\NEW.TMP");
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos::write(h, "abc", 3), 3);
    EXPECT_EQ(dos::commit(h), 0);
    EXPECT_EQ(dos::close(h), 0);

    // Then the file holds what was written, and the create is traced as any create
    EXPECT_EQ(dir.read("NEW.TMP"), "abc");
    EXPECT_EQ(creates(file_trace()),
              (std::vector<std::string>{"create " + std::to_string(h) + " C:\\NEW.TMP"}));
}

struct TakenCase {
    const char* name;
    void (*make)(const test::TempDir& dir);
};

void PrintTo(const TakenCase& c, std::ostream* os) {
    *os << c.name;
}

class CreatNewTaken : public DosTest, public testing::WithParamInterface<TakenCase> {};

TEST_P(CreatNewTaken, FailsAsFileExistsAndTouchesNothing) {
    // Given the case's entry under the name, and a victim file beside it
    dir.write("victim", "precious");
    GetParam().make(dir);

    // When a new file is to be created there
    int h = dos::creatnew("C:\\new.tmp");

    // Then it fails with "file exists", no link is followed and nothing is emptied
    EXPECT_EQ(h, -1);
    EXPECT_EQ(dos::doserrno(), 80);
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_FALSE(fs::exists(dir / "planted"));
    if (fs::is_regular_file(fs::symlink_status(dir / "new.tmp"))) {
        EXPECT_EQ(dir.read("new.tmp"), "someone's");
    }
    EXPECT_EQ(creates(file_trace()), (std::vector<std::string>{"create - C:\\new.tmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Dos, CreatNewTaken,
    testing::Values(
        TakenCase{"file", [](const test::TempDir& d) { d.write("new.tmp", "someone's"); }},
        TakenCase{"link_to_a_file",
                  [](const test::TempDir& d) { fs::create_symlink("victim", d / "new.tmp"); }},
        TakenCase{"dangling_link",
                  [](const test::TempDir& d) { fs::create_symlink("planted", d / "new.tmp"); }},
        TakenCase{"directory",
                  [](const test::TempDir& d) { fs::create_directory(d / "new.tmp"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosTest, CreatNewInAMissingDirectoryIsPathNotFound) {
    EXPECT_EQ(dos::creatnew("C:\\NODIR\\NEW.TMP"), -1);
    EXPECT_EQ(dos::doserrno(), 3);
}

TEST_F(DosTest, CommitNeedsAnOpenHandleAndTakesADevice) {
    // Given a handle that was closed, and one on a device
    int dev = dos::creat("X:\\null");
    ASSERT_GE(dev, 5);
    int h = dos::creatnew("C:\\NEW.TMP");
    ASSERT_GE(h, 5);
    dos::close(h);

    // Then committing the closed one is an invalid handle; a device has nothing to commit
    EXPECT_EQ(dos::commit(h), -1);
    EXPECT_EQ(dos::doserrno(), 6);
    EXPECT_EQ(dos::commit(dev), 0);
    dos::close(dev);
}

}  // namespace
