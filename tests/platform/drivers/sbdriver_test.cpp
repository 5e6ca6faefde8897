// The Sound Blaster driver CTVDSK.DRV and the kit that runs it: the voice file walk on bytes
// in memory and through cardsay, the header check, the kit's calls, and the kit's state,
// which belongs to the machine that is on.
#include "platform/drivers/sbdriver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bytesource.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/sbkit.h"
#include "platform/sound/lineout.h"
#include "platform/statics.h"
#include "support.h"
#include "voc_fixtures.h"

namespace {

using namespace voc;

const std::string kVoc = "QDXTMP.VOC";
const std::string kSoundDir = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";

/// A working card and BLASTER, and the driver of this build through SOUND.
test::RunOptions working() {
    test::RunOptions o;
    o.args = {kVoc};
    o.env["CLIPVOICE_SB"] = "A220 I5 D1";
    o.env["BLASTER"] = "A220 I5 D1 H5 P330 T6";
    o.env["SOUND"] = kSoundDir;
    return o;
}

bool played(const std::string& l) {
    return l.rfind("sb block ", 0) == 0 || l.rfind("sb silence ", 0) == 0;
}

std::vector<std::string> played_blocks(const test::RunResult& r) {
    std::vector<std::string> out;
    for (const auto& l : r.trace)
        if (played(l)) out.push_back(l);
    return out;
}

bool has_line(const test::RunResult& r, const std::string& line) {
    for (const auto& l : r.trace)
        if (l == line) return true;
    return false;
}

/// The driver error that cardsay's first message line shows; 0 for none.
int error_of(const std::string& out) {
    return out.empty() ? 0 : std::stoi(out.substr(std::string("Driver error = ").size()));
}

// ---- The walk in memory ------------------------------------------------------------------

struct Walk {
    int started = -1;                 ///< what start gave
    bool finished = false;            ///< the status word came back to 0
    int error = -1;                   ///< the driver's error afterwards
    uint64_t idles = 0;               ///< idle steps it took
    std::vector<std::string> played;  ///< sb block and sb silence lines
};

/// Plays `file` with a driver of 16 buffers on a fresh machine until the status word is 0,
/// at most `max_idles` idle steps.
Walk walk(std::unique_ptr<pc::ByteSource> file, uint64_t max_idles = 1'000'000) {
    test::TempDir dir;
    pc::Settings s = test::quiet_settings(dir);
    s.trace_path = (dir / "trace").string();
    Walk w;
    {
        test::MachineFixture machine(dir, s);
        auto& d = pc::program_static<pc::sb::DriverData>();
        // The driver writes the word from the clock's events.
        volatile uint16_t& status = pc::program_static<uint16_t, Walk>();
        pc::sb::init(d, 16, dos::far_of(const_cast<uint16_t*>(&status)));
        d.speaker = 1;
        pc::Machine& m = machine.machine();
        w.started = pc::sb::start(d, {m, m.lineout(), m.trace()}, std::move(file));
        while (status != 0 && w.idles < max_idles) {
            pc::cpu_idle();
            ++w.idles;
        }
        w.finished = status == 0;
        w.error = d.error;
    }
    std::ifstream trace(dir / "trace");
    for (std::string l; std::getline(trace, l);)
        if (played(l)) w.played.push_back(l);
    return w;
}

// ---- Voice files the driver walks, in memory and through cardsay
// -----------------------------------------------------------

struct VoiceCase {
    const char* name;
    Bytes file;
    std::vector<std::string> played;  // sb block / sb silence lines
    const char* out;
    int output_result;  // of sb output
};
void PrintTo(const VoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SbDriverWalk : public testing::TestWithParam<VoiceCase> {};

TEST_P(SbDriverWalk, InMemory) {
    // Given a voice file's bytes in memory
    const VoiceCase& c = GetParam();

    // When the driver walks them
    const Walk w = walk(std::make_unique<pc::MemorySource>(c.file));

    // Then it played the blocks as far as it got, and its error is the one cardsay shows
    EXPECT_EQ(w.started, c.output_result);
    EXPECT_TRUE(w.finished);
    EXPECT_EQ(w.played, c.played);
    EXPECT_EQ(w.error, error_of(c.out));
}

TEST_P(SbDriverWalk, ThroughCardsay) {
    // Given a voice file
    const VoiceCase& c = GetParam();
    test::TempDir dir;
    dir.write(kVoc, c.file);

    // When cardsay plays it
    const auto r = test::run_program("cardsay", dir, working());

    // Then the driver played the blocks as far as it got, reported its error, and the file
    // is gone whatever happened
    EXPECT_EQ(played_blocks(r), c.played);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, std::string(c.out).empty() ? 0 : 1);
    EXPECT_TRUE(has_line(r, "sb output 5 " + std::to_string(c.output_result)));
    EXPECT_TRUE(has_line(r, "sb terminate"));
    EXPECT_FALSE(dir.exists(kVoc));
}

const Bytes kA = samples(30, 11), kB = samples(12, 90), kC = samples(5, 200);

INSTANTIATE_TEST_SUITE_P(
    Kinds, SbDriverWalk,
    testing::Values(
        VoiceCase{"EmptyVoiceFile", voc_header() + kTerm, {}, "", 0},
        VoiceCase{"EmptySoundBlock", voc_header() + sound("") + kTerm, {"sb block 11111 "}, "", 0},
        VoiceCase{"TimeConstantGivesTheRate",
                  voc_header() + sound(kA, 0x83) + sound(kB, 0x9C) + kTerm,
                  {sb_block(8000, kA), sb_block(10000, kB)},
                  "",
                  0},
        VoiceCase{"ContinuationAtTheLastRate",
                  voc_header() + sound(kA, 0x83) + block(2, kB) + kTerm,
                  {sb_block(8000, kA), sb_block(8000, kB)},
                  "",
                  0},
        VoiceCase{"SilenceBlock",
                  voc_header() + sound(kA) + silence(500, 0x83) + sound(kB) + kTerm,
                  {sb_block(11111, kA), "sb silence 8000 500", sb_block(11111, kB)},
                  "",
                  0},
        VoiceCase{"MarkerAndTextAreSkipped",
                  voc_header() + block(5, Bytes("made by a test\0", 15)) + sound(kA) +
                      block(4, le16(7)) + sound(kB) + kTerm,
                  {sb_block(11111, kA), sb_block(11111, kB)},
                  "",
                  0},
        VoiceCase{
            "RepeatPlaysCountPlusOneTimes",
            voc_header() + sound(kA) + repeat(2) + sound(kB) + repeat_end() + sound(kC) + kTerm,
            {sb_block(11111, kA), sb_block(11111, kB), sb_block(11111, kB), sb_block(11111, kB),
             sb_block(11111, kC)},
            "",
            0},
        VoiceCase{
            "ExtendedRateOverridesTheNextSoundBlockOnly",
            voc_header() + extended(65536 - 12800, 0, 0) + sound(kA, 0x10, 3) + sound(kB) + kTerm,
            {sb_block(20000, kA), sb_block(11111, kB)},
            "",
            0},
        VoiceCase{"NewFormatSoundBlock",
                  voc_header() + sound9(22050, kA) + block(2, kB) + kTerm,
                  {sb_block(22050, kA), sb_block(22050, kB)},
                  "",
                  0},
        VoiceCase{"LaterFirstBlockOffset",
                  [] {
                      Bytes h = voc_header();
                      h[20] = 30;
                      return h + "XXXX" + sound(kA) + kTerm;
                  }(),
                  {sb_block(11111, kA)},
                  "",
                  0}),
    [](const testing::TestParamInfo<VoiceCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Faults, SbDriverWalk,
    testing::Values(
        VoiceCase{"NotAVoiceFile", "hello, world", {}, "Driver error =  9\n", 9},
        VoiceCase{"ShortHeader", voc_header().substr(0, 20), {}, "Driver error =  9\n", 9},
        VoiceCase{"WrongIdentifier", header_with(0, 'c') + kTerm, {}, "Driver error =  9\n", 9},
        VoiceCase{"WrongCheckCode", header_with(24, 0x28) + kTerm, {}, "Driver error =  9\n", 9},
        VoiceCase{
            "FirstBlockInsideHeader", header_with(20, 10) + kTerm, {}, "Driver error =  9\n", 9},
        VoiceCase{"FirstBlockBeyondTheEnd",
                  header_with(20, char(0xF0)) + kTerm,
                  {},
                  "Driver error =  9\n",
                  9},
        VoiceCase{"TruncatedSoundBlock",
                  voc_header() + sound(kA) + sound(kB).substr(0, 9),
                  {sb_block(11111, kA)},
                  "Driver error = 10\n",
                  0},
        VoiceCase{"TruncatedBlockHead",
                  voc_header() + sound(kA) + sound(kB).substr(0, 2),
                  {sb_block(11111, kA)},
                  "Driver error = 10\n",
                  0},
        VoiceCase{"NoTerminator",
                  voc_header() + sound(kA),
                  {sb_block(11111, kA)},
                  "Driver error = 10\n",
                  0},
        VoiceCase{"UnknownBlockType",
                  voc_header() + sound(kA) + block(10, "ab") + sound(kB) + kTerm,
                  {sb_block(11111, kA)},
                  "Driver error = 11\n",
                  0},
        VoiceCase{
            "PackedSound", voc_header() + sound(kA, 0xA6, 1) + kTerm, {}, "Driver error = 12\n", 0},
        VoiceCase{"ExtendedPacked",
                  voc_header() + extended(0xD414, 1) + sound(kA) + kTerm,
                  {},
                  "Driver error = 12\n",
                  0},
        VoiceCase{"ExtendedStereo",
                  voc_header() + extended(0xD414, 0, 1) + sound(kA) + kTerm,
                  {},
                  "Driver error = 12\n",
                  0},
        VoiceCase{"NewFormatSixteenBits",
                  voc_header() + sound9(22050, kA, 16) + kTerm,
                  {},
                  "Driver error = 12\n",
                  0},
        VoiceCase{"NewFormatStereo",
                  voc_header() + sound9(22050, kA, 8, 2) + kTerm,
                  {},
                  "Driver error = 12\n",
                  0},
        VoiceCase{"NewFormatOtherCodec",
                  voc_header() + sound9(22050, kA, 8, 1, 4) + kTerm,
                  {},
                  "Driver error = 12\n",
                  0},
        VoiceCase{"NewFormatRateZero",
                  voc_header() + sound9(0, kA) + kTerm,
                  {},
                  "Driver error = 12\n",
                  0},
        VoiceCase{
            "ContinuationFirst", voc_header() + block(2, kA) + kTerm, {}, "Driver error = 13\n", 0},
        VoiceCase{"RepeatEndWithoutStart",
                  voc_header() + sound(kA) + repeat_end() + kTerm,
                  {sb_block(11111, kA)},
                  "Driver error = 13\n",
                  0},
        VoiceCase{"NestedRepeat",
                  voc_header() + repeat(1) + repeat(1) + sound(kA) + repeat_end() + kTerm,
                  {},
                  "Driver error = 13\n",
                  0},
        VoiceCase{"SoundBlockTooShort",
                  voc_header() + block(1, "\xa6") + kTerm,
                  {},
                  "Driver error = 13\n",
                  0},
        VoiceCase{"EndlessRepeat",
                  voc_header() + sound(kA) + repeat(0xFFFF) + sound(kB) + repeat_end() + kTerm,
                  {sb_block(11111, kA)},
                  "Driver error = 14\n",
                  0}),
    [](const testing::TestParamInfo<VoiceCase>& i) { return std::string(i.param.name); });

// ---- The kit and the driver on a fresh machine --------------------------------

TEST_F(SbKit, OutputWhileOneRunsIsAnErrorTheQueriesTell) {
    // Given an output that is playing
    dir_.write(kVoc, voc_header() + sound(samples(5000, 1)) + kTerm);
    const int handle = dos::open((dir_ / kVoc).c_str(), dos::kRead);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ctvd_init(16), 0);
    ASSERT_EQ(ctvd_output(handle), 0);

    // When a second output is asked for
    const int result = ctvd_output(handle);

    // Then it is refused as busy, and the driver's error number says so too
    EXPECT_EQ(result, 7);
    EXPECT_EQ(ctvd_drv_error(), 7);
    EXPECT_EQ(ctvd_ext_error(), 0);
    EXPECT_NE(ct_voice_status, 0);
    ctvd_terminate();
    dos::close(handle);
}

TEST_F(SbKit, InitRefusesBufferCountsOutsideItsRange) {
    for (const int buffers : {0, -1, pc::sb::kMaxBuffers + 1}) {
        EXPECT_EQ(ctvd_init(buffers), pc::sb::kBadBuffers) << buffers;
        EXPECT_EQ(ctvd_drv_error(), pc::sb::kBadBuffers);
    }
    EXPECT_EQ(ctvd_init(1), 0);
    EXPECT_EQ(ctvd_init(pc::sb::kMaxBuffers), 0);
    EXPECT_EQ(ctvd_drv_error(), 0);
}

TEST_F(SbKit, InitRefusesANullDriverAndSettingsWithoutCard) {
    // Given no image
    const dos::far_ptr image = ctvdsk_drv;
    ctvdsk_drv = dos::far_ptr{};
    EXPECT_EQ(ctvd_init(16), pc::sb::kNoDriver);
    // Given settings that name no card
    ctvdsk_drv = image;
    ct_io_addx = 0x240;
    EXPECT_EQ(ctvd_init(16), pc::sb::kNoCard);
}

TEST_F(SbKit, StatusStaysSetForTheTimeOfTheSamplesThenClears) {
    // Given a voice file of two sound blocks open on a handle
    const Bytes a = samples(1111, 1), b = samples(2222, 2);
    dir_.write(kVoc, voc_header() + sound(a) + silence(1111) + sound(b) + kTerm);
    const int handle = dos::open((dir_ / kVoc).c_str(), dos::kRead);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ctvd_init(16), 0);
    pc::Machine& m = machine_.machine();
    const uint64_t start = m.now();

