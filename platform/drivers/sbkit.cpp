// The Sound Blaster developer-kit routines. The card is the one of the machine setting
// CLIPVOICE_SB; the card tests compare the kit's settings with it, as a real test finds the
// DSP only at its own address and sees its interrupt and DMA transfer only on its own lines.
#include "platform/sbkit.h"

#include <cstddef>
#include <cstring>

#include "platform/drivers/sbdriver.h"
#include "platform/machine/machine.h"
#include "platform/machine/settings.h"
#include "platform/machine/trace.h"
#include "platform/statics.h"

namespace {

/// The kit's data, in the program's data segment of the machine that is on.
struct KitData {
    dos::far_ptr ctvdsk_drv;
    uint16_t ct_voice_status;
    uint16_t ct_io_addx;
    uint16_t ct_int_num;
    uint16_t ct_dma_channel;
    pc::sb::DriverData driver;
};

enum Field { kDrv, kStatus, kIoAddx, kIntNum, kDmaChannel };

KitData& kit() {
    return pc::program_static<KitData>();
}

pc::sb::DriverData& driver() {
    return kit().driver;
}

bool initialised() {
    return driver().buffers != 0;
}

constexpr unsigned kDspAnswered = 4;  // sbc_check_card: bit 2
constexpr uint16_t kMaxDma8 = 3;      // 8-bit transfers use DMA channels 0 to 3

const std::optional<pc::BlasterConfig>& card() {
    return pc::current().settings().sb;
}

bool card_at_io() {
    return card() && card()->io_addx == ct_io_addx;
}
bool card_on_int() {
    return card_at_io() && card()->int_num == ct_int_num;
}

pc::Trace& trace() {
    return pc::current().trace();
}

/// The driver runs on the machine that is on.
pc::DriverContext on_machine() {
    pc::Machine& m = pc::current();
    return {m, m.sample_out(), m.trace()};
}

/// The kit's check of the image at ctvdsk_drv: kOk or the driver error.
int check_image() {
    if (ctvdsk_drv.is_null()) return pc::sb::kNoDriver;
    const uint8_t* image = dos::resolve(ctvdsk_drv);
    if (std::memcmp(image, pc::sb::kImageSignature, sizeof pc::sb::kImageSignature) != 0)
        return pc::sb::kNotDriver;
    if (image[9] != pc::sb::kImageMajor) return pc::sb::kBadVersion;
    return pc::sb::kOk;
}

}  // namespace

void* pc::sb::kit_field(int field) {
    KitData& k = kit();
    switch (field) {
        case kDrv:
            return &k.ctvdsk_drv;
        case kStatus:
            return &k.ct_voice_status;
        case kIoAddx:
            return &k.ct_io_addx;
        case kIntNum:
            return &k.ct_int_num;
        default:
            return &k.ct_dma_channel;
    }
}

pc::sb::KitVariable<dos::far_ptr> ctvdsk_drv{kDrv};
pc::sb::KitVariable<uint16_t> ct_voice_status{kStatus};
pc::sb::KitVariable<uint16_t> ct_io_addx{kIoAddx};
pc::sb::KitVariable<uint16_t> ct_int_num{kIntNum};
pc::sb::KitVariable<uint16_t> ct_dma_channel{kDmaChannel};

unsigned GetEnvSetting() {
    const char* blaster = dos::getenv("BLASTER");
    if (!blaster) return 1;
    const auto config = pc::parse_blaster(blaster);
    if (!config) return 2;
    ct_io_addx = config->io_addx;
    ct_int_num = config->int_num;
    ct_dma_channel = config->dma_channel;
    return 0;
}

unsigned sbc_check_card() {
    const unsigned result = card_at_io() ? kDspAnswered : 0;
    trace().line("sb check %04x %u", static_cast<unsigned>(ct_io_addx), result);
    return result;
}

unsigned sbc_test_int() {
    const unsigned result = card_on_int() ? static_cast<unsigned>(ct_int_num) : 0u;
    trace().line("sb test int %u %u", static_cast<unsigned>(ct_int_num), result);
    return result;
}

int sbc_test_dma() {
    const bool ok =
        card_on_int() && card()->dma_channel == ct_dma_channel && ct_dma_channel <= kMaxDma8;
    const int result = ok ? static_cast<int>(ct_dma_channel) : -1;
    trace().line("sb test dma %u %d", static_cast<unsigned>(ct_dma_channel), result);
    return result;
}

int ctvd_init(int buffers) {
    int result = check_image();
    if (result == pc::sb::kOk && (buffers < 1 || buffers > pc::sb::kMaxBuffers))
        result = pc::sb::kBadBuffers;
    if (result == pc::sb::kOk && !(card_on_int() && card()->dma_channel == ct_dma_channel))
        result = pc::sb::kNoCard;
    if (result == pc::sb::kOk) pc::sb::init(driver(), buffers, dos::far_of(&kit().ct_voice_status));
    driver().set_error(result);
    trace().line("sb init %d %d", buffers, result);
    return result;
}

void ctvd_speaker(int on) {
    if (initialised()) driver().speaker = on != 0;
    trace().line("sb speaker %d", on);
}

int ctvd_output(int handle) {
    int result = pc::sb::kNotInitialised;
    if (initialised())
        result = pc::sb::start(driver(), on_machine(), handle);
    else
        driver().set_error(result);
    trace().line("sb output %d %d", handle, result);
    return result;
}

int ctvd_drv_error() {
    return driver().error;
}

int ctvd_ext_error() {
    return driver().dos_error;
}

void ctvd_terminate() {
    pc::sb::stop(driver());
    driver().buffers = 0;
    ct_voice_status = 0;
    trace().line("sb terminate");
}
