// The trace: its line forms, only while recording, and a trace that can't be written.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::MachineFixture;
using test::TempDir;
TEST(Trace, PortBusLinesHaveTheirForms) {
    TempDir dir;
    {
        MachineFixture f(dir, test::traced_settings(dir));
        // A short program that touches the port bus the way the players do
        pc::outportb(0x37A, 0x04);
        uint8_t status = pc::inportb(0x379);
        pc::disable();
        pc::isr_t old = pc::getvect(8);
        pc::setvect(8, old);
        pc::enable();
        pc::outportb(0x43, 0x36);
        pc::outportb(0x40, 107);
        pc::outportb(0x40, 0);
        pc::cpu_idle();
        void* p = dos::malloc(50001);
        dos::free(p);
        EXPECT_EQ(status, 0x78);
    }
    std::vector<std::string> expected = {
        "out 037a 04",      "in 0379 78",  "cli",         "setvect 08", "sti",
        "out 0043 36",      "out 0040 6b", "out 0040 00", "int 08",     "out 0020 20",
        "alloc 0801 50016", "free 0801"};
    EXPECT_EQ(test::read_lines(dir / "trace"), expected);
}

TEST(Trace, NothingIsWrittenWhileNotRecording) {
    TempDir dir;
    {
        MachineFixture f(dir, test::traced_settings(dir));
        f.machine().trace().set_recording(false);
        pc::outportb(0x378, 1);
    }
    EXPECT_TRUE(test::read_lines(dir / "trace").empty());
}

/// A clip store whose one clip line gives a trace of some 6 KB.
void speakable(const TempDir& dir) {
    dir.write("NOYIN.YIN", test::make_yin_clip(test::sample_ramp(200)));
    dir.write(test::clip_file("a1", "clips"), test::make_yin_clip(test::sample_ramp(5000)));
    dir.write("qdxtemp.tmp", test::playlist("clips", {"a1 0 3200"}));
}

struct TraceCase {
    const char* what;
    const char* trace;  ///< CLIPVOICE_TRACE; "" for the test's own file
    rlim_t file_limit;  ///< 0 for none
    int status;
    std::string err;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.what;
}

class TraceOutput : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceOutput, ThatCantBeWrittenIsAFailedRun) {
    // Given a run whose trace goes where the case says
    const TraceCase& c = GetParam();
    TempDir dir;
    speakable(dir);
    test::RunOptions o;
    if (*c.trace) o.env["CLIPVOICE_TRACE"] = c.trace;
    // When spksay speaks, the disk perhaps full past the limit
    test::RunResult r;
    if (c.file_limit) {
        test::FileSizeLimit limit(c.file_limit);
        r = test::run_program("spksay", dir, o);
    } else {
        r = test::run_program("spksay", dir, o);
    }
    // Then a lost line fails the run with one message; the sound was still played
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("qdxtemp.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceOutput,
                         testing::Values(TraceCase{"written", "", 0, 0, ""},
                                         TraceCase{"on a full device", "/dev/full", 0, 1,
                                                   "spksay: the trace could not be written out\n"},
                                         TraceCase{"on a full disk", "", 4096, 1,
                                                   "spksay: the trace could not be written out\n"}),
                         [](const testing::TestParamInfo<TraceCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
