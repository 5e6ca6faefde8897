// The machine settings: malformed and well-formed values, the drives, the state directory's
// owner. The state directory's files are in state_test.cpp, the trace in trace_test.cpp.
#include "platform/machine/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/host/state_files.h"
#include "support.h"
#include "yin_fixtures.h"

namespace {

using test::TempDir;
namespace fs = std::filesystem;

// ---- machine settings ----------------------------------------------------------------------

TEST(Settings, MalformedValuesNameTheirVariable) {
    struct Case {
        const char* var;
        const char* value;
    };
    const Case cases[] = {
        {"CLIPVOICE_AUDIO", "wav:"},
        {"CLIPVOICE_AUDIO", "loud"},
        {"CLIPVOICE_CLOCK", "sundial"},
        {"CLIPVOICE_MEMORY", "lots"},
        {"CLIPVOICE_MEMORY", "609"},
        {"CLIPVOICE_MEMORY", "-1"},
        {"CLIPVOICE_KEYS", "1,,2"},
        {"CLIPVOICE_KEYS", "x"},
        {"CLIPVOICE_KEYS", "3,"},
        {"CLIPVOICE_DIGPLAY", "maybe"},
        {"CLIPVOICE_SB", "A220 I5"},
        {"CLIPVOICE_SB", "A2G0 I5 D1"},
        {"CLIPVOICE_DRIVE_D", "/nonexistent/dir"},
        {"CLIPVOICE_DRIVE_d", "/tmp"},
        {"CLIPVOICE_DRIVE_z", "/nonexistent/dir"},
        {"CLIPVOICE_TRACE", ""},
        {"CLIPVOICE_STATE", ""},
    };
    // Each case sets one variable and leaves the others unset, so a refusal can only come from the
    // value under test.
    for (const Case& c : cases) {
        std::string error;
        auto s = pc::parse_settings(
            [&](const char* name) { return std::string(name) == c.var ? c.value : nullptr; },
            &error);
        EXPECT_FALSE(s) << c.var << "=" << c.value;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the message must open with the variable's name and a colon, spelled as it was set.
        EXPECT_EQ(error.rfind(std::string(c.var) + ":", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Settings, WellFormedValuesAreTaken) {
    // Every value here differs from a plain canonical form where the parser allows it: the keys
    // are out of order and the card's letters are in lower case.
    std::map<std::string, std::string> env = {{"CLIPVOICE_AUDIO", "wav:/tmp/x.wav"},
                                              {"CLIPVOICE_CLOCK", "virtual"},
                                              {"CLIPVOICE_MEMORY", "64"},
                                              {"CLIPVOICE_KEYS", "30,0,7"},
                                              {"CLIPVOICE_DIGPLAY", "none"},
                                              {"CLIPVOICE_SB", "a240 i7 d3 h5 t6"},
                                              {"CLIPVOICE_DRIVE_D", "/tmp"},
                                              {"CLIPVOICE_STATE", "/tmp/st"}};
    std::string error;
    auto s = pc::parse_settings(
        [&](const char* name) {
            // find() leaves the map as it is and lets an unset name come back as nullptr, where
            // operator[] would insert an empty string. The returned pointer stays good because env
            // outlives the parse.
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->audio, pc::AudioKind::kWav);
    EXPECT_EQ(s->wav_path, "/tmp/x.wav");
    EXPECT_EQ(s->memory_kib, 64u);
    // The key times come back in ascending order, whatever order they were written in: "30,0,7"
    // gives 0, 7, 30.
    EXPECT_EQ(s->keys, (std::vector<uint64_t>{0, 7, 30}));
    EXPECT_FALSE(s->digplay_resident);
    // The address is read as hexadecimal, so a240 is 0x240. The h5 and t6 fields are accepted, but
    // only address, interrupt and DMA channel are compared.
    EXPECT_EQ(s->sb, (pc::BlasterConfig{0x240, 7, 3}));
    // Drives are indexed by letter from A, so D is entry 3.
    EXPECT_EQ(s->drives['D' - 'A'], "/tmp");
    EXPECT_EQ(s->state_dir, "/tmp/st");

    // "none" is a valid value that leaves the card empty, unlike a malformed one, which refuses
    // the settings as a whole. With the other variables unset, this parse also shows the default
    // memory size.
    auto none = pc::parse_settings(
        [](const char* name) { return std::string(name) == "CLIPVOICE_SB" ? "none" : nullptr; },
        &error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->sb);
    EXPECT_EQ(none->memory_kib, 576u);
}

TEST(Settings, StateDirectoryOfAnotherUserIsRefused) {
    TempDir dir;
    std::string error;
    std::string mine = (dir / "mine").string();
    EXPECT_TRUE(pc::prepare_state_dir(mine, &error)) << error;
    // The directory did not exist before the call, so this checks the mode it was created with:
    // all rights for the owner and none for group or others (0700).
    EXPECT_EQ(std::filesystem::status(mine).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A path that exists but is a regular file can't serve as the state directory.
    dir.write("file", "x");
    EXPECT_FALSE(pc::prepare_state_dir((dir / "file").string(), &error));
    // The skip returns from the test here, so without root the checks above have still run and
    // only the foreign owner goes untested.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    std::string theirs = (dir / "theirs").string();
    std::filesystem::create_directory(theirs);
    // Any uid other than the running user's would do; the test runs as root (0) from here on, so
    // 65534 is someone else.
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(pc::prepare_state_dir(theirs, &error));
    EXPECT_NE(error.find("CLIPVOICE_STATE"), std::string::npos);
}

TEST(Settings, ADriveNamedInLowerCaseIsRefusedNamingTheUpperCaseOne) {
    // Given drive D: named in lower case only
    std::string error;
    // When the settings are read
    auto s = pc::parse_settings(
        [](const char* name) {
            return std::string(name) == "CLIPVOICE_DRIVE_d" ? "/tmp" : nullptr;
        },
        &error);
    // Then they are refused, and the message says which name to use
    EXPECT_FALSE(s);
    // The search is case-sensitive, so a message that only repeats the lower-case name does not
    // pass.
    EXPECT_NE(error.find("CLIPVOICE_DRIVE_D"), std::string::npos) << error;
}

}  // namespace