    // When the output starts
    ASSERT_EQ(ctvd_output(handle), 0);

    // Then the status is set at once and stays so until all 4444 samples have had their time
    EXPECT_NE(ct_voice_status, 0);
    for (int idles = 0; ct_voice_status != 0 && idles < 100000; ++idles) pc::cpu_idle();
    EXPECT_EQ(ct_voice_status, 0);
    const uint64_t clocks =
        1111ull * pc::kPitInputHz / 11111 * 2 + 2222ull * pc::kPitInputHz / 11111;
    EXPECT_GE(m.now() - start, clocks);
    EXPECT_LT(m.now() - start, clocks + pc::kPitInputHz / 18);
    EXPECT_EQ(ctvd_drv_error(), 0);
    EXPECT_EQ(m.lineout().samples_in(), 4444u);
    dos::close(handle);
}

TEST_F(SbKit, TerminateEndsARunningOutput) {
    // Given an output that is playing
    dir_.write(kVoc, voc_header() + sound(samples(5000, 1)) + sound(samples(5000, 2)) + kTerm);
    const int handle = dos::open((dir_ / kVoc).c_str(), dos::kRead);
    ASSERT_EQ(ctvd_init(16), 0);
    ASSERT_EQ(ctvd_output(handle), 0);
    pc::cpu_idle();

    // When the driver is terminated
    ctvd_terminate();

    // Then the status is 0 and nothing more is played
    EXPECT_EQ(ct_voice_status, 0);
    const uint64_t before = machine_.machine().lineout().samples_in();
    EXPECT_EQ(before, 5000u);
    for (int i = 0; i < 50; ++i) pc::cpu_idle();
    EXPECT_EQ(machine_.machine().lineout().samples_in(), before);
    dos::close(handle);
}

