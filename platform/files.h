// The DOS file services' host side: path mapping and the handle table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings.h"

namespace pc {

class Trace;

/// The host path of a DOS path. `drives` gives the host directory of each drive letter
/// (empty: the host root). A relative DOS path stays relative to the host's current
/// directory. Components that don't exist as written are matched without regard to case.
std::string map_dos_path(std::string_view dos_path, const std::array<std::string, 26>& drives);

/// The open DOS handles and streams of one machine.
class FileTable {
public:
    FileTable(const Settings& settings, Trace& trace);
    ~FileTable();  ///< closes what the program left open (not traced)
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    /// Handles and streams still open.
    size_t open_count() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
