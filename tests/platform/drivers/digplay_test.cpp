// The DigPlay resident driver of the virtual PC: CheckIn, MassageAudio and DigPlay2 on a
// fresh machine, and its register block, which belongs to the machine that is on.
#include "platform/digplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "platform/sound/lineout.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

// ---- The DigPlay driver -------------------------------------------------------------------

/// A sound record and its samples in the machine's memory, as spksay hands them over.
struct DriverRecord {
    SNDSTRUC* snd = static_cast<SNDSTRUC*>(dos::static_alloc(sizeof(SNDSTRUC)));
    uint8_t* word = static_cast<uint8_t*>(dos::static_alloc(2));
    uint8_t* samples;

    DriverRecord(const std::vector<uint8_t>& v, int16_t frequency) {
        samples = static_cast<uint8_t*>(dos::malloc(v.size() + 1));
        std::copy(v.begin(), v.end(), samples);
        word[0] = word[1] = 0xFF;
        snd->sound = dos::far_of(samples);
        snd->sndlen = static_cast<uint16_t>(v.size());
        snd->IsPlaying = dos::far_of(word);
        snd->frequency = frequency;
    }
};

TEST(DigPlay, PlaysTheRecordsSamplesOnTheLineOut) {
    struct Case {
        const char* what;
        size_t n;
        int16_t frequency;
        uint64_t heard;
    };
    const Case cases[] = {
        {"a chunk", 3155, 11025, 3155},
        {"an empty chunk", 0, 11050, 0},
        {"a rate of 0", 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Given a resident driver and a record of n samples
        test::TempDir dir;
        test::MachineFixture machine(dir);
        const auto sound = test::sample_ramp(c.n);
        DriverRecord rec(sound, c.frequency);

        // When the record is prepared and played
        ASSERT_NE(CheckIn(), 0);
        MassageAudio(dos::far_of(rec.snd));
        DigPlay2(dos::far_of(rec.snd));

        // Then the samples are heard as they were, left in place, and the word says idle
        EXPECT_EQ(machine.machine().lineout().samples_in(), c.heard);
        EXPECT_EQ(std::vector<uint8_t>(rec.samples, rec.samples + c.n), sound);
        EXPECT_EQ(rec.word[0], 0);
        EXPECT_EQ(rec.word[1], 0);
    }
}

void foreign_handler() {}

TEST(DigPlay, CheckInFindsOnlyTheResidentDriver) {
    // Given machines without the driver, with it, and with another handler on its vector
    test::TempDir dir;
    pc::Settings none = test::quiet_settings(dir);
    none.digplay_resident = false;
    {
        test::MachineFixture machine(dir, none);
        // When CheckIn asks, Then no driver answers, and a play reaches nothing
        EXPECT_EQ(CheckIn(), 0);
        DriverRecord rec(test::sample_ramp(10), 11025);
        DigPlay2(dos::far_of(rec.snd));
        EXPECT_EQ(machine.machine().lineout().samples_in(), 0u);
    }
    {
        test::MachineFixture machine(dir);
        EXPECT_EQ(CheckIn(), 1);
        machine.machine().setvect(0x66, foreign_handler);
        EXPECT_EQ(CheckIn(), 0);
    }
}

TEST(DigPlay, EachMachinePlaysOnItsOwnLineOut) {
    // Given two machines on by turns, the second without the driver
    test::TempDir dir;
    pc::Settings none = test::quiet_settings(dir);
    none.digplay_resident = false;
    test::MachineFixture a(dir);
    DriverRecord in_a(test::sample_ramp(30), 11025);
    {
        test::MachineFixture b(dir, none);
        DriverRecord in_b(test::sample_ramp(20), 11025);

        // When each is asked to play, Then the one without a driver answers -1 and plays
        // nothing, whatever the other did before
        EXPECT_EQ(CheckIn(), 0);
        EXPECT_EQ(DigPlay2(dos::far_of(in_b.snd)), -1);
        EXPECT_EQ(in_b.word[0], 0xFF);
        EXPECT_EQ(b.machine().lineout().samples_in(), 0u);
    }
    // And the first plays its own record on its own line-out
    EXPECT_EQ(CheckIn(), 1);
    EXPECT_EQ(MassageAudio(dos::far_of(in_a.snd)), 0);
    EXPECT_EQ(DigPlay2(dos::far_of(in_a.snd)), 0);
    EXPECT_EQ(in_a.word[0], 0);
    EXPECT_EQ(a.machine().lineout().samples_in(), 30u);
}

TEST(DigPlay, ForeignHandlerFindsNoAnswerLeftOver) {
    // Given a machine whose vector 0x66 holds a program's own handler that answers nothing
    test::TempDir dir;
    test::MachineFixture machine(dir);
    DriverRecord rec(test::sample_ramp(10), 11025);
    ASSERT_EQ(DigPlay2(dos::far_of(rec.snd)), 0);  // the driver's answer, once
    machine.machine().setvect(0x66, foreign_handler);

    // When DigPlay2 raises the interrupt, Then no answer of the driver's is left over: -1
    EXPECT_EQ(DigPlay2(dos::far_of(rec.snd)), -1);
    EXPECT_EQ(machine.machine().lineout().samples_in(), 10u);
}

}  // namespace
