// LOADDRV0: brings a loadable sound driver from disk into DOS memory of its own.
#pragma once

#include <cstdint>

#include "platform/dos.h"

/// Loads the driver file `szDrvName` from "SOUND"\DRV\ or the current directory. The far
/// address of the image (offset 0 of its block), or null after printing the reason.
dos::far_ptr LoadDriver(const char* szDrvName);

/// One DOS read of `wLen` bytes from `Handle` to `Buffer`. The count read (0 when DOS
/// failed), stored through `wByteRead` and returned.
int DosReadDrv(int Handle, dos::far_ptr Buffer, uint16_t wLen, uint16_t* wByteRead);
