// rowfix: converts a ".QDX" text from the FMTA to the FMTB code layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

/// The program: asks for the two names on standard input and converts.
int rowfix_main(int argc, char** argv);

/// The length of an open stream in bytes; its position is unchanged.
long filesize(dos::FILE* stream);

/// Converts the characters of `buf[0..n)` in place; `buf[0]` starts a character. Returns how
/// many leading bytes are complete characters: `n`, or `n - 1` when the last byte is a first
/// byte whose partner is still to come.
size_t convblock(uint8_t* buf, size_t n);
