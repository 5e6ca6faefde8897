// The DigPlay output: the driver check in front of the planner, the chunk player that hands
// each decoded chunk to the driver, and the run of the play-list.
#include "spksay/spksay.h"

#include "common/planner.h"
#include "common/playlist.h"
#include "common/yin.h"
#include "platform/digplay.h"
#include "platform/dos.h"
#include "platform/statics.h"

namespace spksay {

namespace {

// The driver reaches these by far address, so they lie in the data segment of the machine
// that is on; they are looked up there, never kept, so a fresh machine has its own.
struct Records {
    SNDSTRUC sndrec;
    uint16_t isplaying;  // the status word; the program never reads it
};

Records& records() {
    return pc::program_static<Records>();
}

}  // namespace

int play(const char* FILENAME, uint32_t From, uint32_t To) {
    static const clip_player player = {GetFmt, pcplay};
    if (CheckIn() == 0) return CLIP_UNREADABLE;
    return ::play(player, FILENAME, From, To);
}

int pcplay(const char* fname, uint32_t pfrom, uint32_t plen, uint16_t freq) {
    int fh = dos::open(fname, dos::kRead);
    if (fh < 0) return CLIP_UNREADABLE;

    revbuf = static_cast<uint8_t*>(dos::malloc(plen + 1));
    drvbuf = revbuf != nullptr ? static_cast<uint8_t*>(dos::malloc(plen + 1)) : nullptr;
    if (drvbuf == nullptr) {
        if (revbuf != nullptr) dos::free(revbuf);
        revbuf = nullptr;
        dos::close(fh);
        return CLIP_NOMEMORY;
    }
    // What the seek and read can't supply (before the file, past its end) plays as silence
    // rather than as what the heap held. Header bytes are read and played like any other.
    readstored(fh, pfrom, revbuf, plen, 0);
    yindecode(revbuf, drvbuf, plen);
    drvbuf[plen] = 0x80;
    dos::free(revbuf);
    revbuf = nullptr;
    dos::close(fh);

    SNDSTRUC* sndrec = &records().sndrec;
    sndrec->sound = dos::far_of(drvbuf);
    sndrec->sndlen = static_cast<uint16_t>(plen);
    sndrec->IsPlaying = dos::far_of(&records().isplaying);
    sndrec->frequency = static_cast<int16_t>(freq);
    MassageAudio(dos::far_of(sndrec));
    DigPlay2(dos::far_of(sndrec));

    dos::free(drvbuf);
    drvbuf = nullptr;
    return CLIP_OK;
}

}  // namespace spksay

int spksay_main(int, char**) {
    return RunPlayList(spksay::play, nullptr, nullptr);
}
