#include "platform/host/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc {

bool Terminal::foreground() const {
    pid_t owner = tcgetpgrp(fd_);
    // A terminal that is not this process's controlling one has no foreground for it: no
    // job control stops it there.
    if (owner == -1) return errno == ENOTTY;
    return owner == getpgrp();
}

bool Terminal::apply(const termios& mode, bool in_foreground_only) {
    // Held back so that a race with the shell taking the terminal can't stop the process; a
    // process that holds SIGTTOU back may set the terminal from the background too.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    bool ok = (!in_foreground_only || foreground()) && tcsetattr(fd_, TCSANOW, &mode) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

bool Terminal::take_over() {
    tried_ = true;
    if (!isatty(fd_) || !foreground()) return false;
    if (!saved_) {
        if (tcgetattr(fd_, &old_) != 0) return false;
        saved_ = true;
    }
    termios raw = old_;
    raw.c_lflag &= ~(ICANON | ECHO);
    // A read waits for a key, as in line mode: a shell that gets the terminal before the mode
    // is put back (its job's caller killed) blocks in its read instead of taking an end of
    // file from it. Ours never waits: it reads only what poll says is there.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    applied_ = apply(raw);
    return applied_;
}

int Terminal::waiting() const {
    if (!applied_) return 0;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) return 0;
    return n > 0 ? n : 0;
}

bool Terminal::take() {
    if (!applied_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return false;
    char c;
    return read(fd_, &c, 1) == 1;
}

void Terminal::resumed() {
    if (!tried_) return;  // never taken: the first key check will
    // Whatever mode the shell left is not ours to keep; ours goes back on in the foreground.
    applied_ = false;
    tried_ = false;
    attach();
}

void Terminal::restore() {
    if (!applied_) return;
    // Also when the shell took the foreground back first (its job's caller was killed): a
    // terminal left without line mode and echo would give the shell an end of file.
    apply(old_, false);
    applied_ = false;
}

}  // namespace pc
