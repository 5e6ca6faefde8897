// The host's own files behind the DOS calls' narrow view of them (dos/host_files.h).
#pragma once

#include "platform/dos/host_files.h"

namespace pc {

/// The system calls themselves.
HostFiles& posix_files();

}  // namespace pc
