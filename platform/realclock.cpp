/*
 * Turns a POSIX timer on the monotonic clock into emulated IRQ0s. Its signal enters on_timer,
 * which finds the machine through a process-wide pointer and calls it. The number of ticks due
 * comes from elapsed time, not from the number of signals. Hold and sleep change the thread's
 * signal mask to decide when that handler may run.
 */
#include "realclock.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "machine.h"

namespace pc {
namespace {

std::atomic<Machine*> g_clocked{nullptr};
// True while the timer's handler runs: the signal is blocked then anyway.
volatile sig_atomic_t g_in_handler = 0;

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Saves errno because the signal can land between a failed call and the code that reads its errno.
void on_timer(int, siginfo_t*, void*) {
    Machine* m = g_clocked.load();
    if (!m) return;
    int saved_errno = errno;
    g_in_handler = 1;
    m->real_clock_expired();
    g_in_handler = 0;
    errno = saved_errno;
}

}  // namespace

int RealClock::signal_number() {
    return SIGRTMIN;
}

RealClock::RealClock(Machine& machine) : machine_(machine), start_ns_(monotonic_ns()) {
    g_clocked.store(&machine_);
    struct sigaction sa {};
    sa.sa_sigaction = on_timer;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&sa.sa_mask);  // nothing nests into the interrupt handler
    sigaction(signal_number(), &sa, &old_action_);

    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = signal_number();
    ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    has_timer_ = timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
    set_divisor(65536);
}

// The order matters: with the timer gone no new signal starts, and one still pending finds a null
// pointer and returns.
RealClock::~RealClock() {
    if (has_timer_) timer_delete(timer_);
    g_clocked.store(nullptr);
    sigaction(signal_number(), &old_action_, nullptr);
}

// The product needs 128 bits: at about 1.19 MHz, 64 bits would overflow after some two hours.
uint64_t RealClock::now() const {
    int64_t ns = monotonic_ns() - start_ns_;
    return static_cast<uint64_t>(static_cast<__int128>(ns) * kPitInputHz / 1000000000);
}

void RealClock::set_divisor(uint32_t divisor) {
    reload_ns_ = monotonic_ns();
    period_ns_ = static_cast<double>(divisor) * 1e9 / kPitInputHz;
    raised_ = 0;
    if (!has_timer_) return;
    constexpr int64_t kMinIntervalNs = 1000000;
    auto first = static_cast<int64_t>(period_ns_);
    // With a 90 us period the first signal comes after 90 us, the next 1 ms later; by then 12
    // ticks are due and expired() raises the 11 outstanding.
    int64_t interval = std::max(first, kMinIntervalNs);
    itimerspec spec{};
    spec.it_value = {static_cast<time_t>(first / 1000000000),
                     static_cast<long>(first % 1000000000)};
    spec.it_interval = {static_cast<time_t>(interval / 1000000000),
                        static_cast<long>(interval % 1000000000)};
    timer_settime(timer_, 0, &spec, nullptr);
}

void RealClock::expired() {
    auto due = static_cast<uint64_t>(static_cast<double>(monotonic_ns() - reload_ns_) / period_ns_);
    while (raised_ < due) {
        ++raised_;
        machine_.raise_irq0();
    }
}

void RealClock::sleep(uint64_t timeout_clocks, int wake_fd) {
    int64_t ns =
        static_cast<int64_t>(static_cast<__int128>(timeout_clocks) * 1000000000 / kPitInputHz);
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    sigset_t during;
    pthread_sigmask(SIG_SETMASK, nullptr, &during);
    sigdelset(&during, signal_number());
    sigdelset(&during, SIGINT);
    sigdelset(&during, SIGTERM);
    pollfd fd{wake_fd, POLLIN, 0};
    // ppoll swaps the mask and waits atomically, so a signal already pending ends the wait at
    // once.
    ppoll(wake_fd >= 0 ? &fd : nullptr, wake_fd >= 0 ? 1 : 0, &ts, &during);
}

RealClock::Hold::Hold() : held_(g_clocked.load() != nullptr && !g_in_handler) {
    if (!held_) return;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, signal_number());
    pthread_sigmask(SIG_BLOCK, &block, &old_);
}

// Restoring the saved mask lets holds nest: an inner one leaves the signal blocked for the outer.
RealClock::Hold::~Hold() {
    if (held_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace pc
