// The YIN clip: header records, the clip probe and the YIN sample decoding.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {
class ByteSource;
}

#pragma pack(push, 1)
/// File bytes 20..33 of a clip header.
struct waveformat_tag {
    int16_t wFormatTag;
    int16_t nChannels;
    int32_t nSamplesPerSec;
    int32_t nAvgBytesPerSec;
    int16_t nBlockAlign;
};
typedef waveformat_tag WAVEFORMAT;

/// File bytes 20..35.
struct pcmwaveformat_tag {
    waveformat_tag wf;
    int16_t wBitsPerSample;
};
typedef pcmwaveformat_tag PCMWAVEFORMAT;

/// File bytes 20..43, read in one piece.
struct mywaveformat_tag {
    pcmwaveformat_tag pcm;
    int8_t ch_d;
    int8_t ch_a1;
    int8_t ch_t;
    int8_t ch_a2;
    uint32_t wavlen;
};
typedef mywaveformat_tag MYWAVEFORMAT;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMAT) == 14);
static_assert(sizeof(PCMWAVEFORMAT) == 16);
static_assert(sizeof(MYWAVEFORMAT) == 24);

/// The probe's result. Positions count from 1.
struct myformat_tag {
    uint32_t from;  ///< first byte of sample data
    uint32_t to;    ///< last byte of sample data
    uint16_t freq;  ///< samples per second
    int16_t err;    ///< clip status code
};
typedef myformat_tag MYFORMAT;

/// Clip status codes.
enum {
    CLIP_OK = 0,
    CLIP_UNREADABLE = 1,   ///< can't be opened, unknown kind, header marks wrong
    CLIP_UNSUPPORTED = 2,  ///< format not supported, or range rejected
    CLIP_NOMEMORY = 3,     ///< a chunk's buffers can't be had
};

inline constexpr uint16_t kMaxRate = 11050;
inline constexpr uint32_t kHeaderBytes = 44;

/// Clip kinds.
enum { KIND_OTHER = -1, KIND_YIN = 0, KIND_WAV = 1, KIND_VOC = 2 };

/// The clip kind of a name, for every program and tool: the piece after the first cut
/// (runs of dots are one cut, a leading run is skipped) is "yin", "wav" or "voc" in any
/// case; anything else, and a name without a second piece, is KIND_OTHER.
int ClipKind(std::string_view name);

/// What the YIN header check found.
enum { YIN_MARKED = 0, YIN_NO_MARK = 1, YIN_NO_DATA_MARK = 2 };

/// The YIN header check on a clip's bytes: the YIN mark at 8, then the 24 bytes from offset
/// 20 into `Form` (zero where the bytes end) and their data mark.
int yinheader(pc::ByteSource& clip, mywaveformat_tag* Form);
/// What the probe makes of a checked header: `from`, `to`, the rate capped at 11050 and
/// `err` 2 for a block alignment other than 1 or a rate that passes the cap above 11050.
void yinformat(const mywaveformat_tag& Form, myformat_tag* fmt);

/// Clip kind by the piece of the name after its first dot: 0 "yin" (any case), -1 otherwise.
int GetExtnsn(const char* name);
/// 0 when the file carries both YIN marks; `Form` gets the 24 header bytes from offset 20.
int readyin(const char* YINNAME, mywaveformat_tag* Form);
/// The YIN clip probe.
void GetFmt(const char* FILENAME, myformat_tag* fmt);

/// The YIN sample decoding of one stored byte.
constexpr uint8_t yinsample(uint8_t b) {
    return b < 0x80 ? static_cast<uint8_t>(0x80 - b) : static_cast<uint8_t>(0x7F - b);
}
/// Decodes n stored bytes (file order) into n output samples (playing order).
void yindecode(const uint8_t* stored, uint8_t* out, uint32_t n);
