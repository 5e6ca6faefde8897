// The segment planner: range check, mirroring onto the stored data, chunking.
#include "common/planner.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"

int play(const clip_player& p, const char* FILENAME, uint32_t From, uint32_t To) {
    if (From > To || From == 0) return CLIP_UNSUPPORTED;
    myformat_tag fmt;
    p.probe(FILENAME, &fmt);
    if (fmt.err != CLIP_OK) return fmt.err;
    uint32_t L = fmt.to;
    return doplay(p, FILENAME, L - To, L - From, fmt.freq);
}

int doplay(const clip_player& p, const char* FILENAME, uint32_t From, uint32_t To, uint16_t Freq) {
    // A full 32-bit count: a 16-bit one wraps for spans above 1.6 GB and would hand the
    // chunk player the whole span as its "rest".
    uint32_t Num_plays = (To - From) / kChunkBytes;
    uint32_t Start = To;
    for (uint32_t n = 0; n < Num_plays; ++n) {
        Start -= kChunkBytes;
        int err = p.chunk(FILENAME, Start, kChunkBytes, Freq);
        if (err != CLIP_OK) return err;
    }
    return p.chunk(FILENAME, From, Start - From, Freq);
}

void readstored(int fd, uint32_t pfrom, uint8_t* buf, uint32_t plen, uint32_t data_start) {
    std::memset(buf, 0x00, plen);                           // stored 0x00 decodes to 0x80
    const int64_t first = static_cast<int32_t>(pfrom - 1);  // 0-based, may lie before 0
    const int64_t end = first + plen;
    const int64_t lo = std::max<int64_t>(first, data_start);
    if (lo >= end) return;
    if (dos::lseek(fd, static_cast<long>(lo), dos::kSeekSet) != lo) return;
    uint8_t* dst = buf + (lo - first);
    uint32_t want = static_cast<uint32_t>(end - lo);
    while (want > 0) {
        int got = dos::read(fd, dst, want);
        if (got <= 0) break;  // the end of the file: the rest stays silent
        dst += got;
        want -= static_cast<uint32_t>(got);
    }
}
