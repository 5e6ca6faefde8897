// DOS path mapping: drives, separators, names without regard to case, "." and "..".
#include "platform/dos/dospath.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "dos_fixtures.h"
#include "platform/host/posix_files.h"
#include "support.h"

namespace {

using namespace dos_test;

// ---- path mapping ------------------------------------------------------------------------

struct MapCase {
    const char* dos;
    const char* host;  ///< "{T}" stands for the directory of drive C:
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << '"' << c.dos << '"';
}

class MapDosPathTest : public testing::TestWithParam<MapCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        dir_->write("Tones/YIN/FA1.yin", "");
        dir_->write("My Clips/x.yin", "");
        dir_->write("dup/abc", "");
        dir_->write("dup/ABC", "");
        dir_->write("dup/aBc", "");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::array<std::string, 26> drives() {
        std::array<std::string, 26> d;
        d['C' - 'A'] = dir_->path().string();
        d['E' - 'A'] = dir_->path().string() + "/";
        return d;  // D: and the rest stay empty: the host root
    }
    static test::TempDir* dir_;
};

test::TempDir* MapDosPathTest::dir_ = nullptr;

TEST_P(MapDosPathTest, MapsToHostPath) {
    // Given a drive C: with mixed-case directories
    const MapCase& c = GetParam();
    // When the DOS path is mapped
    std::string host = pc::map_dos_path(c.dos, drives(), pc::posix_files());
    // Then it names the host path, existing components found without regard to case
    EXPECT_EQ(host, replace_all(c.host, "{T}", dir_->path().string())) << "DOS path " << c.dos;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MapDosPathTest,
    testing::Values(
        // drive letters and separators
        MapCase{"C:\\Tones\\YIN\\FA1.yin", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"C:\\TONES\\YIN\\fa1.YIN", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"c:/tones/yin/Fa1.Yin", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"C:\\tones/yin\\fa1.yin", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"C:\\\\TONES\\\\\\YIN//FA1.YIN", "{T}/Tones/YIN/FA1.yin"},
        MapCase{"\\TONES\\YIN\\FA1.YIN", "{T}/Tones/YIN/FA1.yin"}, MapCase{"/tones", "{T}/Tones"},
        MapCase{"C:TONES\\YIN", "{T}/Tones/YIN"}, MapCase{"C:", "{T}"}, MapCase{"C:\\", "{T}"},
        MapCase{"E:\\tones", "{T}/Tones"}, MapCase{"D:\\no-such-dir\\x.yin", "/no-such-dir/x.yin"},
        MapCase{"D:", "/"},
        // what does not exist stays as written, and nothing below it is looked up
        MapCase{"C:\\NEW\\Thing.Txt", "{T}/NEW/Thing.Txt"},
        MapCase{"C:\\tones\\NEW\\tones", "{T}/Tones/NEW/tones"},
        // blanks are part of a name
        MapCase{"C:\\MY CLIPS\\X.YIN", "{T}/My Clips/x.yin"},
        MapCase{"C:\\My Clips \\x.yin", "{T}/My Clips /x.yin"},
        // several names differing in case only: the one as written, else the first sorted
        MapCase{"C:\\dup\\abc", "{T}/dup/abc"}, MapCase{"C:\\dup\\ABc", "{T}/dup/ABC"},
        // "." and "..", never above the drive's directory
        MapCase{"C:\\TONES\\.\\YIN\\..\\YIN", "{T}/Tones/YIN"},
        MapCase{"C:\\..\\..\\etc\\passwd", "{T}/etc/passwd"},
        // relative paths stay relative; the empty path never opens
        MapCase{"qdxtemp.tmp", "qdxtemp.tmp"}, MapCase{"sub\\NOYIN.YIN", "sub/NOYIN.YIN"},
        MapCase{"..\\up", "../up"}, MapCase{".", "."}, MapCase{"", ""}));

TEST(MapDosPath, RelativePathsFindComponentsWithoutCase) {
    // Given a current directory holding Tones/YIN/FA1.yin
    test::TempDir dir;
    dir.write("Tones/YIN/FA1.yin", "x");
    InDirectory here(dir.path());
    std::array<std::string, 26> drives;
    // When a relative DOS path in other case is mapped
    // Then the existing components are found, and the path stays relative
    EXPECT_EQ(pc::map_dos_path("TONES\\yin\\fa1.YIN", drives, pc::posix_files()),
              "Tones/YIN/FA1.yin");
    EXPECT_EQ(pc::map_dos_path("tones\\missing.yin", drives, pc::posix_files()),
              "Tones/missing.yin");
}

}  // namespace
