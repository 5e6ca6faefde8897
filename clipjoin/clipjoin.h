// clipjoin: joins the clips of the play-list into the voice file "QDXTMP.VOC".
#pragma once

#include <cstdint>

#include "platform/dos.h"

inline constexpr char kVoiceFile[] = "QDXTMP.VOC";

#pragma pack(push, 1)
/// The Creative Voice File header, as it lies at the start of the file.
struct vochdr_tag {
    char id[20];  ///< "Creative Voice File", then 0x1A
    uint16_t voice_offset;
    uint16_t version;
    uint16_t check_code;  ///< ~version + 0x1234
};
typedef vochdr_tag VOCHDR;
#pragma pack(pop)
static_assert(sizeof(VOCHDR) == 26);

/// The open voice file, from CreatVOCHD to CloseVOC.
extern dos::FILE* VOCFpt;

/// Creates (or empties) `VOCname` and writes its header. 0, or 1 after "Can't creat VOC".
int CreatVOCHD(const char* VOCname);
/// Appends the range `from`..`to` of the clip file `fullname`, mirrored by the file's
/// length, as one sound-data block. Clip status code: 0, 1 (can't be opened), 3 (no memory).
int AppendVOC(const char* fullname, uint32_t from, uint32_t to);
/// Writes the terminator block and closes the voice file. 0, or 1 (silently) when a write
/// to it failed.
int CloseVOC();

/// The program: 0 when every clip was joined, 1 when a clip fell back or the voice file
/// could not be created or written.
int clipjoin_main(int argc, char** argv);
