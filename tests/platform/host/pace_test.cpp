// The real clock's pace, on a host clock of the test's own and a live sink that sounds what it
// is given on that clock: how far the machine runs ahead of the listener, when it waits for
// the sink's room, how machine time passes in silence and when the sound's end is flushed.
#include "platform/host/pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hardware/clock.h"
#include "platform/host/audio_libs.h"
#include "platform/host/host_clock.h"
#include "platform/sound/lineout.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// What the line-out holds of the sound pushed before the sink has it: the open block and the
// resampler's delay.
constexpr int64_t kLineOutHolds = 60 * kMs;

int64_t frames_ns(size_t n) {
    return static_cast<int64_t>(n) * kSecond / pc::LineOut::kRateHz;
}

uint64_t ms_clocks(int64_t ms) {
    return static_cast<uint64_t>(ms) * pc::kPitInputHz / 1000;
}

/// Host time that passes only as it is slept.
class FakeHostClock : public pc::HostClock {
public:
    int64_t now_ns() const override { return now; }
    void sleep_ns(int64_t ns) const override {
        if (ns <= 0) return;
        now += ns;
        ++sleeps;
    }
    mutable int64_t now = 5 * kSecond;
    mutable int sleeps = 0;
};

/// Machine time as the test sets it.
class MachineTime : public pc::Clock {
public:
    uint64_t now() const override { return t; }
    void schedule(uint64_t, std::function<void()>) override {}
    uint64_t t = 0;
};

/// A live sink heard as it is written, from when it is written or when what it holds ends:
/// it takes sound while it holds less than its lead, in pieces, and waits on the host clock
/// until it has room for one.
class FakeLiveSink : public pc::Sink {
public:
    static constexpr int64_t kLead = 100 * kMs;
    static constexpr int64_t kPiece = 20 * kMs;

    explicit FakeLiveSink(const FakeHostClock& clock) : clock_(clock) {}

    bool live() const override { return true; }
    void write(const int16_t*, size_t n) override {
        written += n;
        heard_by = std::max(heard_by, clock_.now) + frames_ns(n);
    }
    int64_t wait_for_room(int64_t ns) override {
        if (room() < kPiece && ns > 0) {
            ++waits;
            clock_.sleep_ns(std::min(ns, heard_by - (kLead - kPiece) - clock_.now));
        }
        return room() >= kPiece ? room() : 0;
    }
    void flush() override {
        ++flushes;
        written_at_flush = written;
    }
    int64_t heard_by_ns() const override { return heard_by; }
    void drop() override { heard_by = 0; }

    /// What it holds that is not heard yet.
    int64_t backlog() const { return std::max<int64_t>(heard_by - clock_.now, 0); }

    size_t written = 0;
    size_t written_at_flush = 0;
    int64_t heard_by = 0;
    int waits = 0;
    int flushes = 0;

private:
    int64_t room() const { return kLead - backlog(); }
    const FakeHostClock& clock_;
};

/// A source on a fast timer: a sample every 108 input clocks (11048 Hz), each tick asked of
/// the pace before it comes, as the machine's halt does.
class Rig {
public:
    static constexpr uint64_t kTick = 108;
    static constexpr double kRateHz = static_cast<double>(pc::kPitInputHz) / kTick;

    explicit Rig(bool sound_pace) {
        auto sink = std::make_unique<FakeLiveSink>(host);
        sink_ = sink.get();
        out = std::make_unique<pc::LineOut>(std::move(sink), pc::soxr_lib());
        out->set_clock(&machine);
        pace = sound_pace ? pc::make_sound_pace(host) : pc::make_clock_pace(host);
    }

    /// Ticks for `ms` of machine time, each with a sample when `sound`; false once the look
    /// ended a wait. `each` is called after every tick.
    template <class Each>
    bool run(int64_t ms, bool sound, bool keys, Each each) {
        const uint64_t until = machine.t + ms_clocks(ms);
        while (machine.t < until) {
            const uint64_t t = machine.t + kTick;
            if (!pace->until(t, *out, look, keys)) return false;
            machine.t = t;
            if (sound)
                out->push(static_cast<uint8_t>(machine.t / kTick % 2 ? 0xC0 : 0x40), kRateHz);
            each();
        }
        return true;
    }
    bool run(int64_t ms, bool sound, bool keys) {
        return run(ms, sound, keys, [] {});
    }

    FakeLiveSink& sink() { return *sink_; }

    FakeHostClock host;
    MachineTime machine;
    std::unique_ptr<pc::LineOut> out;
    std::unique_ptr<pc::Pace> pace;
    int looks = 0;
    bool key = false;
    pc::Pace::Look look = [this] {
        ++looks;
        return key;
    };

private:
    FakeLiveSink* sink_ = nullptr;
};

