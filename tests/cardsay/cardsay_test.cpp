// cardsay: the driver loader, the card checks, the voice player and the Sound Blaster driver.
#include "cardsay/cardsay.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drivers/sbdriver.h"
#include "platform/sbkit.h"
#include "platform/sound/lineout.h"
#include "support.h"
#include "voc_fixtures.h"

namespace {

const std::string kVoc = "QDXTMP.VOC";
const std::string kSoundDir = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";

using namespace voc;

// ---- Runs -------------------------------------------------------------------------------

/// A working card and BLASTER, and the driver of this build through SOUND.
test::RunOptions working(std::vector<std::string> args = {kVoc}) {
    test::RunOptions o;
    o.args = std::move(args);
    o.env["CLIPVOICE_SB"] = "A220 I5 D1";
    o.env["BLASTER"] = "A220 I5 D1 H5 P330 T6";
    o.env["SOUND"] = kSoundDir;
    return o;
}

std::vector<std::string> sb_lines(const test::RunResult& r) {
    return test::lines_starting(r.trace, "sb ");
}

std::vector<std::string> played_blocks(const test::RunResult& r) {
    std::vector<std::string> out;
    for (const auto& l : r.trace)
        if (l.rfind("sb block ", 0) == 0 || l.rfind("sb silence ", 0) == 0) out.push_back(l);
    return out;
}

bool has_line(const test::RunResult& r, const std::string& line) {
    for (const auto& l : r.trace)
        if (l == line) return true;
    return false;
}

// ---- A successful play --------------------------------------------------------------------

TEST(CardsayPlay, VoiceFileLikeClipjoinsPlaysEveryBlockAndIsDeleted) {
    // Given the voice file clipjoin writes for two clips
    test::TempDir dir;
    const Bytes a = samples(40, 1), b = samples(7, 200);
    dir.write(kVoc, voc_header() + sound(a) + sound(b) + kTerm);

    // When cardsay plays it
    const auto r = test::run_program("cardsay", dir, working());

    // Then nothing is printed, both blocks went to the card in order, and the file is gone
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected{
        "sb check 0220 4", "sb test int 5 5",  "sb test dma 1 1",  "sb init 16 0", "sb speaker 1",
        "sb output 5 0",   sb_block(11111, a), sb_block(11111, b), "sb terminate"};
    EXPECT_EQ(sb_lines(r), expected);
    EXPECT_FALSE(dir.exists(kVoc));
    EXPECT_TRUE(has_line(r, "delete 0 " + kVoc));
}

TEST(CardsayPlay, HeaderBytesAreTheOnesClipjoinWrites) {
    // Given / Then: the fixture's header is byte for byte clipjoin's
    EXPECT_EQ(test::hex(voc_header()), "437265617469766520566f6963652046696c651a1a000a012911");
}

TEST(CardsayPlay, OnlyTheFirstArgumentIsPlayedAndDeleted) {
    // Given two voice files named on the command line
    test::TempDir dir;
    const Bytes a = samples(5, 3);
    dir.write(kVoc, voc_header() + sound(a) + kTerm);
    dir.write("OTHER.VOC", voc_header() + sound(samples(9, 9)) + kTerm);

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, working({kVoc, "OTHER.VOC"}));

    // Then only the first is played and deleted
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(played_blocks(r), std::vector<std::string>{sb_block(11111, a)});
    EXPECT_FALSE(dir.exists(kVoc));
    EXPECT_TRUE(dir.exists("OTHER.VOC"));
}

TEST(CardsayPlay, NoArgumentDoesNothing) {
    // Given a voice file and a working card
    test::TempDir dir;
    dir.write(kVoc, voc_header() + sound(samples(5, 3)) + kTerm);

    // When cardsay runs without an argument
    const auto r = test::run_program("cardsay", dir, working({}));

    // Then it prints nothing, touches neither card nor file
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sb_lines(r).empty());
    EXPECT_TRUE(test::lines_starting(r.trace, "find").empty());
    EXPECT_TRUE(dir.exists(kVoc));
}

