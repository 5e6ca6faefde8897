// The DigPlay resident driver as the virtual PC has it: a handler at software interrupt 0x66
// that plays the samples of a SNDSTRUC on the line-out, and the interface routines that a
// program links, which reach it through that vector.
//
// The routines pass their arguments as a software interrupt does, in registers: here a small
// register block that the handler reads and answers in. The driver copies a sound out of
// the program's buffer before DigPlay2 returns, so the buffer is free again at once.
#include "platform/digplay.h"

#include <cstdio>
#include <vector>

#include "platform/drivers/digplay_driver.h"
#include "platform/drivers/driver_context.h"
#include "platform/hardware/sample_out.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"
#include "platform/statics.h"

namespace {

constexpr int kDigPlayVector = 0x66;

enum Function : uint16_t {
    kMassageAudio = 1,
    kDigPlay2 = 2,
};

/// The processor registers of one call: function and record address in, result out. They
/// are the machine's: each one powers on with its own.
struct Registers {
    uint16_t function;
    dos::far_ptr record;
    int16_t result;
};

Registers& registers() {
    return pc::program_static<Registers>();
}

/// Reads `n` bytes of machine memory from a linear address, wrapping at 1 MiB as the
/// address lines of a real-mode PC do.
void copy_in(const uint8_t* mem, uint32_t linear, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = mem[(linear + i) & (pc::Memory::kBytes - 1)];
}

void copy_out(uint8_t* mem, uint32_t linear, const uint8_t* in, size_t n) {
    for (size_t i = 0; i < n; ++i) mem[(linear + i) & (pc::Memory::kBytes - 1)] = in[i];
}

SNDSTRUC read_record(const uint8_t* mem, dos::far_ptr at) {
    SNDSTRUC snd;
    copy_in(mem, at.linear(), reinterpret_cast<uint8_t*>(&snd), sizeof snd);
    return snd;
}

/// Nothing to prepare: the line-out takes 8-bit unsigned samples as they are.
int16_t massage(const pc::DriverContext& on, const SNDSTRUC& snd) {
    if (on.trace.on())
        on.trace.line("digplay massage %u %d", unsigned{snd.sndlen}, int{snd.frequency});
    return 0;
}

/// Plays the record `snd` of the memory `mem`.
int16_t play(const pc::DriverContext& on, uint8_t* mem, const SNDSTRUC& snd) {
    std::vector<uint8_t> samples(snd.sndlen);
    copy_in(mem, snd.sound.linear(), samples.data(), samples.size());
    if (on.trace.on()) {
        char head[48];
        std::snprintf(head, sizeof head, "digplay play %u %d ", unsigned{snd.sndlen},
                      int{snd.frequency});
        on.trace.line_with_bytes(head, samples.data(), samples.size());
    }
    // A rate of 0 or below has no sound a card could make of it.
    if (snd.frequency > 0 && !samples.empty())
        on.out.push(samples.data(), samples.size(), snd.frequency);
    // The status word tells the program whether its buffer is still in use: no longer.
    if (!snd.IsPlaying.is_null()) {
        const uint8_t idle[2] = {0, 0};
        copy_out(mem, snd.IsPlaying.linear(), idle, sizeof idle);
    }
    return 0;
}

/// The driver's entry: the interrupt comes from the machine that is on, and the driver runs
/// on what that machine hands it.
void digplay_isr() {
    pc::Machine& m = pc::current();
    const pc::DriverContext on{m, m.sample_out(), m.trace()};
    uint8_t* mem = m.memory().bytes();
    Registers& regs = registers();
    SNDSTRUC snd = read_record(mem, regs.record);
    switch (regs.function) {
        case kMassageAudio:
            regs.result = massage(on, snd);
            break;
        case kDigPlay2:
            regs.result = play(on, mem, snd);
            break;
        default:
            regs.result = -1;
            break;
    }
}

/// Raises interrupt 0x66 with the register block set up; whatever sits at the vector runs.
int16_t call_driver(Function function, dos::far_ptr record) {
    pc::Machine& m = pc::current();
    registers() = Registers{function, record, -1};
    m.call_handler(m.getvect(kDigPlayVector));
    return registers().result;
}

}  // namespace

namespace pc {

void install_digplay(Machine& machine) {
    reserve_program_statics(machine);
    if (machine.settings().digplay_resident) machine.setvect(kDigPlayVector, digplay_isr);
}

}  // namespace pc

int16_t CheckIn() {
    pc::Machine& m = pc::current();
    int16_t resident = m.getvect(kDigPlayVector) == digplay_isr ? 1 : 0;
    if (m.trace().on()) m.trace().line("digplay checkin %d", resident);
    return resident;
}

int16_t MassageAudio(dos::far_ptr snd) {
    return call_driver(kMassageAudio, snd);
}

int16_t DigPlay2(dos::far_ptr snd) {
    return call_driver(kDigPlay2, snd);
}