// ---- The header check, on bytes -------------------------------------------------------------

TEST(SbVocHeader, ChecksIdentifierOffsetAndCheckCode) {
    struct Case {
        Bytes header;
        uint32_t file_len;
        int result;
    };
    const Case cases[] = {
        {voc_header(), 27, pc::sb::kOk},
        {voc_header(), 26, pc::sb::kOk},
        {voc_header().substr(0, 25), 25, pc::sb::kNotVoiceFile},
        {header_with(19, 0), 27, pc::sb::kNotVoiceFile},
        {header_with(20, 25), 27, pc::sb::kNotVoiceFile},
        {header_with(20, 28), 27, pc::sb::kNotVoiceFile},
        {header_with(24, 0x2A), 27, pc::sb::kNotVoiceFile},
        {Bytes("Creative Voice File\x1a", 20) + le16(26) + le16(0x0114) + le16(0x111F), 27,
         pc::sb::kOk},
    };
    for (const Case& c : cases) {
        uint32_t first = 0;
        const int result = pc::sb::check_voc_header(
            reinterpret_cast<const uint8_t*>(c.header.data()), c.header.size(), c.file_len, &first);
        EXPECT_EQ(result, c.result) << test::hex(c.header);
        if (result == pc::sb::kOk) {
            EXPECT_EQ(first, 26u);
        }
    }
}

