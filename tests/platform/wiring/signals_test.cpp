// Terminating signals on a run with the terminal as its keyboard: the terminal put back, the
// WAV finished, the play-list kept.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "live_fixtures.h"
#include "live_programs.h"
#include "pty.h"
#include "support.h"
#include "terminal_fixtures.h"
#include "yin_fixtures.h"

namespace {

using namespace test::terminal_tests;

using LiveSignal = WithPty<::testing::TestWithParam<int>>;

TEST_P(LiveSignal, InAChunkLeavesTheTerminalSaneAndThePlayListInPlace) {
    const int sig = GetParam();
    // Given lptsay in the middle of a long chunk, the terminal as its keyboard
    test::TempDir dir;
    test::Child child = start_on_terminal(dir, pty_);
    ASSERT_TRUE(child.running() && pty_.raw()) << "the terminal was never taken as keyboard";
    // When the signal arrives
    child.signal(sig);
    LiveRun run = finish(child, dir, 20s);
    // Then it died of that signal
    ASSERT_TRUE(run.status.has_value()) << "lptsay did not end on the signal";
    EXPECT_EQ(*run.status, 128 + sig) << run.err;
    // and the terminal is as it was: canonical, echoing, blocking
    EXPECT_TRUE(pty_.lflag() & ICANON);
    EXPECT_TRUE(pty_.lflag() & ECHO);
    EXPECT_FALSE(pty_.nonblocking());
    // and the play-list was neither finished nor deleted
    EXPECT_TRUE(dir.exists(kPlaylist));
    // and the trace ends on a whole line
    ASSERT_FALSE(run.trace_text.empty());
    EXPECT_EQ(run.trace_text.back(), '\n');
    static const std::regex kLine(
        "(int|setvect) [0-9a-f]{2}|(out|in) [0-9a-f]{4} [0-9a-f]{2}|cli|sti");
    EXPECT_TRUE(std::regex_match(run.trace.back(), kLine)) << run.trace.back();
    // and the sound was going: some, not all, of its samples went out (on a slow host the
    // signal may land in the second chunk)
    auto written = test::lines_starting(run.trace, "out 0378 ");
    ASSERT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), kLongClip - 46);
    // and LPT1's registers were saved as the handler left them: control 0x04 and a sample
    // of the chunk at or just after the last one traced (the handler may run a few ticks
    // more while the machine powers off)
    std::string regs = dir.read(".state/lpt1");
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(regs[1]), 0x04);
    // The fallback plays samples 46 on: the n-th written is sample 45 + n.
    Bytes sound = sine(kLongClip, kToneHz);
    bool near = false;
    for (size_t k = 45 + written.size(); k < 45 + written.size() + 8 && k < sound.size(); ++k)
        near = near || static_cast<uint8_t>(regs[0]) == sound[k];
    EXPECT_TRUE(near) << "LPT1 data " << int(uint8_t(regs[0])) << ", last traced "
                      << written.back();
}

INSTANTIATE_TEST_SUITE_P(Signals, LiveSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// ---- Every terminating signal -------------------------------------------------------------------

struct WavHeader {
    uint32_t riff_size = 0;
    uint32_t data_size = 0;
    size_t file_size = 0;
};

/// The two sizes a WAV header states, and the file's own.
WavHeader wav_header(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    WavHeader h;
    h.file_size = bytes.size();
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 44) return h;
    h.riff_size = le32(4);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t len = le32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            h.data_size = len;
            break;
        }
        at += 8 + len;
    }
    return h;
}

struct EndingCase {
    int signal;
    const char* name;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingSignal : public WithPty<::testing::TestWithParam<EndingCase>> {};

TEST_P(EndingSignal, PutsTheTerminalBackFinishesTheWavAndKeepsThePlayList) {
    const int sig = GetParam().signal;
    // Given lptsay recording a WAV on the real clock, the terminal as its keyboard
    test::TempDir dir;
    test::Child child = start_on_terminal(
        dir, pty_, {{"CLIPVOICE_AUDIO", "wav:" + (dir.path() / "out.wav").string()}});
    ASSERT_TRUE(child.running() && pty_.raw()) << "the terminal was never taken as keyboard";
    // When the signal arrives
    child.signal(sig);
    LiveRun run = finish(child, dir, 5s);
    // Then the run ended by that signal
    ASSERT_TRUE(run.status.has_value()) << "lptsay did not end on " << GetParam().name;
    EXPECT_EQ(*run.status, 128 + sig) << run.err;
    // with the terminal as it was and the play-list in place
    EXPECT_TRUE(pty_.sane());
    EXPECT_TRUE(dir.exists(kPlaylist));
    // and a finished WAV: its header counts the sound that is in the file, some of it
    WavHeader h = wav_header(dir / "out.wav");
    EXPECT_GT(h.data_size, 0u);
    EXPECT_EQ(h.riff_size + 8, h.file_size);
    EXPECT_LE(h.data_size + 44, h.file_size);
    // and the timer at its standard rate again in the state LPT1 left: control 0x04
    std::string regs = dir.read(".state/lpt1");
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(regs[1]), 0x04);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Values(EndingCase{SIGINT, "Sigint"}, EndingCase{SIGTERM, "Sigterm"},
                      EndingCase{SIGQUIT, "Sigquit"}, EndingCase{SIGHUP, "Sighup"},
                      EndingCase{SIGPIPE, "Sigpipe"}, EndingCase{SIGALRM, "Sigalrm"},
                      EndingCase{SIGUSR1, "Sigusr1"}, EndingCase{SIGUSR2, "Sigusr2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
