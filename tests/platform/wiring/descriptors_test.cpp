// The standard descriptors a run finds closed: stood in for, so that no file the run opens
// takes the program's messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ostream>
#include <string>

#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::TempDir;
namespace fs = std::filesystem;

/// A clip store whose one clip line gives a trace of some 6 KB.
void speakable(const TempDir& dir) {
    dir.write("NOYIN.YIN", test::make_yin_clip(test::sample_ramp(200)));
    dir.write(test::clip_file("a1", "clips"), test::make_yin_clip(test::sample_ramp(5000)));
    dir.write("qdxtemp.tmp", test::playlist("clips", {"a1 0 3200"}));
}

struct ClosedCase {
    const char* what;
    const char* program;
    std::vector<int> closed;  ///< standard descriptors closed at the start
    std::string input;
    bool trace;
    int status;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.what;
}

/// Runs `c.program` in `dir` with a WAV line-out and the descriptors of `c.closed` closed;
/// the others go to files. The exit status.
int run_with_closed(const TempDir& dir, const ClosedCase& c) {
    dir.write(".stdin", c.input);
    std::vector<std::string> env = {"CLIPVOICE_AUDIO=wav:r.wav", "CLIPVOICE_CLOCK=virtual",
                                    "CLIPVOICE_STATE=" + (dir / ".state").string()};
    if (c.trace) env.push_back("CLIPVOICE_TRACE=" + (dir / ".trace").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = test::program_path(c.program);
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        int fds[3] = {::open(".stdin", O_RDONLY),
                      ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int fd = 0; fd < 3; ++fd) {
            if (fds[fd] < 0) _exit(127);
            dup2(fds[fd], fd);
        }
        for (int fd : fds) ::close(fd);
        for (int fd : c.closed) ::close(fd);
        execve(prog.c_str(), argv, envp.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

class ClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, NeverTakeTheProgramsMessagesIntoItsFiles) {
    // Given a run started with standard descriptors closed
    const ClosedCase& c = GetParam();
    TempDir dir;
    speakable(dir);
    // When it runs
    int status = run_with_closed(dir, c);
    // Then it ends as it would otherwise, the WAV is a WAV, and no message landed in a file
    EXPECT_EQ(status, c.status) << c.what;
    const std::string wav = dir.read("r.wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF") << c.what;
    EXPECT_EQ(wav.substr(8, 4), "WAVE") << c.what;
    for (const char* file : {"r.wav", ".trace"}) {
        const std::string bytes = dir.read(file);
        for (const char* text : {"FMTA", "cannot open", "spksay:", "rowfix:"})
            EXPECT_EQ(bytes.find(text), std::string::npos)
                << c.what << ": " << file << " holds " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedDescriptors,
    testing::Values(ClosedCase{"rowfix stdout", "rowfix", {1}, "a b\n", false, 1},
                    ClosedCase{"rowfix stdout traced", "rowfix", {1}, "a b\n", true, 1},
                    ClosedCase{"rowfix stdin", "rowfix", {0}, "", true, 1},
                    ClosedCase{"rowfix all three", "rowfix", {0, 1, 2}, "", true, 1},
                    ClosedCase{"spksay all three", "spksay", {0, 1, 2}, "", true, 0}),
    [](const testing::TestParamInfo<ClosedCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
