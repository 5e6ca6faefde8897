// The voice change clipsay applies for speech-dispatcher's rate, pitch and volume: the scales,
// the clip changes on samples alone, and the play-list lines retimed to the changed clips.
#include "clipsay/voicefx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks the voice change by measuring its results, not by comparing them with stored clips.
// Synthetic tones go through change_sound, and the size, crossing rate and peak of what comes back
// are held to tolerances. The scales and the retimed lines are compared with worked numbers, since
// neither needs any audio.
TEST(SpeechdScales, RatePitchVolumeEndsAndMiddle) {
    EXPECT_DOUBLE_EQ(clipsay::speechd_speed(0), 1.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_speed(100), 3.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_speed(-100), 0.5);
    // A setting past the end of the scale gives the same speed as the end itself, 100.
    EXPECT_DOUBLE_EQ(clipsay::speechd_speed(500), 3.0);
    EXPECT_GT(clipsay::speechd_speed(50), 1.0);
    EXPECT_LT(clipsay::speechd_speed(50), 3.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_pitch(100), 2.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_pitch(-100), 0.5);
    EXPECT_DOUBLE_EQ(clipsay::speechd_pitch(0), 1.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_volume(-100), 0.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_volume(0), 1.0);
    EXPECT_DOUBLE_EQ(clipsay::speechd_volume(100), 2.0);
    EXPECT_TRUE(clipsay::speechd_change(0, 0, 0).identity());
}

// A tone of `hz` at 11025 per second, 8-bit unsigned.
std::vector<uint8_t> tone(double hz, size_t n, double amplitude = 80) {
    // An amplitude of at most 127 keeps each sample within 1 to 255; a larger one could wrap in
    // the cast to a byte.
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<uint8_t>(128 +
                                    std::lround(amplitude * std::sin(2 * M_PI * hz * i / 11025)));
    return s;
}

// Upward crossings of the middle per second.
double frequency(const std::vector<uint8_t>& s) {
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 128 && s[i] >= 128) ++crossings;
    // Dividing by the clip's own length keeps the result in Hz when the clip got shorter or
    // longer: 399 crossings in 22050 samples give 199.5.
    return crossings * 11025.0 / static_cast<double>(s.size());
}

int peak(const std::vector<uint8_t>& s) {
    int p = 0;
    // The subtraction is done in int, so samples below the middle count too: 0 gives 128, 255
    // gives 127.
    for (uint8_t v : s) p = std::max(p, std::abs(v - 128));
    return p;
}

TEST(ChangeSound, SpeedKeepsPitchPitchKeepsLengthVolumeScales) {
    auto in = tone(200, 22050);
    auto fast = clipsay::change_sound(in, 11025, {2.0, 1.0, 1.0});
    EXPECT_NEAR(static_cast<double>(fast.size()), 11025, 600);
    EXPECT_NEAR(frequency(fast), 200, 15);
    auto slow = clipsay::change_sound(in, 11025, {0.5, 1.0, 1.0});
    EXPECT_NEAR(static_cast<double>(slow.size()), 44100, 1200);
    EXPECT_NEAR(frequency(slow), 200, 15);
    auto up = clipsay::change_sound(in, 11025, {1.0, 2.0, 1.0});
    EXPECT_NEAR(static_cast<double>(up.size()), 22050, 1200);
    EXPECT_NEAR(frequency(up), 400, 40);
    auto silent = clipsay::change_sound(in, 11025, {1.0, 1.0, 0.0});
    EXPECT_LE(peak(silent), 1);
    // Doubled, this tone would swing 200 either side of 128, far outside a byte.
    auto loud = clipsay::change_sound(tone(200, 22050, 100), 11025, {1.0, 1.0, 2.0});
    EXPECT_GE(peak(loud), 126);  // clipped at full scale, never wrapped round
    EXPECT_EQ(clipsay::change_sound(in, 11025, {}), in);
}

TEST(RetimeLines, BoundsScaleAlikeSoJoinsStayAndLongLinesAreCutAgain) {
    using clipsay::ClipLine;
    std::vector<ClipLine> lines{{"a", 0, 5045}, {"a", 5045, 8000}, {"b", 100, 900}};
    auto len = [](std::map<std::string, uint32_t> m) {
        // The map is captured by value, because the returned function outlives the parameter; at()
        // throws on an unknown clip name.
        return [m](const std::string& n) { return m.at(n); };
    };
    // Twice as fast: half the bounds
    auto fast = clipsay::retime_lines(lines, len({{"a", 8001}, {"b", 1000}}),
                                      len({{"a", 4001}, {"b", 500}}));
    ASSERT_EQ(fast.size(), 3u);
    EXPECT_EQ(fast[0].from, 0u);
    // Half of 5045 is not a whole number, so only the agreement of the two bounds is checked, not
    // their value.
    EXPECT_EQ(fast[0].to, fast[1].from);
    EXPECT_EQ(fast[1].to, 4000u);
    EXPECT_EQ(fast[2].from, 50u);
    EXPECT_EQ(fast[2].to, 450u);
    // Twice as slow: every line still at most one line's span, and joined
    auto slow = clipsay::retime_lines(lines, len({{"a", 8001}, {"b", 1000}}),
                                      len({{"a", 16001}, {"b", 2000}}));
    uint32_t end = 0;
    for (const auto& l : slow) {
        if (l.name != "a") continue;
        EXPECT_LE(l.to - (l.from == 0 ? clipsay::kFirstBound : l.from), clipsay::kMaxSpan);
        // Starting each line where the last one ended rules out gaps and overlaps; the check after
        // the loop catches a lost tail.
        EXPECT_EQ(l.from, end);
        end = l.to;
    }
    EXPECT_EQ(end, 16000u);
}

}  // namespace
