// The terminal as the PC's keyboard, when standard input is one and this process is in its
// foreground. Keystrokes are looked at, not read: what the program leaves waiting reaches the
// next reader of the terminal after the run.
#pragma once

#include <termios.h>

#include "platform/machine/host.h"
#include "platform/machine/signals.h"

namespace pc {

class Terminal final : public HostTerminal {
public:
    explicit Terminal(int fd = 0) : fd_(fd) {}
    ~Terminal() override { restore(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// Non-canonical, no echo; false when the descriptor is no terminal or this process is
    /// not in its foreground (a background job has no keyboard). Done on first use, so a
    /// program that reads its input line by line keeps its echo.
    bool attach() override { return tried_ ? applied_ : take_over(); }
    /// True unless attach was tried and found no keyboard.
    bool may_attach() const override { return !tried_ || applied_; }
    /// Keystrokes waiting on the terminal; they stay there.
    int waiting() const override;
    /// Takes one waiting keystroke; false when there is none.
    bool take() override;
    /// The process was continued (after a stop the shell may have put its own mode back):
    /// takes the terminal over again when in the foreground, else leaves it alone.
    void resumed() override;
    /// Puts the terminal back as it was, leaving its input queue alone; also from the
    /// background.
    void restore() override;

    /// For a SIGCONT handler: the next look at the terminal calls `resumed` first.
    static void note_continued() { continued_flag = 1; }

private:
    bool take_over();
    bool foreground() const;
    bool apply(const termios& mode, bool in_foreground_only = true);

    int fd_;
    bool tried_ = false;
    bool saved_ = false;
    bool applied_ = false;
    termios old_{};
};

}  // namespace pc
