// spksay: the clip player that speaks through the resident DigPlay driver, with a probe that
// knows YIN, WAV and VOC clips.
//
// Its probe and play steps share names with common/'s YIN-only ones, so they live in a
// namespace of their own.
#pragma once

#include <cstdint>

#include "common/yin.h"
#include "platform/digplay.h"

#pragma pack(push, 1)
/// The head of a VOC file's first block, file bytes 26..31.
struct vocformat_tag {
    int8_t blktype;   ///< 1: sound data
    uint8_t blklen1;  ///< block length, bits 0-7
    uint8_t blklen2;  ///< bits 8-15
    uint8_t blklen3;  ///< bits 16-23
    uint8_t TC;       ///< time constant
    int8_t pack;      ///< 0: plain 8-bit samples
};
typedef vocformat_tag VOCFORMAT;

/// What readvoc makes of the first block head.
struct myvocformat_tag {
    int8_t blktype;
    uint32_t blklen;
    uint16_t freq;  ///< 1000000 / (256 - TC), 65535 when that does not fit
    int8_t pack;
};
typedef myvocformat_tag MYVOCFORMAT;
#pragma pack(pop)
static_assert(sizeof(VOCFORMAT) == 6);
static_assert(sizeof(MYVOCFORMAT) == 8);

namespace spksay {

/// The decoded samples of the chunk being played.
extern uint8_t* drvbuf;
/// The chunk as read from the clip, until it is decoded.
extern uint8_t* revbuf;

/// Clip kind by the piece of the name after its first cut: "yin", "wav", "voc" (ClipKind).
int GetExtnsn(const char* name);
/// 0 when WAVNAME has a usable WAV header, `Form` holding its bytes 20..43; 1 after a message.
int readwav(const char* WAVNAME, mywaveformat_tag* Form);
/// The summary of a first block head.
void vocsummary(const vocformat_tag* head, myvocformat_tag* voc);
/// 0 with `voc` filled from the block head at offset 26; 1 when VOCNAME can't be opened.
int readvoc(const char* VOCNAME, myvocformat_tag* voc);
/// The multi-format clip probe.
void GetFmt(const char* FILENAME, myformat_tag* fmt);

/// The driver check, then the planner. A clip status code; 1 also for no driver.
int play(const char* FILENAME, uint32_t From, uint32_t To);
/// The chunk player: `plen` stored bytes from the 1-based `pfrom`, decoded, to the driver.
int pcplay(const char* fname, uint32_t pfrom, uint32_t plen, uint16_t freq);

}  // namespace spksay

/// The run: every clip line of the play-list to play; the arguments are not looked at.
int spksay_main(int argc, char** argv);
