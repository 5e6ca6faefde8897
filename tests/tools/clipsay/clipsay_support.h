// What the tests of clipsay share: a lexicon as the build writes it, and clipsay run as a
// user runs it (its environment, one run's status and output).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/wordlist.h"
#include "live_fixtures.h"
#include "support.h"

namespace test {

/// A lexicon as the store's build writes it: the header, then "key\tclip" sorted bytewise.
inline clipsay::WordList lexicon(const std::string& language, std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
    });
    std::string text = "#clipvoice-lexicon 1 " + language + "\n";
    for (const auto& e : entries) text += e + "\n";
    std::string error;
    auto w = clipsay::WordList::from_text(text, &error);
    EXPECT_TRUE(w) << error;
    return *w;
}

/// The environment of a clipsay run: no sound, state and temporary files in `dir`.
inline Env base_env(const TempDir& dir) {
    Env env;
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    env["HOME"] = dir.path().string();
    env["CLIPVOICE_AUDIO"] = "none";
    env["CLIPVOICE_STATE"] = (dir / ".state").string();
    std::filesystem::create_directories(dir / "tmp");
    env["TMPDIR"] = (dir / "tmp").string();
    return env;
}

struct Said {
    std::optional<int> status;
    std::string out, err;
};

/// clipsay run in `dir` (or `cwd`) on `input`, given `wait` to end; `redirect` is a shell's
/// redirection of its descriptors ("2>&-": standard error closed).
inline Said clipsay_run(const TempDir& dir, const std::vector<std::string>& args, const Env& env,
                        const std::filesystem::path& cwd = {}, const std::string& input = {},
                        const std::string& redirect = {},
                        std::chrono::seconds wait = std::chrono::seconds(60)) {
    std::vector<std::string> argv{program_path("clipsay")};
    if (!redirect.empty())
        argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect, program_path("clipsay")};
    argv.insert(argv.end(), args.begin(), args.end());
    int in = -1;
    if (!input.empty()) {
        dir.write(".in", input);
        in = ::open((dir / ".in").c_str(), O_RDONLY | O_CLOEXEC);
    }
    Child c(argv, env, Stdio{in, (dir / ".out").string(), (dir / ".err").string()},
            cwd.empty() ? dir.path().string() : cwd.string());
    if (in >= 0) ::close(in);
    Said s;
    s.status = c.wait(wait);
    s.out = dir.read(".out");
    s.err = dir.read(".err");
    return s;
}

}  // namespace test
