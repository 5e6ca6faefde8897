// The disk voice driver CTVDSK.DRV of the virtual PC: its image format, its error numbers,
// the Creative Voice File parser and the player that the kit routines (sbkit.h) run.
//
// The image is ours: a signature and a version at offset 0, then a text. The kit checks
// them and never executes a byte of the image.
//
//   offset  bytes  content
//   0       8      kImageSignature
//   8       1      minor version
//   9       1      major version (kImageMajor is the only one accepted)
//   10      ...    a line of text, up to the end of the file
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bytesource.h"
#include "platform/dos.h"

namespace pc::sb {

inline constexpr char kImageSignature[8] = {'C', 'V', 'S', 'B', 'D', 'R', 'V', '\x1a'};
inline constexpr uint8_t kImageMajor = 1;
inline constexpr uint8_t kImageMinor = 0;
inline constexpr size_t kImageHeaderBytes = 10;

/// The bytes of CTVDSK.DRV as the build writes them.
inline std::string driver_image() {
    std::string image(kImageSignature, sizeof kImageSignature);
    image += static_cast<char>(kImageMinor);
    image += static_cast<char>(kImageMajor);
    image += "clipvoice CTVDSK.DRV: Sound Blaster disk voice driver of the virtual PC\r\n";
    return image;
}

/// Driver error numbers (ctvd_drv_error). platform/README.md has the same table.
enum Error : int {
    kOk = 0,
    kNoDriver = 1,        ///< ctvdsk_drv is null
    kNotDriver = 2,       ///< no driver signature at ctvdsk_drv
    kBadVersion = 3,      ///< a driver version this kit does not know
    kBadBuffers = 4,      ///< buffer count outside 1 to kMaxBuffers
    kNoCard = 5,          ///< no card at ct_io_addx, ct_int_num, ct_dma_channel
    kNotInitialised = 6,  ///< ctvd_output before a successful ctvd_init
    kBusy = 7,            ///< ctvd_output while an output runs
    kDosError = 8,        ///< a DOS call on the voice file failed (ctvd_ext_error tells)
    kNotVoiceFile = 9,    ///< bad identifier, first-block offset or check code
    kTruncated = 10,      ///< a block reaches beyond the end of the file, or no terminator
    kUnknownBlock = 11,   ///< a block type above 9
    kUnsupported = 12,    ///< packed, stereo, not 8-bit unsigned PCM, or rate out of range
    kBadBlock = 13,       ///< wrong length for its type, continuation without sound, bad repeat
    kEndlessRepeat = 14,  ///< a repeat count of 0xFFFF (endless) would never end
};

inline constexpr int kMaxBuffers = 64;
inline constexpr size_t kBufferBytes = 1024;  ///< one driver buffer: the unit of ctvd_init
inline constexpr uint32_t kMinRateHz = 1000;
inline constexpr uint32_t kMaxRateHz = 1000000;

// ---- Creative Voice File, on bytes ------------------------------------------------------

inline constexpr size_t kVocHeaderBytes = 26;

/// Checks a voice file header (`n` bytes at `p`, a file of `file_len` bytes). kOk with the
/// offset of the first block in `first_block`, or kNotVoiceFile.
int check_voc_header(const uint8_t* p, size_t n, uint64_t file_len, uint32_t* first_block);

/// The sample rate of a type 1 or type 3 time constant: 1000000 / (256 - tc).
constexpr uint32_t rate_of_tc(uint8_t tc) {
    return 1000000u / (256u - tc);
}
/// The sample rate of a type 8 (extended) mono time constant: 256000000 / (65536 - tc).
constexpr uint32_t rate_of_tc16(uint16_t tc) {
    return 256000000u / (65536u - tc);
}

// ---- The player ---------------------------------------------------------------------------

/// What the driver keeps between the kit's calls. It lies in the machine's memory (the kit's
/// data), so a fresh machine has a driver that never ran.
struct DriverData {
    dos::far_ptr status;  ///< the 16-bit status word the driver keeps up to date
    int32_t error;        ///< the last error (ctvd_drv_error)
    int32_t dos_error;    ///< the DOS error behind it (ctvd_ext_error)
    uint16_t buffers;     ///< 0 until initialised
    uint8_t speaker;
    uint8_t unused;
    uint32_t output;   ///< the running output's number, 0 when none runs
    uint32_t outputs;  ///< outputs started on this machine

    void set_error(int e, int dos = 0) {
        error = e;
        dos_error = dos;
    }
};

/// Initialises the driver in `d` with `buffers` (already checked) and the far address of its
/// status word, which it sets to 0. A running output ends.
void init(DriverData& d, int buffers, dos::far_ptr status);
/// Checks the header of the voice file `file` and starts the output, whose blocks play as
/// events on the machine's clock: kOk, or the error (then nothing plays and the status stays
/// 0). `d` must lie in the machine's memory and be initialised.
int start(DriverData& d, std::unique_ptr<ByteSource> file);
/// The same on the file open on a DOS handle, from its position; the handle stays the
/// caller's.
int start(DriverData& d, int handle);
/// Ends a running output at once; the status becomes 0.
void stop(DriverData& d);

}  // namespace pc::sb
