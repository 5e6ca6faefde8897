#include "platform/drivers/sbdriver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/lineout.h"
#include "platform/machine/machine.h"
#include "platform/machine/trace.h"

// The Creative Voice File as published by Creative Labs:
//
//   header   0  20  "Creative Voice File" 0x1A
//           20   2  offset of the first block
//           22   2  version (minor, major)
//           24   2  check code = ~version + 0x1234
//   block    0   1  type; type 0 (terminator) ends here
//            1   3  length of what follows, least significant byte first
//
//   type  body                                       here
//   1     tc, pack, samples                          8-bit unpacked only (pack 0)
//   2     samples at the rate of the last sound      played as a sound block
//   3     length - 1 (2 bytes), tc                   silence, 0x80 on the line-out
//   4     marker (2 bytes)                           skipped
//   5     ASCIIZ text                                skipped
//   6     count (2 bytes): plays to type 7 count+1 times; 0xFFFF is endless
//   7     (empty) end of the repeated blocks
//   8     tc16 (2 bytes), pack, mode                 overrides the next type 1 block
//   9     rate (4), bits, channels, codec (2), 4 reserved, samples
//                                                    8 bits, 1 channel, codec 0 only

namespace pc::sb {

namespace {

constexpr char kVocId[] = "Creative Voice File\x1a";
constexpr size_t kVocIdBytes = 20;
constexpr uint8_t kSilence = 0x80;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le24(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}
uint32_t le32(const uint8_t* p) {
    return le24(p) | (uint32_t(p[3]) << 24);
}

bool rate_supported(uint32_t rate_hz) {
    return rate_hz >= kMinRateHz && rate_hz <= kMaxRateHz;
}

}  // namespace

int check_voc_header(const uint8_t* p, size_t n, uint64_t file_len, uint32_t* first_block) {
    if (n < kVocHeaderBytes || std::memcmp(p, kVocId, kVocIdBytes) != 0) return kNotVoiceFile;
    const uint16_t offset = le16(p + 20);
    const uint16_t version = le16(p + 22);
    const uint16_t check = le16(p + 24);
    if (offset < kVocHeaderBytes || offset > file_len) return kNotVoiceFile;
    if (check != static_cast<uint16_t>(~version + 0x1234)) return kNotVoiceFile;
    *first_block = offset;
    return kOk;
}

namespace {

void put_status(const DriverData& d, uint16_t value) {
    if (d.status.is_null()) return;
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    std::memcpy(dos::resolve(d.status), bytes, sizeof bytes);
}

uint16_t get_status(const DriverData& d) {
    if (d.status.is_null()) return 0;
    const uint8_t* p = dos::resolve(d.status);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

/// One output: the walk through the blocks of one file. Each sound or silence block is one
/// clock event that takes the time of its samples; the event after the last one clears the
/// status word. The pending event owns the walk, so it ends with the machine at the latest.
/// Positions are 64-bit: no block length can wrap them round to an earlier block.
class Play : public std::enable_shared_from_this<Play> {
public:
    Play(DriverData& d, std::unique_ptr<ByteSource> file, uint64_t file_len)
        : d_(d),
          number_(d.output),
          file_(std::move(file)),
          file_len_(file_len),
          chunk_(static_cast<size_t>(d.buffers) * kBufferBytes) {}

    /// The first event runs at once, from the clock, as the card's first interrupt would.
    void begin(uint32_t first_block) {
        pos_ = first_block;
        schedule_step(0, current().now());
    }

private:
    bool active() const { return d_.output == number_; }

    /// The next step `clocks` after the current block began: the push to a live sink may
    /// block for most of the block, which must not delay the next one.
    void schedule_step(uint64_t clocks, uint64_t from) {
        current().schedule(from + clocks, [self = shared_from_this()] { self->step(); });
    }

    void finish(int error, int dos_error = 0) {
        if (!active()) return;
        d_.output = 0;
        if (error != kOk) d_.set_error(error, dos_error);
        put_status(d_, 0);
    }

    /// Reads `n` bytes at the walk's position. false (after finishing) when they can't be had.
    bool read_at(void* buf, size_t n) {
        if (pos_ + n > file_len_) {
            finish(kTruncated);
            return false;
        }
        auto* out = static_cast<uint8_t*>(buf);
        size_t done = 0;
        while (done < n) {
            const int64_t got = file_->read(pos_ + done, out + done, std::min(n - done, chunk_));
            if (got < 0) {
                finish(kDosError, file_->error());
                return false;
            }
            if (got == 0) {  // the file shrank under the driver
                finish(kTruncated);
                return false;
            }
            done += static_cast<size_t>(got);
        }
        pos_ += n;
        return true;
    }

    uint64_t clocks_of(size_t samples, uint32_t rate_hz) const {
        return static_cast<uint64_t>(samples) * kPitInputHz / rate_hz;
    }

    void sound(size_t n, uint32_t rate_hz) {
        std::vector<uint8_t> samples(n);
        if (!read_at(samples.data(), n)) return;
        last_rate_ = rate_hz;
        Machine& m = current();
        if (m.trace().on()) {
            const std::string head = "sb block " + std::to_string(rate_hz) + " ";
            m.trace().line_with_bytes(head, samples.data(), n);
        }
        if (!d_.speaker) std::fill(samples.begin(), samples.end(), kSilence);
        const uint64_t began = m.now();
        if (n > 0) m.lineout().push(samples.data(), n, rate_hz);
        schedule_step(clocks_of(n, rate_hz), began);
    }

    void silence(size_t n, uint32_t rate_hz) {
        Machine& m = current();
        if (m.trace().on()) m.trace().line("sb silence %u %zu", rate_hz, n);
        const std::vector<uint8_t> samples(n, kSilence);
        const uint64_t began = m.now();
        m.lineout().push(samples.data(), n, rate_hz);
        schedule_step(clocks_of(n, rate_hz), began);
    }

    /// Walks blocks that take no time until one that does, or the end.
    void step() {
        while (active()) {
            uint8_t type = 0;
            if (!read_at(&type, 1)) return;
            if (type == 0) {
                finish(kOk);
                return;
            }
            uint8_t len[3];
            if (!read_at(len, 3)) return;
            const uint32_t length = le24(len);
            if (pos_ + length > file_len_) {
                finish(kTruncated);
                return;
            }
            if (!block(type, length)) return;
        }
    }

    /// One block whose body of `length` bytes starts at the position. false once it
    /// scheduled the next step or finished.
    bool block(uint8_t type, uint32_t length) {
        uint8_t b[12];
        switch (type) {
            case 1: {
                if (length < 2) return fail(kBadBlock);
                if (!read_at(b, 2)) return false;
                uint32_t rate = rate_of_tc(b[0]);
                if (extended_) {  // type 8 replaces this block's own rate and pack
                    extended_ = false;
                    rate = extended_rate_;
                } else if (b[1] != 0) {
                    return fail(kUnsupported);
                }
                if (!rate_supported(rate)) return fail(kUnsupported);
                sound(length - 2, rate);
                return false;
            }
            case 2:
                if (last_rate_ == 0) return fail(kBadBlock);
                sound(length, last_rate_);
                return false;
            case 3: {
                if (length != 3) return fail(kBadBlock);
                if (!read_at(b, 3)) return false;
                const uint32_t rate = rate_of_tc(b[2]);
                if (!rate_supported(rate)) return fail(kUnsupported);
                silence(size_t{le16(b)} + 1, rate);
                return false;
            }
            case 4:
                if (length != 2) return fail(kBadBlock);
                pos_ += length;
                return true;
            case 5:
                pos_ += length;
                return true;
            case 6: {
                if (length != 2 || repeating_) return fail(kBadBlock);
                if (!read_at(b, 2)) return false;
                const uint16_t count = le16(b);
                if (count == 0xFFFF) return fail(kEndlessRepeat);
                repeating_ = true;
                repeats_left_ = count;
                repeat_pos_ = pos_;
                return true;
            }
            case 7:
                if (length != 0 || !repeating_) return fail(kBadBlock);
                if (repeats_left_ > 0) {
                    --repeats_left_;
                    pos_ = repeat_pos_;
                } else {
                    repeating_ = false;
                }
                return true;
            case 8: {
                if (length != 4) return fail(kBadBlock);
                if (!read_at(b, 4)) return false;
                if (b[2] != 0 || b[3] != 0) return fail(kUnsupported);  // packed or stereo
                extended_ = true;
                extended_rate_ = rate_of_tc16(le16(b));
                return true;
            }
            case 9: {
                if (length < 12) return fail(kBadBlock);
                if (!read_at(b, 12)) return false;
                const uint32_t rate = le32(b);
                const bool pcm8_mono = b[4] == 8 && b[5] == 1 && le16(b + 6) == 0;
                if (!pcm8_mono || !rate_supported(rate)) return fail(kUnsupported);
                sound(length - 12, rate);
                return false;
            }
            default:
                return fail(kUnknownBlock);
        }
    }

    bool fail(int error) {
        finish(error);
        return false;
    }

    DriverData& d_;  // in the machine's memory, which outlives every event
    const uint32_t number_;
    const std::unique_ptr<ByteSource> file_;
    const uint64_t file_len_;
    const size_t chunk_;
    uint64_t pos_ = 0;
    uint32_t last_rate_ = 0;
    bool extended_ = false;
    uint32_t extended_rate_ = 0;
    bool repeating_ = false;
    uint16_t repeats_left_ = 0;
    uint64_t repeat_pos_ = 0;
};

}  // namespace

void init(DriverData& d, int buffers, dos::far_ptr status) {
    stop(d);
    d.buffers = static_cast<uint16_t>(buffers);
    d.speaker = 0;
    d.status = status;
    put_status(d, 0);
}

int start(DriverData& d, std::unique_ptr<ByteSource> file) {
    if (get_status(d) != 0) {
        d.set_error(kBusy);
        return kBusy;
    }
    const int64_t file_len = file->length();
    if (file_len < 0) {
        d.set_error(kDosError, file->error());
        return kDosError;
    }
    uint8_t header[kVocHeaderBytes];
    const int64_t got = file->read(0, header, sizeof header);
    if (got < 0) {
        d.set_error(kDosError, file->error());
        return kDosError;
    }
    uint32_t first_block = 0;
    if (check_voc_header(header, static_cast<size_t>(got), static_cast<uint64_t>(file_len),
                         &first_block) != kOk) {
        d.set_error(kNotVoiceFile);
        return kNotVoiceFile;
    }
    d.set_error(kOk);
    stop(d);
    if (++d.outputs == 0) ++d.outputs;  // 0 stands for none
    d.output = d.outputs;
    auto play = std::make_shared<Play>(d, std::move(file), static_cast<uint64_t>(file_len));
    put_status(d, 1);
    play->begin(first_block);
    return kOk;
}

int start(DriverData& d, int handle) {
    return start(d, std::make_unique<DosFileSource>(handle));
}

void stop(DriverData& d) {
    d.output = 0;
    put_status(d, 0);
}

}  // namespace pc::sb
