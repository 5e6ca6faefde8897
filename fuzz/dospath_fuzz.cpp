// DOS path mapping: no crash on any path; a path on a drive, or at the root, stays below
// that drive's directory whatever ".." it holds.
#include <array>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/dos/files.h"
#include "platform/host/posix_files.h"

namespace {

struct Drives {
    std::array<std::string, 26> dirs;
    Drives() {
        const std::string& base = fuzz::scratch();
        if (::chdir(base.c_str()) != 0) fuzz::fail("chdir");
        // Every drive in a directory of its own, with a little tree for the lookups without
        // regard to case; C: with trailing separators, which the mapping drops.
        for (size_t i = 0; i < dirs.size(); ++i) {
            std::string d = base + "/drive" + static_cast<char>('a' + i);
            ::mkdir(d.c_str(), 0700);
            ::mkdir((d + "/Sub").c_str(), 0700);
            ::mkdir((d + "/Sub/YIN").c_str(), 0700);
            fuzz::put_file(d + "/Sub/YIN/fA.YIN", "x");
            dirs[i] = i == 2 ? d + "//" : d;
        }
    }
};

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Drives drives;
    std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string host = pc::map_dos_path(path, drives.dirs, pc::posix_files());

    std::string_view p = path.substr(0, path.find('\0'));
    if (p.empty()) {
        fuzz::check(host.empty(), "the empty path maps to a host path");
        return 0;
    }
    std::string root;
    char c = p[0] >= 'A' && p[0] <= 'Z' ? static_cast<char>(p[0] - 'A' + 'a') : p[0];
    if (p.size() >= 2 && p[1] == ':' && c >= 'a' && c <= 'z')
        root = drives.dirs[size_t(c - 'a')];
    else if (is_sep(p[0]))
        root = drives.dirs[2];
    else
        return 0;  // relative: ".." may climb, as it could in DOS
    while (root.size() > 1 && root.back() == '/') root.pop_back();

    fuzz::check(host.compare(0, root.size(), root) == 0, "a rooted path left its drive");
    fuzz::check(host.size() == root.size() || host[root.size()] == '/',
                "a rooted path left its drive directory");
    for (size_t at = root.size(); at < host.size();) {
        size_t end = host.find('/', at + 1);
        if (end == std::string::npos) end = host.size();
        std::string_view part = std::string_view(host).substr(at + 1, end - at - 1);
        fuzz::check(part != "..", "a rooted path kept a \"..\"");
        at = end;
    }
    return 0;
}
