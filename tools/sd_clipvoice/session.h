// The module's state: the server's commands in, the audio and events due out. The clock is
// passed in and no process is run here: the module's loop starts the renders a session asks
// for and hands it their audio, and tests drive a session on a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipsay/compose.h"
#include "clipsay/languages.h"
#include "clipsay/playlist.h"
#include "clipsay/process.h"
#include "clipsay/voicefx.h"
#include "names.h"
#include "protocol.h"
#include "tools/errors.h"

namespace sdmod {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

inline constexpr int kLineOutHz = 44100;
/// A message's first packet: a tenth of a second, heard as soon as the server has it.
inline constexpr size_t kFirstPacketFrames = 4410;
/// Later packets: the three tenths of a second of speech-dispatcher's own espeak-ng module,
/// so that a second of speech is a few wake-ups and writes. A stop is never more than one
/// packet behind.
inline constexpr size_t kPacketFrames = 13230;
/// Audio is handed over no sooner than this before it is heard, so the server never holds a
/// queue of sound.
inline constexpr double kLeadSeconds = 0.3;
/// Audio taken from a render and not yet handed over: no more is taken while this much
/// waits, and no new render starts.
inline constexpr double kRenderAheadSeconds = 3.0;
/// A held render's audio is taken again once less than this waits: every second or two, not
/// at every packet.
inline constexpr double kResumeSeconds = 1.5;
/// The most clip samples (at 11025 a second) of a render: a player's start is a few
/// milliseconds of CPU, paid once for this much, and its recording (88 kB a second, made in
/// a few milliseconds) waits in the temporary folder until it has all been handed over.
inline constexpr uint32_t kPieceSamples = 30 * 11025;
/// The most bytes of text composed at once.
inline constexpr size_t kChunkBytes = 600;

/// A voice: a store (the English one, or a Chinese one with the English one for the rest of
/// the text) and the folder of links to their clips that its play-lists name.
struct Voice {
    std::string name;
    std::string language;
    std::unique_ptr<clipsay::Languages> languages;
    std::optional<clipsay::ClipLinks> links;
    std::filesystem::path links_dir;
};

/// The voices the module's data holds: "clipvoice" (English, Han text in Mandarin), "cmn",
/// "yue" as their stores are there. A voice that can't be made adds its error to `errors`.
std::vector<Voice> find_voices(const std::filesystem::path& data, tools::Errors* errors);

/// A render a session asks for: a play-list over the clips of `drive`.
struct RenderJob {
    std::filesystem::path dir;  ///< the run's own folder, in the session's working directory
    std::vector<clipsay::ClipLine> lines;
    std::filesystem::path drive;
    std::filesystem::path fallback;  ///< the fallback clip, or empty
    bool live = false;               ///< spoken aloud by the player, nothing handed back
};

class Renderer {
public:
    virtual ~Renderer() = default;
    /// Starts `job`; false with an error added when it can't be.
    virtual bool start(const RenderJob& job, tools::Errors* errors) = 0;
    /// The render in progress is no longer wanted.
    virtual void cancel() = 0;
    /// No audio of the render in progress comes while it is `held` (the render itself may
    /// run on to its piece's end meanwhile), or it comes again.
    virtual void hold(bool held) = 0;
};

struct SessionOptions {
    std::filesystem::path icons;  ///< the sound icons' folder ("" for none)
    bool player_audio = false;    ///< the player speaks live even when the server takes audio
    std::function<void(int, const std::string&)> log;  ///< level, message
};

class Session {
public:
    Session(std::vector<Voice> voices, tools::Errors errors, Renderer& renderer,
            SessionOptions options);

    /// One event of the command reader.
    void command(const CommandReader::Event& e, TimePoint now);
    /// Audio of the render in progress (16-bit little-endian samples at 44100, any number of
    /// bytes), and whether it ended.
    void rendered(std::string_view pcm, bool ended, TimePoint now);
    /// Moves on to what is due at `now`: renders started, audio and events queued.
    void pump(TimePoint now);
    /// When the next audio is due, if pump has something to wait for.
    std::optional<TimePoint> next_due() const;

