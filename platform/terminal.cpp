/*
 * Switches standard input to unbuffered, silent, non-blocking reads, counts and discards the bytes
 * that arrive, and puts the saved settings back. Polling and restoring do nothing unless attached.
 */
#include "terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace pc {

bool Terminal::attach() {
    if (tried_) return attached_;
    // Set before the checks, so a failed attempt is not repeated.
    tried_ = true;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &old_) != 0) return false;
    termios raw = old_;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    old_flags_ = fcntl(STDIN_FILENO, F_GETFL);
    fcntl(STDIN_FILENO, F_SETFL, old_flags_ | O_NONBLOCK);
    attached_ = true;
    return true;
}

int Terminal::poll() {
    if (!attached_) return 0;
    char buf[64];
    // Takes at most 64 bytes; the rest wait for the next call.
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    return n > 0 ? static_cast<int>(n) : 0;
}

void Terminal::restore() {
    if (!attached_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &old_);
    fcntl(STDIN_FILENO, F_SETFL, old_flags_);
    attached_ = false;
}

}  // namespace pc
