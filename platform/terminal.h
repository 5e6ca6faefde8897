// The terminal as the PC's keyboard, when standard input is one.
#pragma once

#include <termios.h>

namespace pc {

class Terminal {
public:
    Terminal() = default;
    ~Terminal() { restore(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// Non-canonical, no echo, non-blocking; false when standard input is no terminal.
    /// Done on first use, so a program that reads its input line by line keeps its echo.
    bool attach();
    /// The descriptor keystrokes come from, or -1 when not attached.
    int fd() const { return attached_ ? 0 : -1; }
    /// Keystrokes typed since the last call.
    int poll();
    /// Puts the terminal back as it was.
    void restore();

private:
    bool tried_ = false;
    bool attached_ = false;
    int old_flags_ = 0;
    termios old_{};
};

}  // namespace pc
