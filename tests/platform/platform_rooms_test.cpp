// The rooms of platform/ keep to their walls: each includes, itself or through another
// header, only the rooms beneath it, and only wiring/ reaches them all. Followed from the
// sources, so that a header that starts to reach upwards is caught before anything links
// against it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = CLIPVOICE_SOURCE_DIR;

/// The headers in platform/ itself, the ones programs include.
const std::string kProgramFacing = "platform";

/// What each room may reach, bottom to top (platform/README.md draws them).
const std::map<std::string, std::set<std::string>> kMayReach = {
    {"hardware", {"hardware"}},
    {"sound", {"sound", "hardware"}},
    {"machine", {"machine", "sound", "hardware", kProgramFacing}},
    {"dos", {"dos", "machine", kProgramFacing}},
    {"drivers", {"drivers", "machine", "sound", "hardware", kProgramFacing}},
    {"host", {"host", "dos", "machine", "sound", "hardware"}},
    {"wiring",
     {"wiring", "host", "drivers", "dos", "machine", "sound", "hardware", kProgramFacing}},
    {kProgramFacing, {kProgramFacing, "machine", "hardware"}},
};

/// The room of a file of platform/: its folder, or kProgramFacing.
std::string room_of(const std::string& file) {
    const std::string rest = file.substr(std::string("platform/").size());
    const auto slash = rest.find('/');
    return slash == std::string::npos ? kProgramFacing : rest.substr(0, slash);
}

/// The project headers `file` includes ("platform/..."), as paths from the source root.
std::vector<std::string> project_includes(const std::string& file) {
    std::ifstream in(kRoot / file);
    EXPECT_TRUE(in) << file;
    static const std::regex include(R"re(^\s*#\s*include\s*"(platform/[^"]+)")re");
    std::vector<std::string> found;
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    return found;
}

/// Every header `file` reaches, itself or through others, with the chain that reaches it.
std::vector<std::pair<std::string, std::string>> reached(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen{file};
    std::vector<std::string> chains{file};
    while (!chains.empty()) {
        const std::string chain = chains.back();
        chains.pop_back();
        const std::string last = chain.substr(chain.rfind(' ') + 1);
        for (const std::string& header : project_includes(last)) {
            if (!seen.insert(header).second) continue;
            out.emplace_back(header, chain + " -> " + header);
            chains.push_back(chain + " -> " + header);
        }
    }
    return out;
}

/// The chains from `file` that reach a room outside `may`.
std::vector<std::string> walls_crossed(const std::string& file, const std::set<std::string>& may) {
    std::vector<std::string> crossed;
    for (const auto& [header, chain] : reached(file))
        if (!may.contains(room_of(header))) crossed.push_back(chain);
    return crossed;
}

/// The sources and headers of a room, as paths from the source root.
std::vector<std::string> files_of(const std::string& room) {
    std::vector<std::string> files;
    const fs::path dir = room == kProgramFacing ? kRoot / "platform" : kRoot / "platform" / room;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(fs::relative(entry.path(), kRoot).string());
    }
    return files;
}

TEST(PlatformRooms, EachRoomReachesOnlyTheRoomsBeneathIt) {
    for (const auto& [room, may] : kMayReach) {
        const std::vector<std::string> files = files_of(room);
        EXPECT_FALSE(files.empty()) << room;
        for (const std::string& file : files)
            for (const std::string& chain : walls_crossed(file, may)) ADD_FAILURE() << chain;
    }
}

// A new folder gets its place in the table, or it would be a room without walls.
TEST(PlatformRooms, EveryFolderIsARoomOfTheTable) {
    for (const auto& entry : fs::directory_iterator(kRoot / "platform")) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(kMayReach.contains(entry.path().filename().string()))
            << entry.path().filename();
    }
}

// Narrower walls than a room's: the DOS calls see of the machine only what reaches nothing
// else, the host sees of DOS only the files it serves, and the drivers sound on a SampleOut,
// not on the line-out behind it.
TEST(PlatformRooms, SomeRoomsSeeOnlyPartOfARoomBeneath) {
    struct Wall {
        const char* room;
        const char* beneath;
        std::set<std::string> headers;  // all of `beneath` that `room` may reach
    };
    const Wall walls[] = {
        {"dos",
         "machine",
         {"platform/machine/memory.h", "platform/machine/trace.h", "platform/machine/settings.h"}},
        {"host", "dos", {"platform/dos/host_files.h"}},
        {"drivers", "sound", {}},
    };
    for (const Wall& wall : walls)
        for (const std::string& file : files_of(wall.room))
            for (const auto& [header, chain] : reached(file))
                if (room_of(header) == wall.beneath) {
                    EXPECT_TRUE(wall.headers.contains(header)) << chain;
                }
}

// The check itself: a wall crossed is found, also behind a header that is allowed (pc.h
// reaches the hardware through the board), and the wiring reaches the host.
TEST(PlatformRooms, AChainAcrossAWallIsFound) {
    const std::vector<std::string> behind =
        walls_crossed("platform/pc.h", {kProgramFacing, "machine"});
    ASSERT_FALSE(behind.empty());
    EXPECT_EQ(
        behind.front().find("platform/pc.h -> platform/machine/board.h -> platform/hardware/"), 0u)
        << behind.front();
    EXPECT_FALSE(walls_crossed("platform/wiring/runtime.cpp", kMayReach.at("machine")).empty());
}

}  // namespace
