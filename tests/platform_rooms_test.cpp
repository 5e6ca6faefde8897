// The rooms of platform/ keep to their walls: nothing of hardware/ or dos/ includes, itself
// or through another header, anything of host/. Followed from the sources, so that a header
// that starts to reach the host is caught before anything links against it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = CLIPVOICE_SOURCE_DIR;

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

/// Every host/ header `file` reaches, with the chain that reaches it.
std::vector<std::string> host_reached(const std::string& file) {
    std::vector<std::string> reached;
    std::set<std::string> seen{file};
    std::vector<std::string> chains{file};
    while (!chains.empty()) {
        const std::string chain = chains.back();
        chains.pop_back();
        const std::string last = chain.substr(chain.rfind(' ') + 1);
        for (const std::string& header : project_includes(last)) {
            if (header.starts_with("platform/host/")) reached.push_back(chain + " -> " + header);
            if (seen.insert(header).second) chains.push_back(chain + " -> " + header);
        }
    }
    return reached;
}

TEST(PlatformRooms, HardwareAndDosReachNothingOfTheHost) {
    for (const char* room : {"platform/hardware", "platform/dos"}) {
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(kRoot / room)) {
            const std::string file = fs::relative(entry.path(), kRoot).string();
            ++files;
            for (const std::string& chain : host_reached(file)) ADD_FAILURE() << chain;
        }
        EXPECT_GT(files, 0u) << room;
    }
}

// The check itself: a file of the machine does reach the host.
TEST(PlatformRooms, AChainToTheHostIsFound) {
    EXPECT_FALSE(host_reached("platform/machine/machine.h").empty());
}

}  // namespace
