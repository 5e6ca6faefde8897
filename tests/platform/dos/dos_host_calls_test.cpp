// The DOS handle calls on host files kept in memory: which system calls each one makes, and
// the DOS error each host failure becomes, seen on the fake's record of every call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fake_files.h"
#include "platform/dos.h"
#include "platform/dos/handles.h"
#include "platform/machine/trace.h"
#include "platform/wiring/computer.h"

namespace {

using Calls = std::vector<std::string>;

/// Drive C: on the fake's /c.
pc::Drives drive_c() {
    pc::Drives drives;
    drives[2] = "/c";
    return drives;
}

class DosHostCalls : public ::testing::Test {
protected:
    DosHostCalls() { host.add_dir("/c"); }
    /// The calls made since the last look.
    Calls taken() {
        Calls out;
        out.swap(host.calls);
        return out;
    }

    test::FakeFiles host;
    pc::Drives drives = drive_c();
    pc::Trace trace;
    pc::Handles handles{drives, trace, host};
};

TEST_F(DosHostCalls, AFileKeepsItsPointerItselfAndReadsAndWritesWhereItIs) {
    host.add_file("/c/DATA.BIN", "0123456789");
    const int h =
        handles.open("C:\\DATA.BIN", dos::kReadWrite, pc::Disposition::kOpenExisting, nullptr);
    ASSERT_EQ(h, 5);
    // Opened for writing: the read-only attribute is looked at on the descriptor.
    EXPECT_EQ(taken(), (Calls{"open /c/DATA.BIN rw", "fstat 3", "fgetxattr 3"}));

    // A seek from the start or the current place is no host call at all.
    EXPECT_EQ(handles.lseek(h, 6, dos::kSeekSet), 6);
    EXPECT_EQ(handles.lseek(h, -2, dos::kSeekCur), 4);
    EXPECT_TRUE(taken().empty());

    char buf[4];
    EXPECT_EQ(handles.read(h, buf, 3), 3);
    EXPECT_EQ(handles.write(h, "ab", 2), 2);
    EXPECT_EQ(handles.write(h, "", 0), 0);  // nothing written: no call, no truncation
    EXPECT_EQ(handles.lseek(h, -1, dos::kSeekEnd), 9);
    EXPECT_EQ(handles.close(h), 0);
    EXPECT_EQ(taken(), (Calls{"read 3 3 @4", "write 3 2 @7", "fstat 3", "close 3"}));
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(host.file("/c/DATA.BIN")->bytes, "0123456ab9");
}

TEST_F(DosHostCalls, HostFailuresBecomeDosErrors) {
    struct Case {
        const char* what;
        void (*given)(test::FakeFiles&);
        int access;
        pc::Disposition how;
        const char* path;
        int error;
        Calls calls;  // what the open asks of the host (a name missing as written is looked
                      // up without case, once the open as written did not find it)
    };
    using enum pc::Disposition;
    const Case cases[] = {
        {"a missing file in a directory that is there",
         [](test::FakeFiles&) {},
         dos::kRead,
         kOpenExisting,
         "C:\\GONE.TXT",
         dos::kErrFileNotFound,
         {"open /c/GONE.TXT r", "lstat /c/GONE.TXT", "lstat /c/GONE.TXT", "list /c",
          "open /c/GONE.TXT r", "stat /c"}},
        {"a missing directory",
         [](test::FakeFiles&) {},
         dos::kRead,
         kOpenExisting,
         "C:\\NO\\GONE.TXT",
         dos::kErrPathNotFound,
         {"open /c/NO/GONE.TXT r", "lstat /c/NO/GONE.TXT", "lstat /c/NO", "list /c",
          "open /c/NO/GONE.TXT r", "stat /c/NO"}},
        {"a read-only file emptied",
         [](test::FakeFiles& f) { f.add_file("/c/KEEP.TXT", "text", 0444); },
         dos::kWrite,
         kCreateTruncate,
         "C:\\KEEP.TXT",
         dos::kErrAccessDenied,
         {"lstat /c/KEEP.TXT", "open /c/KEEP.TXT w creat excl", "open /c/KEEP.TXT w", "fstat 3",
          "fgetxattr 3", "close 3"}},
        {"a read-only attribute on a writable file",
         [](test::FakeFiles& f) {
             f.add_file("/c/KEEP.TXT", "text");
             f.file("/c/KEEP.TXT")->attrib = "1";
         },
         dos::kReadWrite,
         kOpenExisting,
         "C:\\KEEP.TXT",
         dos::kErrAccessDenied,
         {"open /c/KEEP.TXT rw", "fstat 3", "fgetxattr 3", "close 3"}},
        {"a new file where one is",
         [](test::FakeFiles& f) { f.add_file("/c/KEEP.TXT", "text"); },
         dos::kWrite,
         kCreateNew,
         "C:\\KEEP.TXT",
         dos::kErrFileExists,
         {"lstat /c/KEEP.TXT", "open /c/KEEP.TXT w creat excl"}},
        {"a directory",
         [](test::FakeFiles& f) { f.add_dir("/c/SUB"); },
         dos::kRead,
         kOpenExisting,
         "C:\\SUB",
         dos::kErrAccessDenied,
         {"open /c/SUB r", "fstat 3", "close 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeFiles fresh;
        fresh.add_dir("/c");
        c.given(fresh);
        pc::Handles on{drives, trace, fresh};
        EXPECT_EQ(on.open(c.path, c.access, c.how, nullptr), -1);
        EXPECT_EQ(on.doserrno(), c.error);
        EXPECT_EQ(fresh.calls, c.calls);
        if (const test::FakeFiles::File* kept = fresh.file("/c/KEEP.TXT")) {
            EXPECT_EQ(kept->bytes, "text");
        }
    }
}

TEST_F(DosHostCalls, ANameNotFoundAsWrittenIsLookedUpWithoutCaseOnceItIsMissing) {
    host.add_dir("/c/Tones");
    host.add_file("/c/Tones/fa1.yin", "yin");
    const int h =
        handles.open("c:\\TONES\\FA1.YIN", dos::kRead, pc::Disposition::kOpenExisting, nullptr);
    ASSERT_EQ(h, 5);
    // As written first, with no look at all; then each component, the directory listed only
    // where the name is missing.
    EXPECT_EQ(taken(), (Calls{"open /c/TONES/FA1.YIN r", "lstat /c/TONES/FA1.YIN", "lstat /c/TONES",
                              "list /c", "lstat /c/Tones/FA1.YIN", "list /c/Tones",
                              "open /c/Tones/fa1.yin r", "fstat 3"}));
}

TEST_F(DosHostCalls, AFullDiskIsAShortCountAndDiskFull) {
    const int h =
        handles.open("C:\\OUT.BIN", dos::kWrite, pc::Disposition::kCreateTruncate, nullptr);
    ASSERT_EQ(h, 5);
    taken();
    host.room = 4;
    EXPECT_EQ(handles.write(h, "0123456789", 10), 4);
    EXPECT_EQ(handles.doserrno(), dos::kErrDiskFull);
    EXPECT_EQ(taken(), (Calls{"write 3 10 @0", "write 3 6 @4"}));
    EXPECT_EQ(host.file("/c/OUT.BIN")->bytes, "0123");
}

TEST_F(DosHostCalls, ARenameOntoAFileTakesItsPermissionsThenItsNameThenSyncsTheDirectory) {
    host.add_file("/c/NEW.TXT", "new");
    host.add_file("/c/OLD.TXT", "old", 0600);
    ASSERT_EQ(handles.rename("C:\\NEW.TXT", "C:\\OLD.TXT"), 0);
    const Calls calls = taken();
    // The host calls that change anything, in their order.
    Calls changes;
    for (const std::string& call : calls) {
        if (call.starts_with("chmod") || call.starts_with("chown") || call.starts_with("rename") ||
            call.starts_with("sync"))
            changes.push_back(call);
    }
    EXPECT_EQ(changes, (Calls{"chmod /c/NEW.TXT 600", "rename /c/NEW.TXT /c/OLD.TXT", "sync /c"}));
    EXPECT_EQ(host.file("/c/OLD.TXT")->bytes, "new");
    EXPECT_EQ(host.file("/c/OLD.TXT")->mode & 07777, 0600u);
    EXPECT_EQ(host.file("/c/NEW.TXT"), nullptr);
}

// A program's calls, through a whole PC on the fake: its streams and handles reach the host
// only there, and the power-off flushes and closes what the program left open.
TEST(DosHostCallsOnAComputer, AProgramsFilesAreTheHostFilesItIsGiven) {
    test::FakeFiles host;
    host.add_dir("/c");
    host.add_file("/c/IN.TXT", "line\r\n");
    pc::Settings settings;
    settings.audio = pc::AudioKind::kNone;
    settings.clock = pc::ClockKind::kVirtual;
    settings.drives = drive_c();
    {
        pc::Computer pc(settings, pc::Host{}, &host);
        pc::ScopedMachine scope(pc);
        char buf[16] = {};
        dos::FILE* in = dos::fopen("C:\\IN.TXT", "r");
        ASSERT_NE(in, nullptr);
        EXPECT_STREQ(dos::fgets(buf, sizeof buf, in), "line\n");
        dos::FILE* out = dos::fopen("C:\\OUT.TXT", "w");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(dos::fputc('x', out), 'x');
        host.calls.clear();
    }
    // Left open: the output flushed, then both closed, at power-off.
    EXPECT_EQ(host.calls, (Calls{"write 4 1 @0", "close 3", "close 4"}));
    EXPECT_EQ(host.file("/c/OUT.TXT")->bytes, "x");
}

}  // namespace
