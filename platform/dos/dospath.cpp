// DOS paths on the host: the drive's directory, then each component as written or found
// without regard to case.
#include "platform/dos/dospath.h"

#include <sys/stat.h>

#include <vector>

#include "platform/dos/host_files.h"

namespace pc {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool same_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (!dir.empty() && dir.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool exists_as_written(HostFiles& files, const std::string& path) {
    struct stat st;
    return files.lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without regard to case; the smallest one when
// several do, so the choice does not depend on the directory's order.
std::string find_without_case(HostFiles& files, const std::string& dir, std::string_view name) {
    std::vector<std::string> entries;
    if (!files.list(dir.empty() ? "." : dir, &entries)) return {};
    std::string best;
    for (const std::string& entry : entries)
        if (same_without_case(entry, name) && (best.empty() || entry < best)) best = entry;
    return best;
}

}  // namespace

std::string parent_of(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

std::string map_dos_path(std::string_view dos_path, const Drives& drives, HostFiles& files,
                         bool look_up_case) {
    std::string_view p = dos_path.substr(0, dos_path.find('\0'));
    if (p.empty()) return {};

    std::string root;
    bool rooted = false;
    char letter = ascii_lower(p[0]);
    if (p.size() >= 2 && p[1] == ':' && letter >= 'a' && letter <= 'z') {
        // "X:name" is taken from the drive's root too: the virtual PC keeps no current
        // directory per drive.
        root = drives[size_t(letter - 'a')];
        rooted = true;
        p.remove_prefix(2);
    } else if (is_separator(p[0])) {
        root = drives[2];
        rooted = true;
    }
    if (rooted) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (root.empty()) root.push_back('/');
    }

    // Components, with "." dropped and ".." resolved as DOS does: never above the root.
    std::vector<std::string_view> parts;
    while (!p.empty()) {
        size_t end = 0;
        while (end < p.size() && !is_separator(p[end])) ++end;
        std::string_view part = p.substr(0, end);
        p.remove_prefix(end < p.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    std::string out = rooted ? root : std::string();
    // Most paths exist as written: one look at the whole path spares one per component.
    std::string direct = out;
    for (std::string_view part : parts) direct = join(direct, part);
    if (!direct.empty() && (!look_up_case || exists_as_written(files, direct))) return direct;
    bool look_up = true;  // once a component is missing, nothing below it can exist
    for (std::string_view part : parts) {
        std::string candidate = join(out, part);
        if (look_up && part != ".." && !exists_as_written(files, candidate)) {
            std::string found = find_without_case(files, out, part);
            if (found.empty())
                look_up = false;
            else
                candidate = join(out, found);
        }
        out = std::move(candidate);
    }
    return out.empty() ? "." : out;
}

}  // namespace pc