TEST(SoundPace, TheMachineRunsAheadOfTheListenerByTheSinksLeadAndNoMore) {
    // Given a source that sounds on every tick into a live sink
    Rig rig(true);
    const int64_t start = rig.host.now;
    int64_t most = 0;
    // When it plays for a second of machine time
    ASSERT_TRUE(rig.run(1000, true, false, [&] { most = std::max(most, rig.sink().backlog()); }));
    // Then the sink never held more than its lead (and what the line-out held when it was
    // granted), and the host's time passed as the sound was heard, that far behind
    EXPECT_LE(most, FakeLiveSink::kLead + kLineOutHolds);
    const int64_t passed = rig.host.now - start;
    EXPECT_GE(passed, kSecond - FakeLiveSink::kLead - kLineOutHolds);
    EXPECT_LE(passed, kSecond);
}

TEST(SoundPace, WaitsOnTheSinkOnlyWhenItHasNoRoomOncePerPiece) {
    // Given a source that sounds on every tick into a live sink, without a keyboard
    Rig rig(true);
    // When it plays for a second
    ASSERT_TRUE(rig.run(1000, true, false));
    // Then the host slept only in the sink's waits, at most once for every piece it took
    // (the sink's wake-ups), and never for a look
    EXPECT_EQ(rig.host.sleeps, rig.sink().waits);
    const int pieces = static_cast<int>(kSecond / FakeLiveSink::kPiece);
    EXPECT_LE(rig.sink().waits, pieces + 2);
    EXPECT_GE(rig.sink().waits, static_cast<int>(kSecond / (FakeLiveSink::kLead + kLineOutHolds)));
    EXPECT_EQ(rig.sink().flushes, 0);
}

TEST(SoundPace, TheSoundsEndIsFlushedOnceWhenItStops) {
    // Given a second of sound
    Rig rig(true);
    ASSERT_TRUE(rig.run(1000, true, false));
    const size_t before = rig.sink().written;
    // When machine time goes on without sound
    ASSERT_TRUE(rig.run(200, false, false));
    // Then what the resampler held reached the sink and was flushed, once
    EXPECT_EQ(rig.sink().flushes, 1);
    EXPECT_GT(rig.sink().written_at_flush, before);
    EXPECT_EQ(rig.sink().written, rig.sink().written_at_flush);
    // all the second's samples, resampled
    EXPECT_NEAR(static_cast<double>(rig.sink().written), pc::LineOut::kRateHz * 1.0, 64);
}

struct SilenceCase {
    const char* name;
    bool sound_pace;
    bool keys;
    int64_t most_sleeps;  ///< in a second of silence
    int least_looks;      ///< in a second of silence
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

class Silence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(Silence, MachineTimePassesByTheClockWakingOnlyAsOftenAsALookNeeds) {
    const SilenceCase& c = GetParam();
    // Given a pace, and for the sound pace a sound that ended and has been heard
    Rig rig(c.sound_pace);
    if (c.sound_pace) {
        ASSERT_TRUE(rig.run(100, true, c.keys));
        ASSERT_TRUE(rig.run(300, false, c.keys));
        ASSERT_EQ(rig.sink().backlog(), 0);
    }
    const int64_t start = rig.host.now;
    const int sleeps = rig.host.sleeps, looks = rig.looks;
    // When a second of machine time passes without sound, on a fast timer
    ASSERT_TRUE(rig.run(1000, false, c.keys));
    // Then it took a second of the host's time, less the step the machine may run ahead
    // (and a few ticks it may have been behind when the second began)
    EXPECT_GE(rig.host.now - start, kSecond - 40 * kMs) << "ran ahead";
    EXPECT_LE(rig.host.now - start, kSecond + 10 * kMs) << "fell behind";
    // in few sleeps: a step between wakes as long as the look allows
    EXPECT_LE(rig.host.sleeps - sleeps, c.most_sleeps);
    EXPECT_GE(rig.looks - looks, c.least_looks);
}

INSTANTIATE_TEST_SUITE_P(
    Paces, Silence,
    ::testing::Values(SilenceCase{"ClockWithoutKeyboard", false, false, 1000 / 40 + 2, 0},
                      SilenceCase{"ClockWithKeyboard", false, true, 1000 / 10 + 2, 1000 / 10 - 2},
                      SilenceCase{"SoundWithoutKeyboard", true, false, 1000 / 40 + 2, 0},
                      SilenceCase{"SoundWithKeyboard", true, true, 1000 / 10 + 2, 1000 / 10 - 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookCase {
    const char* name;
    bool sound_pace;
    bool sound;
};

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(KeyLook, AKeySeenEndsTheWaitAtOnce) {
    const LookCase& c = GetParam();
    // Given a pace with a keyboard, a tenth of a second in
    Rig rig(c.sound_pace);
    ASSERT_TRUE(rig.run(100, c.sound, true));
    // When a key is seen at the next look
    rig.key = true;
    const int64_t before = rig.host.now;
    const bool went_on = rig.run(1000, c.sound, true);
    // Then the wait ended within a look's interval, with the time not yet come
    EXPECT_FALSE(went_on);
    EXPECT_LE(rig.host.now - before, 10 * kMs + FakeLiveSink::kPiece);
    EXPECT_LT(rig.machine.t, ms_clocks(1100));
}

INSTANTIATE_TEST_SUITE_P(Paces, KeyLook,
                         ::testing::Values(LookCase{"Clock", false, false},
                                           LookCase{"SoundPlaying", true, true},
                                           LookCase{"SoundStopped", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
