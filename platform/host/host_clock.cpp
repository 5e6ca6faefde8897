/*
 * Reads CLOCK_MONOTONIC as nanoseconds and sleeps with nanosleep, through one shared object that
 * has no state.
 */
#include "platform/host/host_clock.h"

#include <time.h>

namespace pc {
namespace {

class MonotonicClock final : public HostClock {
public:
    int64_t now_ns() const override { return monotonic_ns(); }
    void sleep_ns(int64_t ns) const override {
        if (ns <= 0) return;
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // Not resumed after a signal: the waits in pace.cpp count on waking early to look for it.
        nanosleep(&ts, nullptr);
    }
};

}  // namespace

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const HostClock& host_clock() {
    static const MonotonicClock clock;
    return clock;
}

}  // namespace pc
