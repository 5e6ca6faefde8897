// The Sound Blaster developer-kit routines and the disk voice driver they run (CTVDSK.DRV).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/dos.h"

namespace pc::sb {

/// Where the kit's variable `field` lies in the current machine's memory.
void* kit_field(int field);

/// A variable of the kit. It lies in the data segment of the machine that is on, as a
/// linked library's variables lie in the program's, so every machine powers on with it 0;
/// each read fetches it from there anew.
template <class T>
class KitVariable {
public:
    explicit constexpr KitVariable(int field) : field_(field) {}
    KitVariable(const KitVariable&) = delete;

    operator T() const {
        T value;
        std::memcpy(&value, kit_field(field_), sizeof value);
        return value;
    }
    KitVariable& operator=(T value) {
        std::memcpy(kit_field(field_), &value, sizeof value);
        return *this;
    }
    KitVariable& operator=(const KitVariable& other) { return *this = T(other); }
    bool is_null() const requires std::is_same_v<T, dos::far_ptr> { return T(*this).is_null(); }

private:
    int field_;
};

}  // namespace pc::sb

/// The loaded driver image (offset 0 of its own segment); set before any ctvd_ call.
extern pc::sb::KitVariable<dos::far_ptr> ctvdsk_drv;
/// The driver's playing status: non-zero while a voice output runs. The driver writes it.
extern pc::sb::KitVariable<uint16_t> ct_voice_status;
/// The card's settings, filled by GetEnvSetting.
extern pc::sb::KitVariable<uint16_t> ct_io_addx;
extern pc::sb::KitVariable<uint16_t> ct_int_num;
extern pc::sb::KitVariable<uint16_t> ct_dma_channel;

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
