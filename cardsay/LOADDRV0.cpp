#include "LOADDRV0.h"

#include <cstdio>
#include <cstring>

// One segment holds at most 65520 bytes that (size + 15) >> 4 paragraphs still cover.
static const long kMaxDrvSize = 65520L;
static const char kDrvDir[] = "\\DRV\\";

// Whether a normal file of that name exists: find-first with attribute 0, so hidden and
// system files count as missing.
static int DrvExists(const char* szPath) {
    dos::ffblk stFile;
    return dos::findfirst(szPath, &stFile, 0) == 0;
}

int DosReadDrv(int Handle, dos::far_ptr Buffer, uint16_t wLen, uint16_t* wByteRead) {
    int nRead = dos::read(Handle, dos::resolve(Buffer), wLen);
    *wByteRead = nRead < 0 ? 0 : (uint16_t)nRead;
    return *wByteRead;
}

dos::far_ptr LoadDriver(const char* szDrvName) {
    char szDrvFile[100];
    dos::far_ptr lpDrvPtr = {};
    uint16_t wDrvSize, wTemp;
    unsigned wDrvSeg;
    int found = 0;

    const char* szSound = dos::getenv("SOUND");
    // A path that would not fit in szDrvFile is not looked for there.
    if (szSound && strlen(szSound) + strlen(kDrvDir) + strlen(szDrvName) < sizeof szDrvFile) {
        strcpy(szDrvFile, szSound);
        strcat(szDrvFile, kDrvDir);
        strcat(szDrvFile, szDrvName);
        found = DrvExists(szDrvFile);
    }
    if (!found && strlen(szDrvName) < sizeof szDrvFile) {
        strcpy(szDrvFile, szDrvName);
        found = DrvExists(szDrvFile);
    }
    if (!found) {
        printf("Driver file does not exist.\n");
        return lpDrvPtr;
    }

    int Handle = dos::open(szDrvFile, dos::kRead);
    if (Handle == -1) {
        printf("Open %s error.\n", szDrvFile);
        return lpDrvPtr;
    }

    long lDrvLen = dos::filelength(Handle);
    if (lDrvLen > kMaxDrvSize) {
        printf("Driver file too large.\n");
        dos::close(Handle);
        return lpDrvPtr;
    }
    wDrvSize = lDrvLen < 0 ? 0 : (uint16_t)lDrvLen;

    if (dos::allocmem((uint16_t)(wDrvSize + 15u) >> 4, &wDrvSeg) != -1) {
        printf("Memory allocation error.\n");
    } else {
        lpDrvPtr.seg = (uint16_t)wDrvSeg;
        lpDrvPtr.off = 0;
        if (DosReadDrv(Handle, lpDrvPtr, wDrvSize, &wTemp) == 0) {
            dos::freemem(wDrvSeg);
            lpDrvPtr = dos::far_ptr{};
        }
    }
    dos::close(Handle);
    return lpDrvPtr;
}
