// What the terminal tests share: a program started on a pseudo-terminal, and a test that has
// one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "live_fixtures.h"
#include "live_programs.h"
#include "pty.h"
#include "support.h"
#include "yin_fixtures.h"

namespace test {

// 60000 samples of fallback: about 5.4 s, a first chunk of 50000 and a second of 9954.
inline constexpr size_t kLongClip = 60000;

/// Starts lptsay on the real clock with the long fallback clip and standard input on `pty`;
/// returns once the program took the terminal as its keyboard (its first key check, inside
/// the first chunk) and a little more time passed.
inline Child start_on_terminal(const TempDir& dir, const Pty& pty, const Env& env = {}) {
    using namespace std::chrono_literals;
    write_fallback_playlist(dir, kLongClip);
    RunOptions o;
    o.args = {"SAY"};
    o.env["CLIPVOICE_AUDIO"] = "none";
    o.env["CLIPVOICE_CLOCK"] = "real";
    for (const auto& [k, v] : env) o.env[k] = v;
    Child child = start_program("lptsay", dir, o, pty.slave());
    if (poll_until([&] { return pty.raw() || !child.running(); }, 20s))
        std::this_thread::sleep_for(300ms);
    return child;
}

/// A test with a pseudo-terminal; skipped where none can be had.
template <class Base>
class WithPty : public Base {
protected:
    void SetUp() override {
        if (!pty_.ok()) GTEST_SKIP() << "no pseudo-terminal here";
        ASSERT_TRUE(std::filesystem::exists(program_path("lptsay"))) << "lptsay is not built";
    }
    Pty pty_;
};

/// The names a terminal, signal or job-control test file uses, taken in at once with
/// `using namespace test::terminal_tests;`: the live runs' and these.
namespace terminal_tests {
using namespace live_tests;
using test::finish;
using test::kLongClip;
using test::Pty;
using test::read_run;
using test::start_on_terminal;
using test::WithPty;
using test::write_fallback_playlist;
}  // namespace terminal_tests

}  // namespace test
