// lptsay: speaks the play-list on a converter at the first parallel port, paced by the timer.
#pragma once

#include <cstdint>

#include "platform/pc.h"

/// The program: the command word, then the play-list. 0, or 1 when a clip fell back.
int lptsay_main(int argc, char** argv);

// ---- Timer-paced output --------------------------------------------------------------------

inline constexpr unsigned kLptData = 0x378;
inline constexpr unsigned kLptControl = 0x37A;
inline constexpr uint8_t kControlIdle = 0x04;    ///< Init set, Select-In clear
inline constexpr uint8_t kControlStrobe = 0x0C;  ///< Select-In set as well

// Shared by drvplay and new_handler. The handler runs on the program's own flow, where it
// idles, so plain variables are exact; the rest is written before it is installed.
extern uint8_t* drvbuf;
extern uint32_t svplen;
extern uint32_t ii;
extern uint32_t drvflag;
extern uint16_t intcnt;
extern uint16_t svcnt;
extern int16_t STATUS;
extern pc::isr_t old_handler;

/// The chunk player: `plen` stored bytes of `fname` from the 1-based position `pfrom`,
/// decoded, at `freq` samples per second. 0 played (or stopped by a key), 1 the clip can't
/// be opened, 3 no memory.
int drvplay(const char* fname, uint32_t pfrom, uint32_t plen, uint16_t freq);
/// The timer handler while a chunk plays: one sample per tick.
void new_handler();
void StopPlay();
/// Stops the chunk when a keystroke is waiting (it is left in the buffer).
void do_whileplay();
