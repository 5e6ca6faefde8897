// The Sound Blaster driver's walk through a voice file of arbitrary bytes: it must always
// finish (the status word back at 0), with a documented error number, and leave the handle
// to its owner.
//
// The first input byte chooses the file:
//   even  the rest of the input as a file on the virtual PC, read through its DOS handle;
//   odd   a virtual file near 4 GiB (2^32 - 1 - 32768 + the next two bytes, little-endian:
//         below, at and above 2^32), the rest of the input repeated over its whole length,
//         so that block lengths reach the 32-bit edges of positions.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/bytesource.h"
#include "platform/dos.h"
#include "platform/drivers/sbdriver.h"
#include "platform/sound/lineout.h"
#include "platform/statics.h"

namespace {

// Far more idle steps than an input can take: each plays one block or silence.
constexpr uint64_t kMaxSteps = 50'000'000;
// What one input may read of a virtual file before the reads fail (a DOS error, which the
// walk must also survive): walking a repeating block chain over 4 GiB reads only its heads,
// and a walk that comes round again to where it was is caught before.
constexpr uint64_t kReadBudget = 16u << 20;

/// `pattern` repeated up to `length`.
class RepeatingSource final : public pc::ByteSource {
public:
    RepeatingSource(std::string pattern, uint64_t length)
        : pattern_(std::move(pattern)), length_(length) {}
    int64_t length() override { return static_cast<int64_t>(length_); }
    int64_t read(uint64_t pos, void* out, size_t n) override {
        if (pos >= length_ || pattern_.empty()) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, length_ - pos));
        // The walk goes back only at the end of a repeat: a block head of type 7 before.
        fuzz::check(pos >= end_ || type_ == 7, "the walk went back without a repeat");
        if (read_ + n > kReadBudget) return -1;
        read_ += n;
        auto* dst = static_cast<char*>(out);
        for (size_t done = 0; done < n;) {
            const size_t at = static_cast<size_t>((pos + done) % pattern_.size());
            const size_t take = std::min(n - done, pattern_.size() - at);
            std::memcpy(dst + done, pattern_.data() + at, take);
            done += take;
        }
        if (n == 1) type_ = static_cast<uint8_t>(dst[0]);  // a block's type
        end_ = pos + n;
        return static_cast<int64_t>(n);
    }
    int error() const override { return 31; }  // general failure

private:
    std::string pattern_;
    uint64_t length_;
    uint64_t read_ = 0;
    uint64_t end_ = 0;  // where the last read ended
    uint8_t type_ = 0;  // the last block type read
};

struct Walk {
    pc::sb::DriverData& d = pc::program_static<pc::sb::DriverData>();
    uint16_t& status = pc::program_static<uint16_t, Walk>();
};

void walk_to_the_end(pc::Machine& m, Walk& w, int started) {
    fuzz::check(started == pc::sb::kOk || started == pc::sb::kNotVoiceFile,
                "start: an error that a readable file can't give");
    fuzz::check(started != pc::sb::kOk || w.status != 0, "started without a status");
    fuzz::check(started == pc::sb::kOk || w.status == 0, "refused with a status");
    uint64_t steps = 0;
    while (w.status != 0) {
        m.cpu_idle();
        fuzz::check(++steps < kMaxSteps, "the driver never finished");
    }
    const int e = w.d.error;
    fuzz::check(e == pc::sb::kOk || (e >= pc::sb::kDosError && e <= pc::sb::kEndlessRepeat),
                "an undocumented driver error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    pc::Computer& m = fuzz::machine();
    static const size_t open_at_start = m.files().open_count();
    static Walk w;
    pc::sb::init(w.d, 16, dos::far_of(&w.status));
    w.d.speaker = 1;

    if ((data[0] & 1) == 0) {
        static const std::string path = fuzz::scratch() + "/QDXTMP.VOC";
        fuzz::put_file(path, data + 1, size - 1);
        int handle = dos::open("QDXTMP.VOC", dos::kRead);
        fuzz::check(handle >= 0, "open");
        walk_to_the_end(m, w, pc::sb::start(w.d, {m, m.lineout(), m.trace()}, handle));
        fuzz::check(dos::close(handle) == 0, "the driver closed the caller's handle");
    } else {
        if (size < 3) return 0;
        const uint64_t length = 0xFFFFFFFFull - 0x8000 + (data[1] | (data[2] << 8));
        const std::string pattern(reinterpret_cast<const char*>(data + 3), size - 3);
        walk_to_the_end(m, w,
                        pc::sb::start(w.d, {m, m.lineout(), m.trace()},
                                      std::make_unique<RepeatingSource>(pattern, length)));
    }
    pc::sb::stop(w.d);
    fuzz::check(m.files().open_count() == open_at_start, "a handle was left open");
    return 0;
}