    /// The bytes queued for the server, a piece at a time; `written` takes some off.
    std::string_view output() const;
    void written(size_t n);
    /// All queued output, taken (for tests).
    std::string take_output();
    bool has_output() const { return !out_.empty(); }

    bool rendering() const { return rendering_; }
    bool render_held() const { return held_; }
    bool speaking() const { return speaking_; }
    bool quit() const { return quit_; }
    /// The server went away: nothing more is said.
    void hang_up();
    /// Bytes of the message in progress held here (text, lines, audio): bounded whatever
    /// the message's length, apart from its text not yet begun.
    size_t held_bytes() const;

private:
    struct Part {
        enum Kind { kText, kSound, kMark } kind;
        std::string text;  // the text, or the mark's name
        size_t voice = 0;
        std::vector<int16_t> samples;
        bool spell = false;  // said letter by letter
    };
    struct Item {
        enum Kind { kAudio, kMark, kEnd } kind;
        std::string bytes;  // the packet, or the mark's name
        double seconds = 0;
    };
    struct Out {
        std::string bytes;
        bool message = false;  // part of the message in progress: dropped when it ends early
        bool end = false;      // the event that ends it
    };

    void log(int level, const std::string& message) const;
    void reply(std::string s) { out_.push_back({std::move(s), false, false}); }
    void event(std::string s, bool end = false) { out_.push_back({std::move(s), true, end}); }
    void initialize();
    void apply_settings();
    size_t voice_for(const std::string& lang) const;
    void speak(const std::string& kind, const std::vector<std::string>& body);
    void add_text(const std::string& text, size_t voice, bool spell = false);
    void add_char(const std::string& ch, size_t voice);
    void add_said(const std::string& said, size_t voice);
    void add_icon(const std::string& name, size_t voice);
    std::vector<clipsay::ClipLine> compose(const std::string& text, size_t voice, bool spell);
    void abandon(bool report);
    void forget_message();
    bool start_piece();
    bool piece_ready() const;
    void hold_render();
    size_t packet_frames() const;
    void queue_packet(std::string bytes, size_t frames);
    void queue_samples(const int16_t* s, size_t frames);
    /// Queues the whole packets at the start of `le16` (all of it when `all`); the bytes taken.
    size_t queue_pcm(std::string_view le16, bool all);
    size_t out_audio() const;

    std::vector<Voice> voices_;
    tools::Errors errors_;  // of the voices that could not be made
    Renderer& renderer_;
    SessionOptions options_;
    clipsay::WorkDir work_;
    std::map<std::string, std::string> settings_;
    size_t voice_ = 0;
    clipsay::VoiceChange change_;
    std::optional<clipsay::ChangedClips> changed_;
    Punctuation punctuation_ = Punctuation::kNone;
    Capitals capitals_ = Capitals::kNone;
    bool spelling_ = false;  // every message said character by character
    int log_level_ = 3;
    bool initialized_ = false;
    bool live_ = false;
    bool quit_ = false;

    bool speaking_ = false;
    bool pause_ = false;
    bool end_queued_ = false;
    bool rendering_ = false;
    bool held_ = false;
    std::deque<Part> parts_;
    std::deque<clipsay::ClipLine> lines_;  // composed, not yet rendered
    uint32_t lines_samples_ = 0;
    size_t lines_voice_ = 0;
    unsigned serial_ = 0;
    unsigned message_serial_ = 0;  // serial_ when the message began
    std::string raw_;              // a render's samples short of a packet
    size_t message_frames_ = 0;    // queued for the message so far
    std::deque<Item> pending_;
    double queued_seconds_ = 0;
    std::optional<TimePoint> begin_;
    double sent_seconds_ = 0;

    std::deque<Out> out_;
    size_t written_ = 0;
};

}  // namespace sdmod
