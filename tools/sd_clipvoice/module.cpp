#include "module.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "clipsay/compose.h"
#include "clipsay/languages.h"
#include "clipsay/player.h"
#include "clipsay/playlist.h"
#include "clipsay/process.h"
#include "clipsay/store.h"
#include "clipsay/text.h"
#include "clipsay/voicefx.h"
#include "protocol.h"

extern char** environ;

namespace sdmod {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using clipsay::ClipLine;

namespace {

constexpr int kLineOutHz = 44100;
// A tenth of a second a packet: a stop is never more than that behind.
constexpr size_t kPacketFrames = 4410;
// Audio is handed over no sooner than this before it is heard, so the server never holds a
// queue of sound; and rendered no further ahead than the other.
constexpr double kLeadSeconds = 0.3;
constexpr double kRenderAheadSeconds = 3.0;
// The least sound (clip samples) of a message's first render.
constexpr uint32_t kFirstSamples = 2000;
// While a render runs its recording is looked at this often for new audio.
constexpr int kTailMs = 2;

struct Config {
    bool player_audio = false;  // the player speaks live even when the server takes audio
    fs::path bin;
    fs::path data;
};

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    s.erase(0, i);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The module's own settings in its configuration file, speech-dispatcher's form: a name, a
// blank and a value (quoted or not); '#' begins a comment.
Config read_config(const std::vector<std::string>& args, const fs::path& self_dir) {
    Config c;
    std::error_code ec;
    c.bin = fs::exists(self_dir / "lptsay", ec) ? self_dir : fs::path(CLIPVOICE_BINDIR);
    fs::path beside = (self_dir / ".." / "share" / "clipvoice").lexically_normal();
    c.data = fs::is_directory(beside, ec) ? beside : fs::path(CLIPVOICE_DATADIR);
    if (args.empty()) return c;
    std::ifstream f(args[0]);
    for (std::string line; std::getline(f, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find_first_of(" \t");
        if (sp == std::string::npos) continue;
        std::string name = lower(line.substr(0, sp)), value = trim(line.substr(sp + 1));
        if (name == "clipvoiceaudio") c.player_audio = lower(value) == "player";
        if (name == "clipvoiceprograms" && !value.empty()) c.bin = value;
        if (name == "clipvoicedata" && !value.empty()) c.data = value;
    }
    return c;
}

// A voice: a store (the English one, or a Chinese one with the English one for the rest of
// the text) and the folder of links to their clips that its play-lists name.
struct Voice {
    std::string name;
    std::string language;
    std::unique_ptr<clipsay::Languages> languages;
    std::optional<clipsay::ClipLinks> links;
    fs::path links_dir;
};

// The speech-dispatcher language of a store, by its folder's name.
std::string store_language(const std::string& name) {
    if (name == "cmn") return "zh";
    return name;
}

std::vector<Voice> find_voices(const fs::path& data, std::vector<std::string>* problems) {
    std::vector<Voice> voices;
    fs::path english = clipsay::Languages::default_english(data);
    std::vector<std::string> names{"en"};
    std::error_code ec;
    for (const char* l : clipsay::kLanguages)
        if (std::string(l) != "en" && fs::is_directory(data / "stores" / l / "YIN", ec))
            names.push_back(l);
    for (const auto& n : names) {
        std::string error;
        std::vector<std::string> warnings;
        auto langs = clipsay::Languages::open(n, "", english, data, &error, &warnings);
        if (!langs) {
            problems->push_back(error);
            continue;
        }
        Voice v;
        v.name = n == "en" ? "clipvoice" : n;
        v.language = n == "en" ? "en" : store_language(n);
        v.languages = std::move(langs);
        voices.push_back(std::move(v));
    }
    return voices;
}

bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t w = ::write(fd, s.data(), s.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        s.remove_prefix(static_cast<size_t>(w));
    }
    return true;
}

struct Segment {
    std::vector<ClipLine> lines;
    std::optional<std::string> mark;
};

// A player rendering (or speaking) one segment.
struct Render {
    clipsay::PlayerRun player;
    fs::path dir;
    bool live = false;
    int fd = -1;           // its recording, read as it grows
    size_t read = 0;       // bytes of it read
    std::string raw;       // of those, the ones not yet handed on
    bool in_data = false;  // the header is behind: `raw` holds samples
    std::optional<std::string> mark;

