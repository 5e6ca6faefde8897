// A pseudo-terminal for the tests that give a program a terminal as its standard input.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test {

/// A pseudo-terminal: the slave is the program's standard input, the master the typist.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name) slave_ = ::open(name, O_RDWR | O_NOCTTY);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        if (slave_ >= 0) fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    tcflag_t lflag() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t.c_lflag;
    }
    bool raw() const { return (lflag() & (ICANON | ECHO)) == 0; }
    bool sane() const { return (lflag() & ICANON) && (lflag() & ECHO) && !nonblocking(); }
    bool nonblocking() const { return (fcntl(slave_, F_GETFL) & O_NONBLOCK) != 0; }
    void type(char c) const { (void)::write(master_, &c, 1); }
    void type(const std::string& s) const { (void)::write(master_, s.data(), s.size()); }
    /// Puts line mode back, as a shell does when its job stopped.
    void line_mode() const {
        termios t{};
        tcgetattr(slave_, &t);
        t.c_lflag |= ICANON | ECHO;
        tcsetattr(slave_, TCSANOW, &t);
    }
    /// What the next reader of the terminal gets within `limit`, up to a line's end.
    std::string read_line(std::chrono::milliseconds limit) const {
        std::string got;
        auto until = std::chrono::steady_clock::now() + limit;
        while (got.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{slave_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buf[256];
            ssize_t n = ::read(slave_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

}  // namespace test
