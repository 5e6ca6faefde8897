// Static variables of the program that a driver or a kit routine reaches by address: they lie
// in the data segment of the machine that is on, as a DOS program's variables lie in its
// own, zero at power-on. A fresh machine has fresh ones; nothing of them outlives a machine.
#pragma once

#include <cstddef>

namespace pc {

class Machine;

/// `bytes` of the current machine's data segment for the variable named by `key` (the
/// address of something of the caller's): zero-filled on the first call on this machine,
/// the same storage on every later one. Paragraph aligned.
void* program_static(const void* key, size_t bytes);

/// Typed form of program_static, one object per `Key` type.
template <class T, class Key = T>
T& program_static() {
    static const char key = 0;
    return *static_cast<T*>(program_static(&key, sizeof(T)));
}

/// At power-on, before anything else takes static storage: the table that finds them again.
void reserve_program_statics(Machine& machine);

}  // namespace pc
