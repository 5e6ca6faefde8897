// The BIOS keyboard buffer as interrupt 16h sees it: keystrokes scripted by the machine
// settings, and those waiting on the terminal (looked at, left there until taken).
#pragma once

#include <functional>

namespace pc {

class Keyboard {
public:
    /// A scripted keystroke arrives.
    void press() { ++scripted_; }
    /// What the terminal holds, as last looked at; `take` takes one of them.
    void set_typed(int waiting, std::function<bool()> take) {
        typed_ = waiting;
        take_typed_ = std::move(take);
    }
    /// Service 1: is one waiting? It stays in the buffer.
    bool peek() const { return scripted_ + typed_ > 0; }
    /// Service 0: takes one; false when none is waiting.
    bool take() {
        if (scripted_ > 0) {
            --scripted_;
            return true;
        }
        if (typed_ > 0 && take_typed_ && take_typed_()) {
            --typed_;
            return true;
        }
        return false;
    }
    int waiting() const { return scripted_ + typed_; }

private:
    int scripted_ = 0;
    int typed_ = 0;
    std::function<bool()> take_typed_;
};

}  // namespace pc
