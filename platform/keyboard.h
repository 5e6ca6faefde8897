// The BIOS keyboard buffer as interrupt 16h sees it.
#pragma once

#include <atomic>

namespace pc {

class Keyboard {
public:
    /// A keystroke arrives (scripted by CLIPVOICE_KEYS, or typed on the terminal).
    void press() { waiting_.fetch_add(1); }
    /// Service 1: is one waiting? It stays in the buffer.
    bool peek() const { return waiting_.load() > 0; }
    /// Service 0: takes one; false when none is waiting.
    bool take() {
        int n = waiting_.load();
        while (n > 0 && !waiting_.compare_exchange_weak(n, n - 1)) {
        }
        return n > 0;
    }
    int waiting() const { return waiting_.load(); }

private:
    std::atomic<int> waiting_{0};
};

}  // namespace pc
