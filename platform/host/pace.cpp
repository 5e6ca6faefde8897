#include "platform/host/pace.h"

#include <algorithm>

#include "platform/hardware/clock.h"
#include "platform/host/host_clock.h"
#include "platform/machine/signals.h"
#include "platform/sound/lineout.h"

namespace pc {
namespace {

int64_t clocks_to_ns(uint64_t clocks) {
    return static_cast<int64_t>(static_cast<__int128>(clocks) * 1000000000 / kPitInputHz);
}

uint64_t ns_to_clocks(int64_t ns) {
    return ns <= 0 ? 0
                   : static_cast<uint64_t>(static_cast<__int128>(ns) * kPitInputHz / 1000000000);
}

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// A keyboard is looked at this often; without one, only a signal is looked for, and a
// signal handler's flag needs no 10 ms wake-ups.
constexpr int64_t kKeysNs = 10 * kMs;
constexpr int64_t kSignalNs = 50 * kMs;
// Beyond the sound the machine runs this far ahead of its due time in one step: a sleep
// for every timer tick would cost more than the program. With a keyboard, as far as between
// two looks at it; without, as far as the lead sound is kept at.
constexpr int64_t kQuietStepNs = 40 * kMs;

int64_t step(bool keys) {
    return keys ? kKeysNs : kQuietStepNs;
}

/// Waits for the clock or the sink, looking as often as a keyboard or a signal needs.
class Waiter {
public:
    explicit Waiter(const HostClock& clock) : clock_(clock) {}

    /// true when `due` (monotonic ns) came, with the time in `*now`; false when `look`
    /// ended the wait.
    bool wait(int64_t due, const Pace::Look& look, bool keys, int64_t* now) {
        for (;;) {
            const int64_t t = clock_.now_ns();
            // With a keyboard, a wake at the time looks too: the next look would come before
            // the next step's time, a wake of its own.
            const bool look_now = (keys && due <= t) ? (looked_ = t, true) : looks(t, keys);
            if (look_now && look()) return false;
            if (due <= t) {
                *now = t;
                return true;
            }
            // A signal cuts the sleep short; the look then sees it. Without a keyboard
            // nothing else is looked for: no wake-up for the look. A look due just before
            // the time is taken with it.
            int64_t wake = std::min(due, t + kSignalNs);
            if (keys && looked_ + kKeysNs + kMs < due) wake = looked_ + kKeysNs;
            clock_.sleep_ns(wake - t);
        }
    }

    /// The nanoseconds of sound `sink` takes now (at least a piece), once it has room; 0 when
    /// `look` ended the wait.
    int64_t wait_room(Sink& sink, const Pace::Look& look, bool keys) {
        for (bool first = true;; first = false) {
            // Room is there nearly always: the clock is read only when it is not.
            if (first) {
                if (const int64_t room = sink.wait_for_room(0); room > 0) return room;
            }
            const int64_t t = clock_.now_ns();
            if (looks(t, keys) && look()) return 0;
            // Without a keyboard only a signal is looked for, and the sink's wait ends on
            // one itself: it wakes when it needs sound, not for the look.
            const int64_t ns = keys ? std::max<int64_t>(looked_ + kKeysNs - t, 0) : kSecond;
            if (const int64_t room = sink.wait_for_room(ns); room > 0) return room;
        }
    }

private:
    static int64_t every(bool keys) { return keys ? kKeysNs : kSignalNs; }

    bool looks(int64_t t, bool keys) {
        if (signalled()) return true;
        // A look due within a millisecond is taken now rather than woken for.
        if (t - looked_ < every(keys) - kMs) return false;
        looked_ = t;
        return true;
    }

    const HostClock& clock_;
    int64_t looked_ = 0;
};

class ClockPace : public Pace {
public:
    explicit ClockPace(const HostClock& clock) : start_(clock.now_ns()), waiter_(clock) {}

    bool until(uint64_t t, LineOut&, const Look& look, bool keys) override {
        if (t <= granted_) return true;
        int64_t now = 0;
        if (!waiter_.wait(start_ + clocks_to_ns(t), look, keys, &now)) return false;
        granted_ = std::max(t, ns_to_clocks(now + step(keys) - start_));
        return true;
    }

private:
    int64_t start_;
    uint64_t granted_ = 0;  // machine time that may pass with no look at the clock
    Waiter waiter_;
};

class SoundPace : public Pace {
public:
    explicit SoundPace(const HostClock& clock) : clock_(clock), waiter_(clock) {}

    bool until(uint64_t t, LineOut& out, const Look& look, bool keys) override {
        if (t <= granted_) return true;
        const uint64_t end = out.sound_end();
        if (t <= end + kSettleClocks) {
            // Sound is being pushed (or pauses between two pushes): the machine runs ahead by
            // what the sink has room for, and the sink's server paces it.
            stopped_ = false;
            const int64_t room = waiter_.wait_room(out.sink(), look, keys);
            if (room == 0) return false;
            granted_ = std::max(t, end) + ns_to_clocks(room);
            return true;
        }
        if (!stopped_ || end != stopped_at_) {
            stopped_ = true;
            stopped_at_ = end;
            stopped_ns_ = clock_.now_ns();
            // The sound stopped: what the resampler holds is its end, to be heard now.
            out.flush();
        }
        const int64_t base = std::max(out.sink().heard_by_ns() - kLeadNs, stopped_ns_);
        int64_t now = 0;
        if (!waiter_.wait(base + clocks_to_ns(t - end), look, keys, &now)) return false;
        granted_ = std::max(t, end + ns_to_clocks(now + step(keys) - base));
        return true;
    }

private:
    // Machine time beyond the sound runs this far ahead of the listener, as sound does.
    static constexpr int64_t kLeadNs = 40 * kMs;
    // Past the end of the sound by this much, the sound has stopped rather than paused
    // between two pushes.
    static constexpr uint64_t kSettleClocks = kPitInputHz * 15 / 1000;

    const HostClock& clock_;
    uint64_t granted_ = 0;  // machine time that may pass with no look at the sink or clock
    bool stopped_ = false;
    uint64_t stopped_at_ = 0;
    int64_t stopped_ns_ = 0;
    Waiter waiter_;
};

}  // namespace

std::unique_ptr<Pace> make_clock_pace(const HostClock& clock) {
    return std::make_unique<ClockPace>(clock);
}

std::unique_ptr<Pace> make_sound_pace(const HostClock& clock) {
    return std::make_unique<SoundPace>(clock);
}

}  // namespace pc
