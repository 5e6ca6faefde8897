// State files: what the virtual PC keeps between runs in the state directory, as a real
// machine keeps its registers until power-off.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

/// Reads up to `size` bytes of the state file `path` into `bytes`: the count read, or -1
/// when there is none to read. Only a plain file is read, never through a symbolic link.
long read_state_file(const std::string& path, void* bytes, size_t size);

/// Replaces the state file `path` with `size` bytes: they go to a new temporary file beside
/// it (created exclusively, so nothing planted there is followed or truncated), which is
/// then renamed onto `path`. false when that failed; `path` is then as it was.
bool write_state_file(const std::string& path, const void* bytes, size_t size);

}  // namespace pc
