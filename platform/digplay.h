// The DigPlay resident sound driver's interface routines (software interrupt 0x66).
#pragma once

#include <cstdint>

#include "platform/dos.h"

#pragma pack(push, 1)
/// The sound record exchanged with the driver, laid out as the driver reads it.
struct SNDSTRUC {
    dos::far_ptr sound;      ///< first sample byte (offset, then segment)
    uint16_t sndlen;         ///< number of sample bytes
    dos::far_ptr IsPlaying;  ///< a 16-bit status word the driver may write
    int16_t frequency;       ///< samples per second
};
#pragma pack(pop)
static_assert(sizeof(SNDSTRUC) == 12);

/// Non-zero when a DigPlay driver is resident on interrupt 0x66.
int16_t CheckIn();
/// Prepares the sound of the record at `snd` for DigPlay2. The samples may be rewritten.
int16_t MassageAudio(dos::far_ptr snd);
/// Plays the prepared sound of the record at `snd`; returns once the driver no longer needs
/// the sample buffer.
int16_t DigPlay2(dos::far_ptr snd);
