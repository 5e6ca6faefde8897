/*
 * Builds the streams over the handle table and flushes them before closing handles.
 */
#include "platform/dos/files.h"

namespace pc {

FileTable::FileTable(const Settings& settings, Trace& trace, HostFiles& files)
    : handles_(settings.drives, trace, files), streams_(handles_) {}

FileTable::~FileTable() {
    streams_.flush_all();
    handles_.close_all();
}

}  // namespace pc
