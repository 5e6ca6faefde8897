// speech-dispatcher's output-module protocol and the SSML it sends: pure functions on
// strings, and the command reader that cuts standard input into commands.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdmod {

/// A stretch of text, the mark that follows it (none after the last stretch) and the
/// language an xml:lang around it names ("" when none does).
struct Piece {
    Piece(std::string t, std::optional<std::string> m, std::string l = {})
        : text(std::move(t)), mark(std::move(m)), lang(std::move(l)) {}
    std::string text;
    std::optional<std::string> mark;
    std::string lang;
    bool operator==(const Piece&) const = default;
};

/// The text of an SSML message cut at its <mark name=.../> tags and where the language an
/// element's xml:lang names changes; every other tag is dropped (as a blank, so words on
/// either side stay apart), comments too; entities are decoded. Stretches between two marks
/// that hold nothing are kept, so every mark is reported.
std::vector<Piece> parse_ssml(std::string_view ssml);

/// `s` with XML's named entities and character references decoded; others stay as they are.
std::string decode_entities(std::string_view s);

/// One command of the server: its line, and the lines of its body for the commands that
/// take one (the final "." gone, a doubled leading dot undone).
struct Command {
    std::string name;
    std::vector<std::string> body;
    bool operator==(const Command&) const = default;
};

/// Whether the command on `line` is followed by a body ending with a "." line.
bool takes_body(std::string_view line);

class CommandReader {
public:
    /// What the reader found: a command line that starts a body (answered at once, before
    /// the server sends the body), or a whole command.
    struct Event {
        bool started = false;  ///< a body command began; `command.name` says which
        Command command;
    };
    void feed(std::string_view bytes);
    std::optional<Event> next();

private:
    std::string buffer_;
    size_t taken_ = 0;     // where the bytes not yet cut into lines begin
    size_t searched_ = 0;  // how far they are known to hold no line end
    std::optional<Command> open_;
};

/// `name=value` lines as a map.
std::map<std::string, std::string> settings(const std::vector<std::string>& body);

/// One 705 audio packet of 16-bit mono samples at `rate`, its bytes escaped as the
/// protocol prescribes (a line feed or 0x7D becomes 0x7D and the byte with bit 5 flipped).
std::string audio_packet(const int16_t* samples, size_t n, int rate);
/// The same of samples already in their little-endian bytes.
std::string audio_packet(std::string_view le16, int rate);
/// The audio bytes of an escaped packet payload, unescaped (for tests and the benchmark).
std::string unescape(std::string_view escaped);

/// The event that reports the mark `name`.
std::string mark_event(std::string_view name);

}  // namespace sdmod
