// clipsay: speaks text with a clip store through the clipvoice players, started as
// processes as any outside caller would. An ordinary Linux tool, not a DOS program.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
    // The players lie beside this program, whatever PATH or argv[0] say.
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : argv[0];
    return clipsay::run(std::vector<std::string>(argv + 1, argv + argc), path);
}
