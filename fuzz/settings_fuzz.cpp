// Machine settings from a fuzzed environment: each input line is one variable, its first byte
// choosing the name, the rest its value. No crash; a refusal names the variable; what is
// accepted is within the documented ranges.
#include <algorithm>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "platform/machine/settings.h"

namespace {

const char* const kNames[] = {
    "CLIPVOICE_AUDIO",   "CLIPVOICE_CLOCK",   "CLIPVOICE_TRACE",  "CLIPVOICE_DRIVE_C",
    "CLIPVOICE_DRIVE_D", "CLIPVOICE_DRIVE_Z", "CLIPVOICE_MEMORY", "CLIPVOICE_KEYS",
    "CLIPVOICE_DIGPLAY", "CLIPVOICE_SB",      "CLIPVOICE_STATE",  "XDG_RUNTIME_DIR",
};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Paths named in values are looked up relative to a directory of our own.
    static const bool moved = ::chdir(fuzz::scratch().c_str()) == 0;
    fuzz::check(moved, "chdir");

    std::map<std::string, std::string> env;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p < end) {
        const char* eol = std::find(p, end, '\n');
        if (eol > p) {
            std::string value(p + 1, eol);
            env[kNames[static_cast<uint8_t>(*p) % kCount]] = value.c_str();  // ends at a NUL
        }
        p = eol < end ? eol + 1 : end;
    }
    auto getenv = [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };

    std::string error;
    auto s = pc::parse_settings(getenv, &error);
    if (!s) {
        fuzz::check(!error.empty(), "a refusal without a message");
        bool named = false;
        for (const auto& [name, value] : env)
            named = named || error.compare(0, name.size() + 1, name + ":") == 0;
        fuzz::check(named, "a refusal that names no variable that was set");
        return 0;
    }
    fuzz::check(s->memory_kib <= pc::Settings::kMaxMemoryKib, "memory above the limit");
    fuzz::check(std::is_sorted(s->keys.begin(), s->keys.end()), "keys out of order");
    fuzz::check(!s->state_dir.empty(), "no state directory");
    fuzz::check(s->audio != pc::AudioKind::kWav || !s->wav_path.empty(), "wav without a path");
    if (s->sb) fuzz::check(s->sb->int_num <= 15 && s->sb->dma_channel <= 7, "card out of range");
    return 0;
}
