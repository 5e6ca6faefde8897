// Voice files made by code, for the Sound Blaster driver's and cardsay's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/drivers/sbdriver.h"
#include "platform/sbkit.h"
#include "support.h"

namespace voc {

using Bytes = std::string;

inline Bytes le16(unsigned v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline Bytes le24(unsigned v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF)};
}
inline Bytes le32(unsigned v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

/// The header clipjoin writes: first block at 26, version 1.10.
inline Bytes voc_header() {
    return Bytes("Creative Voice File\x1a", 20) + le16(26) + le16(0x010A) + le16(0x1129);
}
inline Bytes header_with(size_t at, char byte) {
    Bytes h = voc_header();
    h[at] = byte;
    return h;
}
inline Bytes block(int type, const Bytes& body) {
    return Bytes(1, char(type)) + le24(unsigned(body.size())) + body;
}
inline Bytes sound(const Bytes& samples, int tc = 0xA6, int pack = 0) {
    return block(1, Bytes{char(tc), char(pack)} + samples);
}
inline Bytes silence(unsigned samples, int tc = 0xA6) {
    return block(3, le16(samples - 1) + char(tc));
}
inline Bytes repeat(unsigned count) {
    return block(6, le16(count));
}
inline Bytes repeat_end() {
    return block(7, "");
}
inline Bytes extended(unsigned tc16, int pack = 0, int mode = 0) {
    return block(8, le16(tc16) + char(pack) + char(mode));
}
inline Bytes sound9(unsigned rate, const Bytes& samples, int bits = 8, int channels = 1,
                    unsigned codec = 0) {
    return block(9, le32(rate) + char(bits) + char(channels) + le16(codec) + le32(0) + samples);
}
inline const Bytes kTerm(1, '\0');

inline Bytes samples(size_t n, unsigned seed) {
    Bytes s;
    for (size_t i = 0; i < n; ++i) s += char((seed + i * 37) & 0xFF);
    return s;
}

/// The trace line of a sound block the driver played.
inline std::string sb_block(unsigned rate, const Bytes& s) {
    return "sb block " + std::to_string(rate) + " " + test::hex(s);
}

/// A machine with our driver loaded into a block of its memory and the kit set to the card.
class SbKit : public testing::Test {
protected:
    SbKit() : machine_(dir_) {
        unsigned segment = 0;
        const auto image = pc::sb::driver_image();
        EXPECT_EQ(dos::allocmem(unsigned(image.size() + 15) / 16, &segment), -1);
        ctvdsk_drv = dos::far_ptr{0, uint16_t(segment)};
        std::memcpy(dos::resolve(ctvdsk_drv), image.data(), image.size());
        ct_io_addx = 0x220;
        ct_int_num = 5;
        ct_dma_channel = 1;
    }
    ~SbKit() override {
        ctvd_terminate();
        ctvdsk_drv = dos::far_ptr{};
    }

    test::TempDir dir_;
    test::MachineFixture machine_;
};

}  // namespace voc
