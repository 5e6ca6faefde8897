#include "pace.h"

#include <time.h>

#include <algorithm>

#include "devices.h"
#include "lineout.h"

namespace pc {
namespace {

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t clocks_to_ns(uint64_t clocks) {
    return static_cast<int64_t>(static_cast<__int128>(clocks) * 1000000000 / kPitInputHz);
}

constexpr int64_t kMs = 1000000;
constexpr int64_t kLookNs = 10 * kMs;
// The machine may run this far ahead of its due time without a sleep: a sleep for every
// timer tick would cost more than the program.
constexpr int64_t kSlackNs = 2 * kMs;

/// Waits until `due` (monotonic ns), looking every 10 ms; shared by both paces.
class Waiter {
public:
    /// true when `due` came, false when `look` ended the wait.
    bool wait(int64_t due, const Pace::Look& look) {
        for (;;) {
            const int64_t now = monotonic_ns();
            if (now - looked_ >= kLookNs) {
                looked_ = now;
                if (look()) return false;
            }
            if (due - now <= kSlackNs) return true;
            const int64_t ns = std::min(due - now, looked_ + kLookNs - now);
            timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            nanosleep(&ts, nullptr);  // a signal cuts it short; the look then sees it
        }
    }

    /// true once `sink` has room for more, false when `look` ended the wait.
    bool wait_room(Sink& sink, const Pace::Look& look) {
        for (;;) {
            const int64_t now = monotonic_ns();
            if (now - looked_ >= kLookNs) {
                looked_ = now;
                if (look()) return false;
            }
            if (sink.wait_for_room(looked_ + kLookNs - now)) return true;
        }
    }

private:
    int64_t looked_ = 0;
};

class ClockPace : public Pace {
public:
    bool until(uint64_t t, LineOut&, const Look& look) override {
        return waiter_.wait(start_ + clocks_to_ns(t), look);
    }

private:
    int64_t start_ = monotonic_ns();
    Waiter waiter_;
};

class SoundPace : public Pace {
public:
    bool until(uint64_t t, LineOut& out, const Look& look) override {
        const uint64_t end = out.sound_end();
        // Covered by sound already pushed: the sink's writes paced that.
        if (t <= end) return waiter_.wait_room(out.sink(), look);
        if (end != stopped_at_ || !stopped_) {
            stopped_ = true;
            stopped_at_ = end;
            stopped_ns_ = monotonic_ns();
            flushed_ = false;
        }
        const int64_t ahead = clocks_to_ns(t - end);
        if (!flushed_ && ahead >= kSettleNs) {
            // The sound stopped: what the resampler holds is its end, to be heard now.
            out.flush_live();
            flushed_ = true;
        }
        const int64_t base = std::max(out.sink().heard_by_ns() - kLeadNs, stopped_ns_);
        return waiter_.wait(base + ahead, look);
    }

private:
    // Machine time beyond the sound runs this far ahead of the listener, as sound does.
    static constexpr int64_t kLeadNs = 40 * kMs;
    // Past the end of the sound by this much, the sound has stopped rather than paused
    // between two pushes.
    static constexpr int64_t kSettleNs = 15 * kMs;

    bool stopped_ = false;
    uint64_t stopped_at_ = 0;
    int64_t stopped_ns_ = 0;
    bool flushed_ = false;
    Waiter waiter_;
};

}  // namespace

std::unique_ptr<Pace> make_clock_pace() {
    return std::make_unique<ClockPace>();
}

std::unique_ptr<Pace> make_sound_pace() {
    return std::make_unique<SoundPace>();
}

}  // namespace pc
