// The DOS file services of one machine: path mapping (dospath.h), the handle table
// (handles.h) and the streams over it (streams.h).
#pragma once

#include <cstddef>

#include "platform/dos/dospath.h"
#include "platform/dos/handles.h"
#include "platform/dos/streams.h"
#include "platform/machine/settings.h"

namespace pc {

class HostFiles;
class Trace;

/// The open DOS handles and streams of one machine.
class FileTable {
public:
    FileTable(const Settings& settings, Trace& trace, HostFiles& files);
    ~FileTable();  ///< flushes and closes what the program left open (not traced)
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    Handles& handles() { return handles_; }
    Streams& streams() { return streams_; }

    /// Handles still open (a stream holds one).
    size_t open_count() const { return handles_.open_count(); }

private:
    Handles handles_;
    Streams streams_;
};

}  // namespace pc
