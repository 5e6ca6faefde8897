// Timer-paced output: one decoded sample per timer tick on the parallel port's data lines.
#include "common/planner.h"
#include "common/yin.h"
#include "lptsay/lptsay.h"
#include "platform/dos.h"

uint8_t* drvbuf = nullptr;
uint32_t svplen = 0;
uint32_t ii = 0;
uint32_t drvflag = 0;
uint16_t intcnt = 0;
uint16_t svcnt = 0;
int16_t STATUS = 0;
pc::isr_t old_handler = nullptr;

namespace {

constexpr uint32_t kTimerHz = 1193180;
constexpr double kStandardTickHz = 18.2;
constexpr unsigned kTimerMode = 0x43;
constexpr unsigned kTimer0 = 0x40;
constexpr uint8_t kMode3Binary = 0x36;  // channel 0, low then high byte, square wave
constexpr unsigned kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr int kTimerVector = 8;
constexpr uint16_t kSlowestDivisor = 65535;

// Below 19 samples per second the divisor no longer fits 16 bits (and 0 has none): such a
// clip plays at the slowest rate the timer has besides its standard one, so that its
// samples still pace the output, and the saved handler is called on every tick.
uint16_t divisor_for(uint16_t freq) {
    if (freq == 0 || kTimerHz / freq > kSlowestDivisor) return kSlowestDivisor;
    return static_cast<uint16_t>(kTimerHz / freq);
}

uint16_t ticks_per_bios_tick(uint16_t freq) {
    uint16_t n = static_cast<uint16_t>(static_cast<uint32_t>(freq / kStandardTickHz));
    return n == 0 ? 1 : n;
}

void set_timer(uint16_t divisor) {
    pc::outportb(kTimerMode, kMode3Binary);
    pc::outportb(kTimer0, static_cast<uint8_t>(divisor & 0xFF));
    pc::outportb(kTimer0, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

void new_handler() {
    uint32_t i = ii;
    uint8_t sample = drvbuf[i];  // the spare byte once the chunk is out; never output
    if (i < svplen) [[likely]] {
        ++ii;
        --drvflag;
        pc::outportb(kLptData, sample);
        pc::outportb(kLptControl, kControlStrobe);
        pc::outportb(kLptControl, kControlIdle);
    } else {
        drvflag = 0;
    }
    pc::outportb(kPicCommand, kEndOfInterrupt);
    if (intcnt-- == 1) {
        intcnt = svcnt;
        pc::chain_interrupt(old_handler);
    }
}

void StopPlay() {
    STATUS = 0;
}

void do_whileplay() {
    if (pc::bioskey(1) != 0) StopPlay();
}

int drvplay(const char* fname, uint32_t pfrom, uint32_t plen, uint16_t freq) {
    STATUS = 1;
    int fp = dos::open(fname, dos::kRead);
    if (fp < 0) return CLIP_UNREADABLE;

    auto* revbuf = static_cast<uint8_t*>(dos::malloc(plen + 1));
    auto* buf = revbuf != nullptr ? static_cast<uint8_t*>(dos::malloc(plen + 1)) : nullptr;
    if (buf == nullptr) {
        if (revbuf != nullptr) dos::free(revbuf);
        dos::close(fp);
        return CLIP_NOMEMORY;
    }
    // Whatever the seek and read can't supply (before the file, the header, past its end)
    // plays as silence rather than as what the heap held.
    readstored(fp, pfrom, revbuf, plen, kHeaderBytes);
    yindecode(revbuf, buf, plen);
    buf[plen] = 0x80;
    dos::free(revbuf);
    dos::close(fp);

    const uint16_t ratio = divisor_for(freq);
    svcnt = ticks_per_bios_tick(freq);
    intcnt = svcnt;
    drvbuf = buf;
    ii = 0;
    svplen = plen;
    drvflag = plen;

    old_handler = pc::getvect(kTimerVector);
    pc::disable();
    pc::setvect(kTimerVector, new_handler);
    pc::enable();
    set_timer(ratio);

    while (drvflag > 0) {
        do_whileplay();
        if (STATUS == 0) break;
        pc::cpu_idle();
    }

    set_timer(0);
    pc::disable();
    pc::setvect(kTimerVector, old_handler);
    pc::enable();
    dos::free(drvbuf);
    drvbuf = nullptr;
    return CLIP_OK;
}