TEST(CardsayPlay, MissingVoiceFileIsReportedAndTheDriverStillTerminated) {
    // Given a working card and driver, but no voice file
    test::TempDir dir;

    // When cardsay is asked to play one
    const auto r = test::run_program("cardsay", dir, working({"NOPE.VOC"}));

    // Then the open is reported, the speaker untouched, the driver terminated, the delete quiet
    EXPECT_EQ(r.out, "Open NOPE.VOC file error\n");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected{"sb check 0220 4", "sb test int 5 5", "sb test dma 1 1",
                                            "sb init 16 0", "sb terminate"};
    EXPECT_EQ(sb_lines(r), expected);
    EXPECT_TRUE(has_line(r, "delete -1 NOPE.VOC"));
}

// ---- The four card checks -----------------------------------------------------------------

struct CardCase {
    const char* name;
    const char* card;     // CLIPVOICE_SB
    const char* blaster;  // nullptr: not defined
    const char* out;
    std::vector<std::string> sb;
};
void PrintTo(const CardCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kBlasterMsg = "BLASTER environment not set or incomplete or invalid.\n";
const char* const kCardMsg = "Sound Blaster Card not found or wrong I/O settings.\n";

class CardsayCardCheck : public testing::TestWithParam<CardCase> {};

TEST_P(CardsayCardCheck, FailedCheckPrintsItsMessageAndLeavesTheFile) {
    // Given a voice file, an installed card and a BLASTER setting
    const CardCase& c = GetParam();
    test::TempDir dir;
    dir.write(kVoc, voc_header() + sound(samples(5, 3)) + kTerm);
    auto o = working();
    o.env["CLIPVOICE_SB"] = c.card;
    if (c.blaster)
        o.env["BLASTER"] = c.blaster;
    else
        o.env.erase("BLASTER");

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then the check's message is all it prints; the driver is never loaded, the file stays
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(sb_lines(r), c.sb);
    EXPECT_TRUE(test::lines_starting(r.trace, "find").empty());
    EXPECT_TRUE(dir.exists(kVoc));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardsayCardCheck,
    testing::Values(
        CardCase{"BlasterMissing", "A220 I5 D1", nullptr, kBlasterMsg, {}},
        CardCase{"BlasterEmpty", "A220 I5 D1", "", kBlasterMsg, {}},
        CardCase{"BlasterWithoutDma", "A220 I5 D1", "A220 I5", kBlasterMsg, {}},
        CardCase{"BlasterWithoutAddress", "A220 I5 D1", "I5 D1", kBlasterMsg, {}},
        CardCase{"BlasterAddressNotHex", "A220 I5 D1", "AXYZ I5 D1", kBlasterMsg, {}},
        CardCase{"WrongAddress", "A220 I5 D1", "A240 I5 D1", kCardMsg, {"sb check 0240 0"}},
        CardCase{"NoCardInstalled", "none", "A220 I5 D1", kCardMsg, {"sb check 0220 0"}},
        CardCase{"WrongInterrupt",
                 "A220 I5 D1",
                 "A220 I7 D1",
                 "Error on interrupt.\n",
                 {"sb check 0220 4", "sb test int 7 0"}},
        CardCase{"WrongDma",
                 "A220 I5 D1",
                 "A220 I5 D3",
                 "Error on DMA channel.\n",
                 {"sb check 0220 4", "sb test int 5 5", "sb test dma 3 -1"}},
        CardCase{"SixteenBitDmaOnly",
                 "A240 I7 D5",
                 "A240 I7 D5",
                 "Error on DMA channel.\n",
                 {"sb check 0240 4", "sb test int 7 7", "sb test dma 5 -1"}}),
    [](const testing::TestParamInfo<CardCase>& i) { return std::string(i.param.name); });

TEST(CardsayCardCheck, CardAtOtherResourcesPlaysWhenBlasterMatches) {
    // Given a card at 240/7/3 and a BLASTER that says so
    test::TempDir dir;
    const Bytes a = samples(3, 1);
    dir.write(kVoc, voc_header() + sound(a) + kTerm);
    auto o = working();
    o.env["CLIPVOICE_SB"] = "A240 I7 D3";
    o.env["BLASTER"] = "A240 I7 D3";

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then it plays
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(played_blocks(r), std::vector<std::string>{sb_block(11111, a)});
    EXPECT_FALSE(dir.exists(kVoc));
}

// ---- The loader ---------------------------------------------------------------------------

/// What a loader run shows: output, whether the driver got initialised, from which path.
struct LoadCase {
    const char* name;
    const char* sound;  // nullptr: SOUND not defined
    std::vector<std::pair<std::string, Bytes>> files;
    const char* out;
    std::vector<std::string> finds;  // the find lines in order
    const char* opened;              // path of the open of the driver, nullptr: none
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

const Bytes kImage = pc::sb::driver_image();
const Bytes kOtherImage = pc::sb::driver_image() + "other copy";

class CardsayLoader : public testing::TestWithParam<LoadCase> {};

TEST_P(CardsayLoader, FindsTheDriverInOrder) {
    // Given driver files placed as the case says, and drive C: rooted in the directory
    const LoadCase& c = GetParam();
    test::TempDir dir;
    dir.write(kVoc, voc_header() + sound(samples(4, 4)) + kTerm);
    dir.write("c/.keep", "");
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    auto o = working();
    o.env["CLIPVOICE_DRIVE_C"] = (dir / "c").string();
    if (c.sound)
        o.env["SOUND"] = c.sound;
    else
        o.env.erase("SOUND");

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then the finds go in order, the right file is opened, and the play follows a load
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(test::lines_starting(r.trace, "find "), c.finds);
    const auto opens = test::lines_starting(r.trace, "open ");
    if (c.opened) {
        ASSERT_GE(opens.size(), 1u);
        EXPECT_EQ(opens[0], std::string("open 5 r ") + c.opened);
        EXPECT_TRUE(has_line(r, "sb init 16 0"));
        EXPECT_FALSE(dir.exists(kVoc));
    } else {
        EXPECT_TRUE(opens.empty());
        EXPECT_TRUE(test::lines_starting(r.trace, "sb init").empty());
        EXPECT_TRUE(dir.exists(kVoc));
    }
}

const char* const kNoDriver = "Driver file does not exist.\n";
const std::string kLongSound(95, 'S');

INSTANTIATE_TEST_SUITE_P(
    Table, CardsayLoader,
    testing::Values(LoadCase{"SoundDrvBeforeCurrentDirectory",
                             "SND",
                             {{"SND/DRV/CTVDSK.DRV", kImage}, {"CTVDSK.DRV", kOtherImage}},
                             "",
                             {"find 0 SND\\DRV\\CTVDSK.DRV"},
                             "SND\\DRV\\CTVDSK.DRV"},
                    LoadCase{"SoundWithoutDriverFallsBack",
                             "SND",
                             {{"SND/DRV/OTHER.DRV", kImage}, {"CTVDSK.DRV", kImage}},
                             "",
                             {"find -1 SND\\DRV\\CTVDSK.DRV", "find 0 CTVDSK.DRV"},
                             "CTVDSK.DRV"},
                    LoadCase{"SoundEndingInBackslashDoublesIt",
                             "SND\\",
                             {{"SND/DRV/CTVDSK.DRV", kImage}},
                             "",
                             {"find 0 SND\\\\DRV\\CTVDSK.DRV"},
                             "SND\\\\DRV\\CTVDSK.DRV"},
                    LoadCase{"NoSoundOnlyCurrentDirectory",
                             nullptr,
                             {{"CTVDSK.DRV", kImage}},
                             "",
                             {"find 0 CTVDSK.DRV"},
                             "CTVDSK.DRV"},
                    LoadCase{"EmptySoundIsTheRootDrv",
                             "",
                             {{"c/DRV/CTVDSK.DRV", kImage}, {"CTVDSK.DRV", kOtherImage}},
                             "",
                             {"find 0 \\DRV\\CTVDSK.DRV"},
                             "\\DRV\\CTVDSK.DRV"},
                    LoadCase{"EmptySoundThenCurrentDirectory",
                             "",
                             {{"CTVDSK.DRV", kImage}},
                             "",
                             {"find -1 \\DRV\\CTVDSK.DRV", "find 0 CTVDSK.DRV"},
                             "CTVDSK.DRV"},
                    LoadCase{"SoundTooLongForThePathIsNotSearched",
                             kLongSound.c_str(),
                             {{"CTVDSK.DRV", kImage}},
                             "",
                             {"find 0 CTVDSK.DRV"},
                             "CTVDSK.DRV"},
                    LoadCase{"NowhereToBeFound",
                             "SND",
                             {},
                             kNoDriver,
                             {"find -1 SND\\DRV\\CTVDSK.DRV", "find -1 CTVDSK.DRV"},
                             nullptr},
                    LoadCase{"ADirectoryIsNoDriver",
                             nullptr,
                             {{"CTVDSK.DRV/x", ""}},
                             kNoDriver,
                             {"find -1 CTVDSK.DRV"},
                             nullptr}),
    [](const testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

TEST(CardsayLoader, PathOfNinetyNineCharactersFitsAndOneMoreFallsBack) {
    for (const size_t length : {99u, 100u}) {
        // Given a SOUND whose built path has `length` characters, the driver in both places
        test::TempDir dir;
        const std::string snd(length - 5 - 10, 'S');
        dir.write(snd + "/DRV/CTVDSK.DRV", kImage);
        dir.write("CTVDSK.DRV", kImage);
        dir.write(kVoc, voc_header() + sound(samples(2, 2)) + kTerm);
        auto o = working();
        o.env["SOUND"] = snd;

        // When cardsay runs
        const auto r = test::run_program("cardsay", dir, o);

        // Then 99 characters (and the NUL) fit the path buffer; 100 are not tried there
        const std::string where = length == 99 ? snd + "\\DRV\\CTVDSK.DRV" : "CTVDSK.DRV";
        EXPECT_EQ(r.out, "") << length;
        EXPECT_EQ(test::lines_starting(r.trace, "find "),
                  std::vector<std::string>{"find 0 " + where})
            << length;
        EXPECT_FALSE(dir.exists(kVoc)) << length;
    }
}

TEST(CardsayLoader, HiddenDriverCountsAsMissing) {
    // Given the only driver file is hidden
    test::TempDir dir;
    dir.write("CTVDSK.DRV", kImage);
    dir.write(kVoc, voc_header() + sound(samples(2, 2)) + kTerm);
    const std::string path = (dir / "CTVDSK.DRV").string();
    if (setxattr(path.c_str(), "user.dos.attrib", "2", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    auto o = working();
    o.env.erase("SOUND");

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then the loader reports it missing and nothing is played or deleted
    EXPECT_EQ(r.out, kNoDriver);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(test::lines_starting(r.trace, "open ").empty());
    EXPECT_TRUE(dir.exists(kVoc));
}

TEST(CardsayLoader, EmptyDriverFileGivesItsBlockBackSilently) {
    // Given a driver file of length 0
    test::TempDir dir;
    dir.write("CTVDSK.DRV", "");
    dir.write(kVoc, voc_header() + sound(samples(2, 2)) + kTerm);
    auto o = working();
    o.env.erase("SOUND");

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then nothing is printed, the block taken is freed, the file closed, the driver unused
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    const auto allocs = test::lines_starting(r.trace, "alloc ");
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].substr(allocs[0].rfind(' ')), " 0");
    const std::string segment = allocs[0].substr(6, 4);
    EXPECT_EQ(test::lines_starting(r.trace, "free "), std::vector<std::string>{"free " + segment});
    EXPECT_EQ(test::lines_starting(r.trace, "close "), std::vector<std::string>{"close 5"});
    EXPECT_TRUE(test::lines_starting(r.trace, "sb init").empty());
    EXPECT_TRUE(dir.exists(kVoc));
}

TEST(CardsayLoader, DriverOf65520BytesFillsItsBlockAnd65521IsRefused) {
    struct Case {
        size_t size;
        const char* out;
        const char* alloc_bytes;  // nullptr: nothing allocated
    };
    for (const Case& c :
         {Case{65520, "", " 65520"}, Case{65521, "Driver file too large.\n", nullptr},
          Case{100000, "Driver file too large.\n", nullptr}}) {
        // Given a driver image padded to the size
        test::TempDir dir;
        Bytes image = kImage;
        image.resize(c.size, 'x');
        dir.write("CTVDSK.DRV", image);
        const Bytes a = samples(3, 3);
        dir.write(kVoc, voc_header() + sound(a) + kTerm);
        auto o = working();
        o.env.erase("SOUND");

        // When cardsay runs
        const auto r = test::run_program("cardsay", dir, o);

        // Then 65520 bytes are 4095 paragraphs and play; anything longer is refused
        EXPECT_EQ(r.out, c.out) << c.size;
        const auto allocs = test::lines_starting(r.trace, "alloc ");
        if (c.alloc_bytes) {
            ASSERT_EQ(allocs.size(), 1u) << c.size;
            EXPECT_EQ(allocs[0].substr(allocs[0].rfind(' ')), c.alloc_bytes);
            EXPECT_EQ(played_blocks(r), std::vector<std::string>{sb_block(11111, a)});
            EXPECT_FALSE(dir.exists(kVoc));
        } else {
            EXPECT_TRUE(allocs.empty()) << c.size;
            EXPECT_TRUE(test::lines_starting(r.trace, "close 5").size() == 1) << c.size;
            EXPECT_TRUE(dir.exists(kVoc)) << c.size;
        }
    }
}

TEST(CardsayLoader, RefusedMemoryIsReported) {
    // Given a full-size driver and only 32 KiB of free memory
    test::TempDir dir;
    Bytes image = kImage;
    image.resize(65520, 'x');
    dir.write("CTVDSK.DRV", image);
    dir.write(kVoc, voc_header() + sound(samples(3, 3)) + kTerm);
    auto o = working();
    o.env.erase("SOUND");
    o.env["CLIPVOICE_MEMORY"] = "32";

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then the refusal is reported, the driver file closed, and nothing else happens
    EXPECT_EQ(r.out, "Memory allocation error.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::lines_starting(r.trace, "alloc "), std::vector<std::string>{"alloc - 65520"});
    EXPECT_EQ(test::lines_starting(r.trace, "close "), std::vector<std::string>{"close 5"});
    EXPECT_TRUE(dir.exists(kVoc));
}

TEST(CardsayLoader, UnreadableDriverIsAnOpenError) {
    // Given a driver file nobody may read
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    test::TempDir dir;
    dir.write("CTVDSK.DRV", kImage);
    std::filesystem::permissions(dir / "CTVDSK.DRV", std::filesystem::perms::none);
    dir.write(kVoc, voc_header() + sound(samples(3, 3)) + kTerm);
    auto o = working();
    o.env["SOUND"] = "SND";

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then the open is reported with the bare name of the last test
    EXPECT_EQ(r.out, "Open CTVDSK.DRV error.\n");
    EXPECT_TRUE(test::lines_starting(r.trace, "alloc").empty());
    EXPECT_TRUE(dir.exists(kVoc));
}

// ---- The driver image ---------------------------------------------------------------------

TEST(CardsayDriverImage, BuiltImageStartsWithSignatureAndVersion) {
    // Given the image the build wrote
    std::ifstream f(kSoundDir + "/DRV/CTVDSK.DRV", std::ios::binary);
    const Bytes built((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

    // Then it is the one the kit knows, and small enough to load
    EXPECT_EQ(built, kImage);
    EXPECT_EQ(built.substr(0, 8), Bytes("CVSBDRV\x1a", 8));
    EXPECT_LE(built.size(), 65520u);
}

struct ImageCase {
    const char* name;
    Bytes image;
    const char* out;
};
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class CardsayDriverImage : public testing::TestWithParam<ImageCase> {};

TEST_P(CardsayDriverImage, RefusedImageShowsTheErrorAndLeavesTheFile) {
    // Given a driver file that is not our driver
    const ImageCase& c = GetParam();
    test::TempDir dir;
    dir.write("CTVDSK.DRV", c.image);
    dir.write(kVoc, voc_header() + sound(samples(3, 3)) + kTerm);
    auto o = working();
    o.env.erase("SOUND");

    // When cardsay runs
    const auto r = test::run_program("cardsay", dir, o);

    // Then init fails with the driver error; no output, no terminate, no delete
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
    const auto sb = sb_lines(r);
    ASSERT_EQ(sb.size(), 4u);
    EXPECT_EQ(sb[3].rfind("sb init 16 ", 0), 0u);
    EXPECT_NE(sb[3], "sb init 16 0");
    EXPECT_TRUE(dir.exists(kVoc));
    EXPECT_TRUE(test::lines_starting(r.trace, "delete").empty());
}

Bytes with_major(int major) {
    Bytes image = kImage;
    image[9] = char(major);
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardsayDriverImage,
    testing::Values(ImageCase{"NotOurs", "MZ this is some other program", "Driver error =  2\n"},
                    ImageCase{"ShortFile", "CVSB", "Driver error =  2\n"},
                    ImageCase{"OtherMajorVersion", with_major(2), "Driver error =  3\n"}),
    [](const testing::TestParamInfo<ImageCase>& i) { return std::string(i.param.name); });

TEST(CardsayDriverImage, OtherMinorVersionIsAccepted) {
    // Given our image with a later minor version
    test::TempDir dir;
    Bytes image = kImage;
    image[8] = 7;
    dir.write("CTVDSK.DRV", image);
    dir.write(kVoc, voc_header() + sound(samples(3, 3)) + kTerm);
    auto o = working();
    o.env.erase("SOUND");

    // When cardsay runs, then it plays
    const auto r = test::run_program("cardsay", dir, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

// ---- ShowError, in process ------------------------------------------------------------------

/// ShowError runs in process on a machine with the driver loaded and the kit set to the card.
class CardsayShowError : public SbKit {};

TEST_F(CardsayShowError, PrintsTheDosErrorBehindADriverError) {
    // Given an initialised driver asked to play a handle that is not open
    ASSERT_EQ(ctvd_init(16), 0);
    ASSERT_NE(ctvd_output(42), 0);

    // When the error is shown
    testing::internal::CaptureStdout();
    ShowError();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();

    // Then both lines come, the DOS error being "invalid handle"
    EXPECT_EQ(ctvd_drv_error(), pc::sb::kDosError);
    EXPECT_EQ(ctvd_ext_error(), 6);
    EXPECT_EQ(out, "Driver error =  8\nDOS error =  6\n");
    EXPECT_EQ(ct_voice_status, 0);
}

TEST_F(CardsayShowError, WithoutDosErrorIsOneLine) {
    // Given ctvd_output before any ctvd_init
    ASSERT_NE(ctvd_output(5), 0);

    // When the error is shown
    testing::internal::CaptureStdout();
    ShowError();
    std::fflush(stdout);

    // Then only the driver's line comes
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Driver error =  6\n");
}

TEST_F(CardsayShowError, BusyOutputIsOneLine) {
    // Given an output that is playing, and a second one asked for
    dir_.write(kVoc, voc_header() + sound(samples(5000, 1)) + kTerm);
    const int handle = dos::open((dir_ / kVoc).c_str(), dos::kRead);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ctvd_init(16), 0);
    ASSERT_EQ(ctvd_output(handle), 0);
    ASSERT_EQ(ctvd_output(handle), 7);

    // When the error is shown
    testing::internal::CaptureStdout();
    ShowError();
    std::fflush(stdout);

    // Then the busy driver's error alone is printed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Driver error =  7\n");
    ctvd_terminate();
    dos::close(handle);
}

}  // namespace
