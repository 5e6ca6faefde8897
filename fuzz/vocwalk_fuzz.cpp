// The Sound Blaster driver's walk through a voice file of arbitrary bytes: it must always
// finish (the status word back at 0), with a documented error number, and leave the handle
// to its owner.
#include <atomic>
#include <string>

#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/sbdriver.h"

namespace {

// Far more idle steps than a 64 KiB input can take: each step plays one block or silence.
constexpr uint64_t kMaxSteps = 50'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::Machine& m = fuzz::machine();
    static const size_t open_at_start = m.files().open_count();
    static const std::string path = fuzz::scratch() + "/QDXTMP.VOC";
    fuzz::put_file(path, data, size);

    std::atomic<uint16_t> status{0};
    pc::sb::Errors errors;
    int handle = dos::open("QDXTMP.VOC", dos::kRead);
    fuzz::check(handle >= 0, "open");
    {
        pc::sb::Driver driver(16, status, errors);
        driver.set_speaker(true);
        const int started = driver.start(handle);
        fuzz::check(started == pc::sb::kOk || started == pc::sb::kNotVoiceFile,
                    "start: an error that a readable file can't give");
        fuzz::check(started != pc::sb::kOk || status != 0, "started without a status");
        fuzz::check(started == pc::sb::kOk || status == 0, "refused with a status");
        uint64_t steps = 0;
        while (status != 0) {
            m.cpu_idle();
            fuzz::check(++steps < kMaxSteps, "the driver never finished");
        }
        const int e = errors.error;
        fuzz::check(e == pc::sb::kOk || (e >= pc::sb::kDosError && e <= pc::sb::kEndlessRepeat),
                    "an undocumented driver error");
    }
    fuzz::check(dos::close(handle) == 0, "the driver closed the caller's handle");
    fuzz::check(m.files().open_count() == open_at_start, "a handle was left open");
    return 0;
}
