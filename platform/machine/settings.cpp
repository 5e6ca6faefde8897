/*
 * Turns environment variables, read through the caller's lookup function, into a Settings value,
 * and prepares the state directory on disk. parse_settings starts from the defaults, overrides
 * what is set, and gives up at the first bad value with a message that names the variable. Numbers
 * go through one strict parser, also used by parse_blaster for the card. Parsing only picks the
 * state path; prepare_state_dir creates and checks it as a separate step.
 */
#include "platform/machine/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace pc {
namespace {

// The whole of s must be digits of the base: from_chars stops at the first other character, so
// "5x" ends early and is refused, and it skips no leading space, plus sign or 0x. A value past 64
// bits comes back as an error in ec.
bool parse_unsigned(std::string_view s, int base, uint64_t* out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Splits on white space and reads each token as a letter and its value, so "A220 I5 D1" gives
// 0x220, 5 and 1. A repeated letter overwrites the earlier one. The have_ flags are needed because
// c already holds defaults, which would hide a missing letter.
std::optional<BlasterConfig> parse_blaster(std::string_view text) {
    BlasterConfig c;
    bool have_a = false, have_i = false, have_d = false;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view token = text.substr(i, end - i);
        i = end;
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        std::string_view value = token.substr(1);
        uint64_t n = 0;
        switch (letter) {
            case 'A':
                if (!parse_unsigned(value, 16, &n) || n > 0xFFFF) return std::nullopt;
                c.io_addx = static_cast<uint16_t>(n);
                have_a = true;
                break;
            case 'I':
                if (!parse_unsigned(value, 10, &n) || n > 15) return std::nullopt;
                c.int_num = static_cast<uint16_t>(n);
                have_i = true;
                break;
            case 'D':
                if (!parse_unsigned(value, 10, &n) || n > 7) return std::nullopt;
                c.dma_channel = static_cast<uint16_t>(n);
                have_d = true;
                break;
            default:
                // H (high DMA), M (mixer), P (MIDI port), T (card type)...: not ours to check.
                if (!std::isalpha(static_cast<unsigned char>(letter))) return std::nullopt;
                break;
        }
    }
    if (!have_a || !have_i || !have_d) return std::nullopt;
    return c;
}

std::optional<Settings> parse_settings(const GetEnv& getenv, std::string* error) {
    Settings s;
    // Returns nullopt so that a check can set the error and leave in one statement.
    auto fail = [&](const char* var, const std::string& why, const char* value) {
        *error = std::string(var) + ": " + why + ": \"" + (value ? value : "") + "\"";
        return std::nullopt;
    };

    if (const char* v = getenv("CLIPVOICE_AUDIO")) {
        std::string_view a = v;
        if (a == "auto")
            s.audio = AudioKind::kAuto;
        else if (a == "pulse")
            s.audio = AudioKind::kPulse;
        else if (a == "none")
            s.audio = AudioKind::kNone;
        else if (a.substr(0, 4) == "wav:" && a.size() > 4) {
            // At least one character must follow the prefix, so a bare "wav:" is refused.
            s.audio = AudioKind::kWav;
            s.wav_path = std::string(a.substr(4));
        } else {
            return fail("CLIPVOICE_AUDIO", "expected auto, pulse, none or wav:PATH", v);
        }
    }
    if (const char* v = getenv("CLIPVOICE_CLOCK")) {
        std::string_view c = v;
        if (c == "auto")
            s.clock = ClockKind::kAuto;
        else if (c == "real")
            s.clock = ClockKind::kReal;
        else if (c == "virtual")
            s.clock = ClockKind::kVirtual;
        else
            return fail("CLIPVOICE_CLOCK", "expected auto, real or virtual", v);
    }
    if (const char* v = getenv("CLIPVOICE_TRACE")) {
        // An empty path would read as no trace in Settings, so it is an error instead.
        if (!*v) return fail("CLIPVOICE_TRACE", "expected a file path", v);
        s.trace_path = v;
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string var = std::string("CLIPVOICE_DRIVE_") + letter;
        if (const char* v = getenv(var.c_str())) {
            if (!is_directory(v)) return fail(var.c_str(), "not a directory", v);
            // C goes to index 2; a letter that is not set keeps its empty string.
            s.drives[letter - 'A'] = v;
        }
        // A drive named in lower case would be the same drive under a second name, and which
        // of two values wins would be a guess: it is refused rather than ignored.
        std::string lower = std::string("CLIPVOICE_DRIVE_") + char(letter - 'A' + 'a');
        if (const char* v = getenv(lower.c_str()))
            return fail(lower.c_str(), "a drive letter is upper case, as in " + var, v);
    }
    if (const char* v = getenv("CLIPVOICE_MEMORY")) {
        uint64_t kib;
        // The limit in the message is written out by hand and has to follow kMaxMemoryKib.
        if (!parse_unsigned(v, 10, &kib) || kib > Settings::kMaxMemoryKib)
            return fail("CLIPVOICE_MEMORY", "expected KiB from 0 to 608", v);
        s.memory_kib = static_cast<unsigned>(kib);
    }
    if (const char* v = getenv("CLIPVOICE_KEYS")) {
        std::string_view list = v;
        // With "30,10" the first pass takes 30 and leaves "10", whose pass finds no comma and ends
        // the loop. An empty variable gives no keys; "5,,6" fails on its empty middle item.
        while (!list.empty()) {
            size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            uint64_t count;
            if (!parse_unsigned(item, 10, &count))
                return fail("CLIPVOICE_KEYS", "expected a comma list of IRQ0 counts", v);
            s.keys.push_back(count);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
            // A trailing comma leaves nothing to parse, and the loop would end as if the list were
            // well formed.
            if (list.empty())
                return fail("CLIPVOICE_KEYS", "expected a comma list of IRQ0 counts", v);
        }
        std::sort(s.keys.begin(), s.keys.end());
    }
    if (const char* v = getenv("CLIPVOICE_DIGPLAY")) {
        std::string_view d = v;
        if (d == "resident")
            s.digplay_resident = true;
        else if (d == "none")
            s.digplay_resident = false;
        else
            return fail("CLIPVOICE_DIGPLAY", "expected resident or none", v);
    }
    if (const char* v = getenv("CLIPVOICE_SB")) {
        if (std::string_view(v) == "none") {
            s.sb.reset();
        } else {
            s.sb = parse_blaster(v);
            // nullopt also means no card, so a failed parse has to be caught here or a typing
            // error would silently remove the card.
            if (!s.sb) return fail("CLIPVOICE_SB", "expected none or a card as \"A220 I5 D1\"", v);
        }
    }
    if (const char* v = getenv("CLIPVOICE_STATE")) {
        if (!*v) return fail("CLIPVOICE_STATE", "expected a directory path", v);
        s.state_dir = v;
    } else if (const char* run = getenv("XDG_RUNTIME_DIR"); run && *run) {
        s.state_dir = std::string(run) + "/clipvoice";
    } else {
        // The user id in the name keeps the fallback directories of different users apart in the
        // shared /tmp.
        s.state_dir = "/tmp/clipvoice-" + std::to_string(getuid());
    }
    return s;
}

bool prepare_state_dir(const std::string& dir, std::string* error) {
    // A path that already exists goes on to the checks below, which decide whether it will do.
    // mkdir makes only the last component, so a missing parent fails here.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "CLIPVOICE_STATE: cannot create \"" + dir + "\": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // lstat doesn't follow a symbolic link, so a link is refused even when it leads to a
    // directory.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "CLIPVOICE_STATE: not a directory: \"" + dir + "\"";
        return false;
    }
    if (st.st_uid != geteuid()) {
        *error = "CLIPVOICE_STATE: \"" + dir + "\" belongs to another user";
        return false;
    }
    // Another user could plant or replace the state files of a directory they may write in.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        *error = "CLIPVOICE_STATE: \"" + dir + "\" can be written by other users (mode " + mode +
                 "): give a directory only you may write";
        return false;
    }
    return true;
}

}  // namespace pc
