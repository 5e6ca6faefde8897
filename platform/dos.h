// DOS services of the virtual PC, as a DOS C library offers them to a program.
//
// Paths are DOS paths: `\` and `/` both separate, `X:` names a drive (mapped to the host
// directory CLIPVOICE_DRIVE_X, default `/`), a leading separator is the root of drive C:,
// anything else is relative to the current directory. A component that does not exist as
// written is matched without regard to case.
//
// Every open, create, close, delete, rename, find, alloc and free is traced (trace.h
// documents the line forms).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// ---- Handles: int 21h functions 3Ch-42h ---------------------------------------------------

enum Access { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum Whence { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

/// Function 3Dh: opens an existing file. Returns a handle (5 and up) or -1. A read-only file
/// (attribute bit, or no owner write permission) opens for reading only.
int open(const char* path, int access);
/// Function 3Ch: creates a file or empties an existing one, for writing. Handle or -1; a
/// read-only file is not emptied (access denied).
int creat(const char* path);
/// Function 3Eh. 0, or -1 for a handle that is not open.
int close(int handle);
/// Function 3Fh. Bytes read (0 at the end of the file), or -1.
int read(int handle, void* buf, unsigned len);
/// Function 40h. Bytes written (fewer than `len` when the disk is full), or -1.
int write(int handle, const void* buf, unsigned len);
/// Function 42h. The new position, or -1L. A position before the start of the file fails.
long lseek(int handle, long offset, int whence);
/// The file's length in bytes, or -1L; the position is unchanged.
long filelength(int handle);
/// Function 41h. 0, or -1 when the file can't be deleted (a read-only file can't).
int unlink(const char* path);
/// Function 56h. 0 or -1. An existing `to` is replaced and its permission bits are kept;
/// neither may be read-only.
int rename(const char* from, const char* to);

/// The DOS error codes that doserrno() gives (platform/README.md says when each comes).
enum Error : int {
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrInvalidAccess = 12,
    kErrNotSameDevice = 17,
    kErrNoMoreFiles = 18,
    kErrSeek = 25,
    kErrGeneralFailure = 31,
    kErrDiskFull = 39,
    kErrFileExists = 80,
};

/// The DOS error code of the last failed call, one of Error.
int doserrno();

// ---- Directory search: function 4Eh --------------------------------------------------------

enum Attrib : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

/// What find-first fills (a DOS ffblk, trimmed to what the programs could look at).
struct ffblk {
    uint8_t ff_attrib;
    uint32_t ff_fsize;
    char ff_name[13];
};

/// Looks for `path` (no wildcards). With `attrib` 0 only ordinary files match: read-only and
/// archived ones do, hidden, system, directories and non-regular host files don't. Hidden
/// and system bits come from the host file's extended attribute "user.dos.attrib" (a
/// decimal number) when it has one. 0 when found, -1 otherwise.
int findfirst(const char* path, ffblk* blk, int attrib);

// ---- Streams, as the DOS C library has them ------------------------------------------------

/// An open stream. Text-mode reading drops every carriage return and ends at Ctrl-Z.
struct FILE;

/// Modes "r", "w" or "a", then any of "b", "t" (text, the default) and "+". nullptr when
/// it can't be opened.
FILE* fopen(const char* path, const char* mode);
int fclose(FILE* f);
/// Reads up to n-1 characters, stopping after a line feed; nullptr at the end of the file.
char* fgets(char* buf, int n, FILE* f);
int fgetc(FILE* f);  ///< a byte, or -1 at the end of the file
int fputc(int c, FILE* f);
size_t fread(void* buf, size_t size, size_t count, FILE* f);
size_t fwrite(const void* buf, size_t size, size_t count, FILE* f);
int fseek(FILE* f, long offset, int whence);  ///< 0, or non-zero when the position is invalid
long ftell(FILE* f);
int fflush(FILE* f);
int feof(FILE* f);
int ferror(FILE* f);  ///< non-zero once a read or write on the stream failed
int fileno(FILE* f);

// ---- Environment ---------------------------------------------------------------------------

/// The program's environment variable, or nullptr when it is not defined.
const char* getenv(const char* name);

// ---- Memory --------------------------------------------------------------------------------

/// A real-mode far address.
struct far_ptr {
    uint16_t off = 0;
    uint16_t seg = 0;
    constexpr uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
    constexpr bool is_null() const { return seg == 0 && off == 0; }
    friend constexpr bool operator==(far_ptr, far_ptr) = default;
};

/// The host address of a far address in the machine's 1 MiB (wrapping at 1 MiB).
uint8_t* resolve(far_ptr p);
/// The far address of a host pointer into the machine's memory, offset below 16.
far_ptr far_of(const void* p);

/// The heap: a block of conventional memory of at least `bytes` bytes, paragraph aligned,
/// or nullptr when the free memory (CLIPVOICE_MEMORY) is exhausted.
void* malloc(size_t bytes);
void free(void* p);
/// Function 48h, in the DOS C library's form: -1 on success with the block's segment in
/// `*segment`; otherwise the size in paragraphs of the largest free block.
int allocmem(unsigned paragraphs, unsigned* segment);
/// Function 49h: 0, or -1 for a segment that is not an allocated block.
int freemem(unsigned segment);

/// Storage in the program's data segment for records that a driver reaches by far address
/// (a static variable of the DOS program). Never given back; zero-filled.
void* static_alloc(size_t bytes);

// ---- Creating a new file, committing a file: functions 5Bh and 68h ----------------------

/// Function 5Bh: creates a file for writing that must not exist yet. Handle or -1; anything
/// under the name, a dangling link included, fails with doserrno 80 (file exists) and is left
/// as it was. Traced as a create.
int creatnew(const char* path);
/// Function 68h: what was written through the handle is on the disk when it returns. 0 or -1.
int commit(int handle);

}  // namespace dos