TEST(SbVocHeader, RatesOfTheTimeConstants) {
    EXPECT_EQ(pc::sb::rate_of_tc(0xA6), 11111u);
    EXPECT_EQ(pc::sb::rate_of_tc(0x83), 8000u);
    EXPECT_EQ(pc::sb::rate_of_tc(0), 3906u);
    EXPECT_EQ(pc::sb::rate_of_tc16(65536 - 12800), 20000u);
    EXPECT_EQ(pc::sb::rate_of_tc16(0), 3906u);
}

// ---- Positions at the 32-bit edge ----------------------------------------------------------

constexpr uint64_t k4GiB = 1ull << 32;
constexpr uint32_t kJump = 1u << 24;  // a text block of the longest length but 3, head included

/// A voice file of `length` bytes, zero but for the header and 256 text blocks from 26 on,
/// each 2^24 bytes long with its head: the last one ends at 2^32 + 26, which in 32 bits is the
/// first one's position.
std::unique_ptr<pc::MemorySource> text_chain(uint64_t length) {
    auto file = std::make_unique<pc::MemorySource>(length);
    file->put(0, voc_header());
    for (uint64_t k = 0; k < 256; ++k)
        file->put(26 + k * kJump, block(5, "").substr(0, 1) + le24(kJump - 4));
    return file;
}

