// What the DOS calls reach of the machine they run on, and no more: its file table, its
// memory and its trace, and the check that lets a terminating signal unwind the program.
// The machine serves them (machine/machine.cpp); nothing here sees the host.
#pragma once

namespace pc {

class FileTable;
class Memory;
class Trace;

/// The current machine's file table.
FileTable& dos_file_table();
/// The current machine's conventional memory.
Memory& dos_memory();
/// The current machine's trace.
Trace& dos_trace();
/// Unwinds the program to pc::run once a terminating signal arrived (only once: the calls
/// of its clean-up go on as usual).
void dos_check_signals();

}  // namespace pc