    Render() = default;
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;
    ~Render() {
        if (fd >= 0) ::close(fd);
        player.finish(1000);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

struct Item {
    enum Kind { kAudio, kMark, kEnd } kind;
    std::string bytes;  // the packet, or the mark's name
    double seconds = 0;
};

class Module {
public:
    Module(Config config, std::vector<Voice> voices, std::vector<std::string> problems)
        : config_(std::move(config)), voices_(std::move(voices)), problems_(std::move(problems)) {
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            for (const char* drop : {"CLIPVOICE_AUDIO=", "CLIPVOICE_CLOCK=", "CLIPVOICE_DRIVE_D="})
                if (s.rfind(drop, 0) == 0) s.clear();
            if (!s.empty()) env_.push_back(std::move(s));
        }
    }

    int run() {
        int flags = fcntl(1, F_GETFL);
        if (flags >= 0) fcntl(1, F_SETFL, flags | O_NONBLOCK);
        bool in_open = true;
        while (!(quit_ && out_.empty())) {
            pump();
            std::vector<pollfd> fds;
            fds.push_back({in_open && !quit_ ? 0 : -1, POLLIN, 0});
            fds.push_back({out_.empty() ? -1 : 1, POLLOUT, 0});
            fds.push_back({render_ ? render_->player.end_fd() : -1, POLLIN, 0});
            for (auto& d : dying_) fds.push_back({d->player.end_fd(), POLLIN, 0});
            int timeout = -1;
            if (render_ && !render_->live) timeout = kTailMs;
            if (auto due = next_due()) {
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now())
                              .count() + 1;
                ms = std::max<long long>(ms, 0);
                if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
            }
            if (!in_open && !quit_ && !speaking_ && out_.empty() && dying_.empty()) break;
            int r = poll(fds.data(), fds.size(), timeout);
            if (r < 0 && errno != EINTR) return 2;
            if (r <= 0) {
                if (render_ && !render_->live) read_render(false);
                continue;
            }
            if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))
                if (!flush_out()) return 2;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[8192];
                ssize_t n = ::read(0, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // The server went away: no one to tell.
                    in_open = false;
                    abandon(false);
                    out_.clear();
                    continue;
                }
                reader_.feed(std::string_view(buf, static_cast<size_t>(n)));
                while (auto e = reader_.next()) on_command(*e);
            }
            if (render_ && fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) finish_render();
            if (render_ && !render_->live) read_render(false);
            for (size_t i = 0; i < dying_.size();) {
                if (dying_[i]->player.reap())
                    dying_.erase(dying_.begin() + static_cast<std::ptrdiff_t>(i));
                else
                    ++i;
            }
        }
        abandon(false);
        dying_.clear();
        return 0;
    }

