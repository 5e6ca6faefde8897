// DOS paths on the host file system: drive letters, both separators, names found without
// regard to case.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pc {

class HostFiles;

/// The host directory of each drive letter A: to Z: (empty: the host root).
using Drives = std::array<std::string, 26>;

/// The host path of a DOS path. A relative DOS path stays relative to the host's current
/// directory. Components that don't exist as written are matched without regard to case
/// (the first match in sorted order). ".." never climbs above a drive's directory. The empty
/// path maps to the empty host path, which never opens. Without `look_up_case` the path is
/// taken as written. The names are looked up in `files`.
std::string map_dos_path(std::string_view dos_path, const Drives& drives, HostFiles& files,
                         bool look_up_case = true);

/// The directory that holds `host`.
std::string parent_of(const std::string& host);

}  // namespace pc