TEST(SbDriverEdge, TextBlocksAcrossFourGiBEndTheWalk) {
    struct Case {
        const char* what;
        uint64_t length;
        int error;
    };
    const Case cases[] = {
        {"4 GiB - 1, the largest DOS file: the last block reaches past the end", k4GiB - 1,
         pc::sb::kTruncated},
        {"the last block ends at the end: no terminator", k4GiB + 26, pc::sb::kTruncated},
        {"a terminator behind the last block", k4GiB + 27, pc::sb::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Given a chain of text blocks whose end wraps round to its start in 32 bits
        // When the driver walks it
        const Walk w = walk(text_chain(c.length), 1000);

        // Then the walk ends at once (the blocks take no time) with the truncated-file error
        // or at the terminator, having played nothing
        EXPECT_EQ(w.started, pc::sb::kOk);
        EXPECT_TRUE(w.finished);
        EXPECT_LE(w.idles, 1u);
        EXPECT_EQ(w.error, c.error);
        EXPECT_TRUE(w.played.empty());
    }
}

TEST(SbDriverEdge, SoundBlockBehindFourGiBPlays) {
    // Given a sound block that starts past 2^32, behind the text chain
    auto file = text_chain(k4GiB + 26 + 9 + 1);
    const Bytes a = samples(3, 5);
    file->put(k4GiB + 26, sound(a) + kTerm);

    // When the driver walks it, Then the block plays and the walk ends cleanly
    const Walk w = walk(std::move(file));
    EXPECT_TRUE(w.finished);
    EXPECT_EQ(w.error, pc::sb::kOk);
    EXPECT_EQ(w.played, std::vector<std::string>{sb_block(11111, a)});
}

TEST(SbDriverEdge, SparseFileOfFourGiBThroughCardsay) {
    // Given the largest DOS file, sparse, holding the text chain
    test::TempDir dir;
    const std::string path = (dir / kVoc).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    bool written = ::pwrite(fd, voc_header().data(), 26, 0) == 26;
    const Bytes head = block(5, "").substr(0, 1) + le24(kJump - 4);
    for (uint64_t k = 0; k < 256; ++k)
        written = written && ::pwrite(fd, head.data(), 4, off_t(26 + k * kJump)) == 4;
    written = written && ::ftruncate(fd, off_t(k4GiB - 1)) == 0;
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    if (!written || uint64_t(st.st_blocks) * 512 > (64u << 20))
        GTEST_SKIP() << "no sparse files of 4 GiB here";

    // When cardsay plays it
    const auto r = test::run_program("cardsay", dir, working());

    // Then it ends with the truncated-file error and the file is gone
    EXPECT_EQ(r.out, "Driver error = 10\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(played_blocks(r).empty());
    EXPECT_FALSE(dir.exists(kVoc));
}

TEST(SbDriverEdge, FailingReadsEndTheWalkWithTheirDosError) {
    // Given a voice file whose reads fail once the header is read
    class Failing final : public pc::ByteSource {
    public:
        int64_t length() override { return 1000; }
        int64_t read(uint64_t pos, void* out, size_t n) override {
            if (pos >= 26) return -1;
            return inner_.read(pos, out, n);
        }
        int error() const override { return 31; }

    private:
        pc::MemorySource inner_{voc_header() + sound(samples(10, 1)) + kTerm};
    };

    // When the driver walks it, Then it ends with error 8 and the DOS error behind it
    const Walk w = walk(std::make_unique<Failing>());
    EXPECT_EQ(w.started, pc::sb::kOk);
    EXPECT_TRUE(w.finished);
    EXPECT_EQ(w.error, pc::sb::kDosError);
}

// ---- No state outlives a machine -----------------------------------------------------------

TEST(SbKitState, SecondMachineSeesNothingOfTheFirst) {
    test::TempDir dir;
    dir.write(kVoc, voc_header() + sound(samples(5000, 1)) + sound(samples(5000, 2)) + kTerm);
    {
        // Given a machine whose kit was set up and whose driver is playing when it goes off
        test::MachineFixture first(dir);
        unsigned segment = 0;
        const Bytes image = pc::sb::driver_image();
        ASSERT_EQ(dos::allocmem(unsigned(image.size() + 15) / 16, &segment), -1);
        ctvdsk_drv = dos::far_ptr{0, uint16_t(segment)};
        std::memcpy(dos::resolve(ctvdsk_drv), image.data(), image.size());
        ct_io_addx = 0x220;
        ct_int_num = 5;
        ct_dma_channel = 1;
        ASSERT_EQ(ctvd_init(16), 0);
        ctvd_speaker(1);
        const int handle = dos::open((dir / kVoc).c_str(), dos::kRead);
        ASSERT_EQ(ctvd_output(handle), 0);
        pc::cpu_idle();
        ASSERT_NE(ct_voice_status, 0);
        ASSERT_EQ(ctvd_output(handle), pc::sb::kBusy);
    }
    // When a second machine is on
    test::MachineFixture second(dir);

    // Then its kit is as at power-on: no image, no card settings, no driver, no error, no
    // output playing, and nothing of the first machine's output reaches its line-out
    EXPECT_TRUE(ctvdsk_drv.is_null());
    EXPECT_EQ(ct_voice_status, 0);
    EXPECT_EQ(ct_io_addx, 0);
    EXPECT_EQ(ct_int_num, 0);
    EXPECT_EQ(ct_dma_channel, 0);
    EXPECT_EQ(ctvd_drv_error(), 0);
    EXPECT_EQ(ctvd_ext_error(), 0);
    EXPECT_EQ(ctvd_output(5), pc::sb::kNotInitialised);
    for (int i = 0; i < 20; ++i) pc::cpu_idle();
    EXPECT_EQ(second.machine().lineout().samples_in(), 0u);
}

TEST(SbKitState, TwoMachinesOnByTurnsKeepTheirOwnKits) {
    // Given two machines, the kit of the first told one card and the second's another
    test::TempDir dir;
    test::MachineFixture a(dir);
    ct_io_addx = 0x220;
    {
        test::MachineFixture b(dir);  // current while it lives
        EXPECT_EQ(ct_io_addx, 0);
        ct_io_addx = 0x240;
        EXPECT_EQ(ct_io_addx, 0x240);
    }
    // When the first is current again, Then its kit kept its own value
    EXPECT_EQ(ct_io_addx, 0x220);
}

}  // namespace