private:
    void log(int level, const std::string& message) {
        if (level > log_level_) return;
        std::string line = "sd_clipvoice: " + message + "\n";
        write_all(2, line);
    }
    void reply(std::string s) { out_.push_back({std::move(s), false}); }
    void event(std::string s) { out_.push_back({std::move(s), true}); }

    void on_command(const CommandReader::Event& e) {
        const std::string& name = e.command.name;
        if (!initialized_) {
            if (name != "INIT") {
                reply("300 ERR UNKNOWN COMMAND\n");
                return;
            }
            initialized_ = true;
            std::string error;
            if (voices_.empty() || !work_.create(&error)) {
                std::string why = voices_.empty() ? "no clip store" : "no temporary directory: " + error;
                for (const auto& p : problems_) why += "; " + p;
                reply("399-" + why + "\n399 ERR CANT INIT MODULE\n");
                quit_ = true;
                return;
            }
            std::string names;
            for (const auto& v : voices_) names += " " + v.name;
            reply("299-clipvoice: voices" + names + "\n299 OK LOADED SUCCESSFULLY\n");
            return;
        }
        if (e.started) {
            if (name == "SET") reply("203 OK RECEIVING SETTINGS\n");
            else if (name == "AUDIO") reply("207 OK RECEIVING AUDIO SETTINGS\n");
            else if (name == "LOGLEVEL") reply("207 OK RECEIVING LOGLEVEL SETTINGS\n");
            else reply("202 OK RECEIVING MESSAGE\n");
            return;
        }
        const auto& body = e.command.body;
        if (name == "SPEAK" || name == "CHAR" || name == "KEY" || name == "SOUND_ICON") {
            speak(name, body);
        } else if (name == "SET") {
            for (auto& [k, v] : settings(body)) settings_[k] = v;
            apply_settings();
            reply("203 OK SETTINGS RECEIVED\n");
        } else if (name == "AUDIO") {
            auto s = settings(body);
            live_ = config_.player_audio || s["audio_output_method"] != "server";
            reply("203 OK AUDIO INITIALIZED\n");
        } else if (name == "LOGLEVEL") {
            auto s = settings(body);
            if (s.count("log_level")) log_level_ = std::atoi(s["log_level"].c_str());
            reply("203 OK LOGLEVEL SET\n");
        } else if (name == "LIST VOICES") {
            std::string r;
            for (const auto& v : voices_) r += "200-" + v.name + "\t" + v.language + "\tnone\n";
            reply(r + "200 OK VOICE LIST SENT\n");
        } else if (name == "STOP") {
            abandon(true);
        } else if (name == "PAUSE") {
            if (speaking_) pause_ = true;
        } else if (name == "QUIT") {
            abandon(false);
            reply("210 OK QUIT\n");
            quit_ = true;
        } else if (name.rfind("DEBUG", 0) == 0) {
            reply("200 OK DEBUGGING ON\n");
        } else {
            reply("300 ERR UNKNOWN COMMAND\n");
        }
    }

    Voice& voice() { return voices_[voice_]; }

    void apply_settings() {
        auto get = [&](const char* k) -> std::string {
            auto it = settings_.find(k);
            return it == settings_.end() || it->second == "NULL" ? "" : it->second;
        };
        size_t chosen = 0;
        bool found = false;
        for (const char* k : {"synthesis_voice", "voice"}) {
            std::string want = lower(get(k));
            for (size_t i = 0; !found && !want.empty() && i < voices_.size(); ++i)
                if (lower(voices_[i].name) == want) chosen = i, found = true;
        }
        std::string lang = lower(get("language"));
        for (size_t i = 0; !found && !lang.empty() && i < voices_.size(); ++i) {
            const std::string& l = voices_[i].language;
            if (lang == l || (lang.rfind(l, 0) == 0 && lang.size() > l.size() &&
                              (lang[l.size()] == '-' || lang[l.size()] == '_')))
                chosen = i, found = true;
        }
        voice_ = chosen;
        change_ = clipsay::speechd_change(std::atoi(get("rate").c_str()),
                                          std::atoi(get("pitch").c_str()),
                                          std::atoi(get("volume").c_str()));
    }

    // The clip lines of a text in the current voice, over its folder of links; what can't be
    // said is logged.
    std::vector<ClipLine> lines_for_text(const std::string& text) {
        Voice& v = voice();
        if (!v.links) {
            v.links_dir = work_.path() / ("links-" + v.name);
            v.links.emplace(v.links_dir / "YIN");
        }
        clipsay::Composed said = v.languages->composer().compose(text);
        for (const auto& p : said.problems) log(3, p);
        std::vector<ClipLine> lines;
        for (const auto& l : said.lines) {
            std::string error;
            ClipLine line = l.line;
            line.name = v.links->link(*l.store, line.name, &error);
            if (line.name.empty())
                log(2, error);
            else
                lines.push_back(line);
        }
        return lines;
    }

    void speak(const std::string& kind, const std::vector<std::string>& body) {
        if (speaking_) abandon(true);
        reply("200 OK SPEAKING\n");
        std::string text;
        for (const auto& l : body) text += (text.empty() ? "" : "\n") + l;
        if (kind == "SPEAK") {
            for (auto& p : parse_ssml(text)) segs_.push_back({lines_for_text(p.text), p.mark});
        } else {
            std::string what = trim(text);
            std::vector<ClipLine> lines;
            if (kind != "SOUND_ICON") lines = lines_for_text(what);
            if (!lines.empty())
                segs_.push_back({lines, std::nullopt});
            else
                log(3, lower(kind) + " \"" + what + "\": nothing to say it with");
        }
        split_first();
        reply("701 BEGIN\n");
        speaking_ = true;
    }

    // The first stretch of a message is cut after its first clip (a word, or a syllable's
    // worth), so the first audio comes from a short render. A player speaking live would
    // start twice, with a gap between.
    void split_first() {
        if (segs_.empty() || live_) return;
        std::vector<ClipLine>& lines = segs_.front().lines;
        uint32_t samples = 0;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const ClipLine& l = lines[i];
            samples += l.to - (l.from == 0 ? clipsay::kFirstBound : l.from);
            const ClipLine& next = lines[i + 1];
            bool joined = next.name == l.name && next.from == l.to;
            if (joined || samples < kFirstSamples) continue;
            Segment rest{std::vector<ClipLine>(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                               lines.end()),
                         std::move(segs_.front().mark)};
            lines.resize(i + 1);
            segs_.front().mark.reset();
            segs_.insert(segs_.begin() + 1, std::move(rest));
            return;
        }
    }

    // Ends the message in progress: nothing more of it is sent.
    void abandon(bool report) {
        std::deque<Out> keep;
        for (size_t i = 0; i < out_.size(); ++i)
            if (!out_[i].message || (i == 0 && written_ > 0)) keep.push_back(std::move(out_[i]));
        out_ = std::move(keep);
        if (report && speaking_) reply("703 STOP\n");
        forget_message();
    }

    // No more of the message is made; what was queued to be sent still goes.
    void forget_message() {
        if (render_) {
            render_->player.stop();
            dying_.push_back(std::move(render_));
        }
        segs_.clear();
        pending_.clear();
        queued_seconds_ = 0;
        speaking_ = false;
        pause_ = false;
        end_queued_ = false;
        begin_.reset();
        sent_seconds_ = 0;
    }

    std::optional<Clock::time_point> next_due() const {
        if (live_ || pending_.empty() || pending_.front().kind != Item::kAudio || !begin_)
            return std::nullopt;
        return *begin_ + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(sent_seconds_ - kLeadSeconds));
    }

    void pump() {
        if (!speaking_) return;
        while (!render_ && !segs_.empty() && queued_seconds_ < kRenderAheadSeconds) {
            Segment s = std::move(segs_.front());
            segs_.pop_front();
            if (s.lines.empty() || !start_render(s)) {
                if (s.mark) pending_.push_back({Item::kMark, *s.mark});
            }
        }
        if (!render_ && segs_.empty() && !end_queued_) {
            pending_.push_back({Item::kEnd, {}});
            end_queued_ = true;
        }
        while (!pending_.empty()) {
            Item& it = pending_.front();
            if (it.kind == Item::kAudio) {
                auto now = Clock::now();
                if (!begin_) begin_ = now;
                if (auto due = next_due(); due && now < *due) break;
                event(std::move(it.bytes));
                sent_seconds_ += it.seconds;
                queued_seconds_ -= it.seconds;
            } else if (it.kind == Item::kMark) {
                event(mark_event(it.bytes));
                if (pause_) {
                    event("704 PAUSE\n");
                    forget_message();
                    return;
                }
            } else {
                event("702 END\n");
                forget_message();
                return;
            }
            pending_.pop_front();
        }
    }

    bool start_render(const Segment& s) {
        std::vector<ClipLine> lines = s.lines;
        fs::path drive = voice().links_dir;
        if (!change_.identity()) {
            fs::path dir = work_.path() / "fx" / (voice().name + "-" + change_.key());
            if (!changed_ || changed_->dir() != dir) {
                std::error_code ec;
                if (changed_) fs::remove_all(changed_->dir(), ec);
                changed_.emplace(voice().links_dir, dir, change_);
            }
            std::string problem;
            if (auto l = changed_->lines(lines, &problem)) {
                lines = std::move(*l);
                drive = changed_->dir();
            } else {
                log(2, problem);
            }
        }
        if (lines.empty()) return false;
        auto made = std::make_unique<Render>();
        Render& r = *made;
        r.dir = work_.path() / ("r" + std::to_string(++serial_));
        r.live = live_;
        r.mark = s.mark;
        std::error_code ec;
        fs::create_directory(r.dir, ec);
        std::string list = "D:\r\n";
        for (const auto& l : lines) list += clipsay::line_text(l);
        {
            std::ofstream f(r.dir / "qdxtemp.tmp", std::ios::binary);
            f << list;
            if (!f.flush()) {
                log(2, (r.dir / "qdxtemp.tmp").string() + ": can't be written");
                return false;
            }
        }
        if (fs::path noyin = voice().languages->primary().fallback(); !noyin.empty()) {
            fs::create_hard_link(noyin, r.dir / "NOYIN.YIN", ec);
            if (ec) fs::copy_file(noyin, r.dir / "NOYIN.YIN", ec);
        }
        std::vector<std::string> env = env_;
        env.push_back("CLIPVOICE_DRIVE_D=" + drive.string());
        if (r.live) {
            env.push_back("CLIPVOICE_AUDIO=pulse");
            env.push_back("CLIPVOICE_CLOCK=real");
        } else {
            env.push_back("CLIPVOICE_AUDIO=wav:" + (r.dir / "said.wav").string());
            env.push_back("CLIPVOICE_CLOCK=virtual");
        }
        std::string error;
        if (!r.player.start({(config_.bin / "lptsay").string(), "0"}, env, r.dir, &error)) {
            log(1, "can't start " + (config_.bin / "lptsay").string() + ": " + error);
            return false;
        }
        render_ = std::move(made);
        return true;
    }

    // Hands on the audio of the running render that is there; `last` once the player ended.
    void read_render(bool last) {
        Render& r = *render_;
        if (r.fd < 0) {
            r.fd = ::open((r.dir / "said.wav").c_str(), O_RDONLY | O_CLOEXEC);
            if (r.fd < 0) return;
        }
        char buf[65536];
        for (;;) {
            ssize_t n = ::pread(r.fd, buf, sizeof buf, static_cast<off_t>(r.read));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            r.raw.append(buf, static_cast<size_t>(n));
            r.read += static_cast<size_t>(n);
        }
        if (!r.in_data) {
            // RIFF, WAVE, then chunks up to "data".
            if (r.raw.size() < 12 || r.raw.compare(0, 4, "RIFF") != 0) return;
            size_t data_at = 0;
            for (size_t at = 12; at + 8 <= r.raw.size();) {
                uint32_t len;
                std::memcpy(&len, r.raw.data() + at + 4, 4);
                if (r.raw.compare(at, 4, "data") == 0) {
                    data_at = at + 8;
                    break;
                }
                at += 8 + len + (len & 1);
            }
            if (data_at == 0) return;
            r.raw.erase(0, data_at);
            r.in_data = true;
        }
        size_t whole = kPacketFrames * 2, used = 0;
        while (r.raw.size() - used >= whole || (last && r.raw.size() - used >= 2)) {
            size_t frames = std::min(kPacketFrames, (r.raw.size() - used) / 2);
            std::vector<int16_t> s(frames);
            std::memcpy(s.data(), r.raw.data() + used, frames * 2);
            used += frames * 2;
            double seconds = static_cast<double>(frames) / kLineOutHz;
            pending_.push_back({Item::kAudio, audio_packet(s.data(), frames, kLineOutHz), seconds});
            queued_seconds_ += seconds;
        }
        r.raw.erase(0, used);
    }

    void finish_render() {
        int status = 0;
        render_->player.reap(&status);
        if (!render_->live) read_render(true);
        if (status > 1) log(2, "lptsay ended with status " + std::to_string(status));
        if (render_->mark) pending_.push_back({Item::kMark, *render_->mark});
        render_.reset();
    }

    bool flush_out() {
        while (!out_.empty()) {
            const std::string& s = out_.front().bytes;
            ssize_t w = ::write(1, s.data() + written_, s.size() - written_);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (w <= 0) return false;
            written_ += static_cast<size_t>(w);
            if (written_ == s.size()) {
                out_.pop_front();
                written_ = 0;
            }
        }
        return true;
    }

    struct Out {
        std::string bytes;
        bool message;  // part of the message in progress: dropped when it ends early
    };

    Config config_;
    std::vector<Voice> voices_;
    std::vector<std::string> problems_;
    std::vector<std::string> env_;
    clipsay::WorkDir work_;
    CommandReader reader_;
    std::map<std::string, std::string> settings_;
    size_t voice_ = 0;
    clipsay::VoiceChange change_;
    std::optional<clipsay::ChangedClips> changed_;
    int log_level_ = 3;
    bool initialized_ = false;
    bool live_ = false;
    bool quit_ = false;

    bool speaking_ = false;
    bool pause_ = false;
    bool end_queued_ = false;
    std::deque<Segment> segs_;
    std::unique_ptr<Render> render_;
    std::vector<std::unique_ptr<Render>> dying_;
    unsigned serial_ = 0;
    std::deque<Item> pending_;
    double queued_seconds_ = 0;
    std::optional<Clock::time_point> begin_;
    double sent_seconds_ = 0;

    std::deque<Out> out_;
    size_t written_ = 0;
};

}  // namespace

int run(const std::vector<std::string>& args, const std::string& self) {
    signal(SIGPIPE, SIG_IGN);
    Config config = read_config(args, fs::path(self).parent_path());
    std::vector<std::string> problems;
    std::vector<Voice> voices = find_voices(config.data, &problems);
    Module m(std::move(config), std::move(voices), std::move(problems));
    return m.run();
}

}  // namespace sdmod
