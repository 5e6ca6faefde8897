// The Sound Blaster developer-kit routines and the disk voice driver they run (CTVDSK.DRV).
#pragma once

#include <atomic>
#include <cstdint>

#include "dos.h"

/// The loaded driver image (offset 0 of its own segment); set before any ctvd_ call.
extern dos::far_ptr ctvdsk_drv;
/// The driver's playing status: non-zero while a voice output runs. The driver writes it.
extern std::atomic<uint16_t> ct_voice_status;
/// The card's settings, filled by GetEnvSetting.
extern uint16_t ct_io_addx;
extern uint16_t ct_int_num;
extern uint16_t ct_dma_channel;

/// 0 when "BLASTER" gives an I/O address (A, hex), interrupt (I) and DMA channel (D).
unsigned GetEnvSetting();
/// Bit 2 (value 4) set when the card's DSP answered at ct_io_addx.
unsigned sbc_check_card();
/// The interrupt line's number when the test interrupt arrived on ct_int_num, else 0.
unsigned sbc_test_int();
/// The DMA channel when a test transfer on ct_dma_channel completed, else negative.
int sbc_test_dma();

/// 0 when the driver at ctvdsk_drv accepted the card and `buffers`.
int ctvd_init(int buffers);
void ctvd_speaker(int on);
/// Starts playing the voice file open on DOS handle `handle` in the background; 0 when it
/// started, and ct_voice_status then stays non-zero until the output ends.
int ctvd_output(int handle);
int ctvd_drv_error();
int ctvd_ext_error();
void ctvd_terminate();
