// The machine settings: environment variables that configure the virtual PC.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

/// A card's resources in BLASTER syntax: "A220 I5 D1" (A hex, I and D decimal, other letters
/// allowed and ignored).
struct BlasterConfig {
    uint16_t io_addx = 0x220;
    uint16_t int_num = 5;
    uint16_t dma_channel = 1;
    friend bool operator==(const BlasterConfig&, const BlasterConfig&) = default;
};

/// Parses a BLASTER value. nullopt unless A, I and D are all present and well formed.
std::optional<BlasterConfig> parse_blaster(std::string_view text);

enum class AudioKind { kAuto, kPulse, kWav, kNone };
enum class ClockKind { kAuto, kReal, kVirtual };

struct Settings {
    AudioKind audio = AudioKind::kAuto;
    std::string wav_path;  ///< with AudioKind::kWav
    ClockKind clock = ClockKind::kAuto;
    std::string trace_path;              ///< empty: no trace
    std::array<std::string, 26> drives;  ///< host directory of A: .. Z:
    unsigned memory_kib = 576;
    std::vector<uint64_t> keys;  ///< IRQ0 counts at which a keystroke arrives
    bool digplay_resident = true;
    std::optional<BlasterConfig> sb = BlasterConfig{};  ///< nullopt: no card installed
    std::string state_dir;

    static constexpr unsigned kMaxMemoryKib = 608;
};

using GetEnv = std::function<const char*(const char* name)>;

/// Reads every machine setting. On a malformed value returns nullopt and sets `error` to one
/// line naming the variable. The state directory is only named here, not created.
std::optional<Settings> parse_settings(const GetEnv& getenv, std::string* error);

/// Creates the state directory (0700) if needed; refuses one that is not a directory, that
/// another user owns, or that group or others may write. false with `error` set on refusal.
bool prepare_state_dir(const std::string& dir, std::string* error);

}  // namespace pc
