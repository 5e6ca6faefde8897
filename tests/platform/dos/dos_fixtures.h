// What the DOS file tests share: a machine with drive C: in a temporary directory and X: on
// /dev, tracing to a file, and small helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/files.h"
#include "platform/machine/trace.h"
#include "support.h"

namespace dos_test {

namespace fs = std::filesystem;

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

inline mode_t mode_of(const fs::path& p) {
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

/// A parameterised case's name: its `what`, with every other character than a letter or a
/// digit made '_'.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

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

}  // namespace dos_test
