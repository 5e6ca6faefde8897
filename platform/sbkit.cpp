// The Sound Blaster developer-kit routines. The card is the one of the machine setting
// CLIPVOICE_SB; the card tests compare the kit's settings with it, as a real test finds the
// DSP only at its own address and sees its interrupt and DMA transfer only on its own lines.
#include "platform/sbkit.h"

#include <cstring>
#include <memory>

#include "platform/machine.h"
#include "platform/sbdriver.h"
#include "platform/settings.h"
#include "platform/trace.h"

dos::far_ptr ctvdsk_drv;
std::atomic<uint16_t> ct_voice_status{0};
uint16_t ct_io_addx;
uint16_t ct_int_num;
uint16_t ct_dma_channel;

namespace {

constexpr unsigned kDspAnswered = 4;  // sbc_check_card: bit 2
constexpr uint16_t kMaxDma8 = 3;      // 8-bit transfers use DMA channels 0 to 3

pc::sb::Errors errors;
std::unique_ptr<pc::sb::Driver> driver;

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
    trace().line("sb check %04x %u", ct_io_addx, result);
    return result;
}

unsigned sbc_test_int() {
    const unsigned result = card_on_int() ? ct_int_num : 0;
    trace().line("sb test int %u %u", ct_int_num, result);
    return result;
}

int sbc_test_dma() {
    const bool ok =
        card_on_int() && card()->dma_channel == ct_dma_channel && ct_dma_channel <= kMaxDma8;
    const int result = ok ? ct_dma_channel : -1;
    trace().line("sb test dma %u %d", ct_dma_channel, result);
    return result;
}

int ctvd_init(int buffers) {
    int result = check_image();
    if (result == pc::sb::kOk && (buffers < 1 || buffers > pc::sb::kMaxBuffers))
        result = pc::sb::kBadBuffers;
    if (result == pc::sb::kOk && !(card_on_int() && card()->dma_channel == ct_dma_channel))
        result = pc::sb::kNoCard;
    if (result == pc::sb::kOk) {
        driver.reset();
        driver = std::make_unique<pc::sb::Driver>(buffers, ct_voice_status, errors);
    }
    errors.set(result);
    trace().line("sb init %d %d", buffers, result);
    return result;
}

void ctvd_speaker(int on) {
    if (driver) driver->set_speaker(on != 0);
    trace().line("sb speaker %d", on);
}

int ctvd_output(int handle) {
    int result = pc::sb::kNotInitialised;
    if (driver)
        result = driver->start(handle);
    else
        errors.set(result);
    trace().line("sb output %d %d", handle, result);
    return result;
}

int ctvd_drv_error() {
    return errors.error;
}

int ctvd_ext_error() {
    return errors.dos_error;
}

void ctvd_terminate() {
    driver.reset();
    ct_voice_status = 0;
    trace().line("sb terminate");
}
