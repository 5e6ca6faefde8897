// The segment planner: range check, mirroring onto the stored data, and chunking.
#pragma once

#include <cstdint>

#include "common/yin.h"

/// Fills `fmt` for the clip FILENAME.
typedef void (*probe_fn)(const char* FILENAME, myformat_tag* fmt);
/// Plays `plen` stored bytes of `fname` from the 1-based position `pfrom`, decoded, at
/// `freq` samples per second. Returns a clip status code.
typedef int (*chunk_fn)(const char* fname, uint32_t pfrom, uint32_t plen, uint16_t freq);

/// What a program plugs into the planner.
struct clip_player {
    probe_fn probe;
    chunk_fn chunk;
};

inline constexpr uint32_t kChunkBytes = 50000;

/// Plays the samples From+1 .. To of the clip's sound. Returns a clip status code.
int play(const clip_player& p, const char* FILENAME, uint32_t From, uint32_t To);
/// Plays the stored bytes at 1-based positions From .. To-1 in chunks, highest first.
int doplay(const clip_player& p, const char* FILENAME, uint32_t From, uint32_t To, uint16_t Freq);

/// Reads the `plen` stored bytes of the open clip `fd` from the 1-based position `pfrom`
/// into `buf`. What lies outside the stored data (0-based positions below `data_start`, or
/// past the end of the file) is filled with stored 0x00, which decodes to silence. Positions
/// of 2^31 and up count as before the file start: they are mirrored bounds that fell below
/// zero.
void readstored(int fd, uint32_t pfrom, uint8_t* buf, uint32_t plen, uint32_t data_start);
