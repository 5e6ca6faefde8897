// sd_clipvoice: clipvoice as a native speech-dispatcher voice.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "module.h"

// Runs the module with the arguments after the program name and the executable's path, or
// `argv[0]` when /proc/self/exe can't be read.
int main(int argc, char** argv) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : argv[0];
    return sdmod::run(std::vector<std::string>(argv + 1, argv + argc), path);
}
