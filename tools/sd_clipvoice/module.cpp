#include "module.h"

#include <fcntl.h>
#include <malloc.h>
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
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "clipsay/player.h"
#include "clipsay/playlist.h"
#include "clipsay/process.h"
#include "protocol.h"
#include "session.h"
#include "tools/exit_status.h"

extern char** environ;

namespace sdmod {
namespace fs = std::filesystem;
using clipsay::ClipLine;

namespace {

// While a render runs (and is not held) its recording is looked at this often for new audio:
// a message's first sound is in the player's first write of it.
constexpr int kTailMs = 1;
// The most of a recording read at one look: a second of it.
constexpr size_t kTakeBytes = 2 * kLineOutHz;

struct Config {
    bool player_audio = false;  // the player speaks live even when the server takes audio
    fs::path bin;
    fs::path data;
    fs::path icons = "/usr/share/sounds/sound-icons";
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
        if (name == "clipvoicesoundiconfolder") c.icons = value;
    }
    return c;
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

// A player rendering (or speaking) one piece.
struct Render {
    clipsay::PlayerRun player;
    fs::path dir;
    bool live = false;
    bool held = false;     // its recording is not read on: enough of it waits
    bool exited = false;   // the player is gone: what it wrote is all there is
    bool drained = false;  // and all of that has been read
    int fd = -1;           // its recording, read as it grows
    size_t read = 0;       // bytes of it read
    std::string raw;       // of those, the ones not yet handed on (its room kept)
    size_t handed = 0;     // bytes at the start of `raw` handed on by the last take
    bool in_data = false;  // the header is behind: `raw` holds samples

    Render() = default;
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;
    ~Render() {
        if (fd >= 0) ::close(fd);
        player.finish(1000);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    // Up to about `most` bytes of its recording that came since the last look, good until
    // the next. Once the player is gone and all it wrote is read, `drained` is set.
    std::string_view take(size_t most) {
        if (live) return {};
        raw.erase(0, std::exchange(handed, 0));
        const bool was_exited = exited;
        if (fd < 0) {
            fd = ::open((dir / "said.wav").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                drained = was_exited;
                return {};
            }
        }
        char buf[65536];
        for (size_t got = 0; got < most;) {
            ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(read));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                drained = was_exited;
                break;
            }
            raw.append(buf, static_cast<size_t>(n));
            read += static_cast<size_t>(n);
            got += static_cast<size_t>(n);
        }
        if (!in_data) {
            // RIFF, WAVE, then chunks up to "data".
            if (raw.size() < 12 || raw.compare(0, 4, "RIFF") != 0) return {};
            size_t data_at = 0;
            for (size_t at = 12; at + 8 <= raw.size();) {
                uint32_t len;
                std::memcpy(&len, raw.data() + at + 4, 4);
                if (raw.compare(at, 4, "data") == 0) {
                    data_at = at + 8;
                    break;
                }
                at += 8 + len + (len & 1);
            }
            if (data_at == 0) return {};
            raw.erase(0, data_at);
            in_data = true;
        }
        handed = raw.size();
        return raw;
    }
};

class Module : public Renderer {
public:
    Module(Config config, std::vector<Voice> voices, tools::Errors errors)
        : config_(std::move(config)),
          session_(
              std::move(voices), std::move(errors), *this,
              SessionOptions{config_.icons, config_.player_audio, [](int, const std::string& m) {
                                 write_all(2, "sd_clipvoice: " + m + "\n");
                             }}) {
        for (char** e = environ; *e; ++e) env_.emplace_back(*e);
    }

    bool start(const RenderJob& job, tools::Errors* errors) override {
        auto made = std::make_unique<Render>();
        Render& r = *made;
        r.dir = job.dir;
        r.live = job.live;
        std::string list = "D:\r\n";
        for (const auto& l : job.lines) clipsay::append_line(list, l);
        std::vector<std::pair<std::string, std::string>> set{
            {"CLIPVOICE_DRIVE_D", job.drive.string()}};
        if (r.live) {
            set.emplace_back("CLIPVOICE_AUDIO", "pulse");
            set.emplace_back("CLIPVOICE_CLOCK", "real");
        } else {
            set.emplace_back("CLIPVOICE_AUDIO", "wav:" + (r.dir / "said.wav").string());
            set.emplace_back("CLIPVOICE_CLOCK", "virtual");
        }
        clipsay::PlayJob play{r.dir,
                              list,
                              job.fallback,
                              {(config_.bin / "lptsay").string(), "0"},
                              clipsay::player_env(env_, set)};
        if (tools::Errors why; !clipsay::start_play(play, &r.player, &why)) {
            for (const auto& e : why)
                errors->push_back("can't start " + (config_.bin / "lptsay").string() + ": " + e);
            return false;
        }
        render_ = std::move(made);
        return true;
    }

    // A held render's player goes on to the end of its piece (a few milliseconds of CPU, its
    // recording bounded by the piece); only its recording is not read on. Stopping and
    // starting the player instead cost more than the rest of its run.
    void hold(bool held) override {
        if (render_ && !render_->live) render_->held = held;
    }

    void cancel() override {
        if (!render_) return;
        render_->player.stop();
        dying_.push_back(std::move(render_));
    }

    int run() {
        int flags = fcntl(1, F_GETFL);
        if (flags >= 0) fcntl(1, F_SETFL, flags | O_NONBLOCK);
        bool in_open = true;
        char buf[65536];
        while (!(session_.quit() && !session_.has_output())) {
            session_.pump(Clock::now());
            // Written at once: most often the pipe has room, and no poll is spent asking.
            if (session_.has_output() && !flush_out()) return tools::kExitFailure;
            if (session_.quit() && !session_.has_output()) break;
            if (!in_open && !session_.speaking() && !session_.has_output() && dying_.empty()) break;
            Render* r = render_.get();
            std::vector<pollfd> fds;
            fds.push_back({in_open && !session_.quit() ? 0 : -1, POLLIN, 0});
            fds.push_back({session_.has_output() ? 1 : -1, POLLOUT, 0});
            fds.push_back({r && !r->exited ? r->player.end_fd() : -1, POLLIN, 0});
            for (auto& d : dying_) fds.push_back({d->player.end_fd(), POLLIN, 0});
            int timeout = -1;
            if (r && !r->live && !r->held) timeout = kTailMs;
            if (auto due = session_.next_due()) {
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now())
                              .count() +
                          1;
                ms = std::max<long long>(ms, 0);
                if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
            }
            int n = poll(fds.data(), fds.size(), timeout);
            if (n < 0 && errno != EINTR) return tools::kExitFailure;
            if (n < 0) continue;
            if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))
                if (!flush_out()) return tools::kExitFailure;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = ::read(0, buf, sizeof buf);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    // The server went away: no one to tell.
                    in_open = false;
                    session_.hang_up();
                    continue;
                }
                reader_.feed(std::string_view(buf, static_cast<size_t>(got)));
                while (auto e = reader_.next()) session_.command(*e, Clock::now());
            }
            // The render polled for may have been stopped meanwhile, and another begun.
            if (r && render_.get() == r) {
                if (!r->exited && (fds[2].revents & (POLLIN | POLLHUP))) {
                    clipsay::Ended e;
                    r->player.reap(&e);
                    r->exited = true;
                    if (e.signal || e.status > 1)
                        write_all(2, "sd_clipvoice: " + clipsay::describe(e, "lptsay") + "\n");
                }
                if (r->live ? r->exited : !r->held) {
                    std::string_view pcm = r->take(kTakeBytes);
                    if (r->live || r->drained) {
                        // The render's folder goes with it; another may start at once.
                        std::string last(pcm);
                        render_.reset();
                        session_.rendered(last, true, Clock::now());
                    } else {
                        session_.rendered(pcm, false, Clock::now());
                    }
                }
            }
            for (size_t i = 0; i < dying_.size();) {
                if (dying_[i]->player.reap())
                    dying_.erase(dying_.begin() + static_cast<std::ptrdiff_t>(i));
                else
                    ++i;
            }
        }
        session_.hang_up();
        render_.reset();
        dying_.clear();
        return tools::kExitSuccess;
    }

private:
    bool flush_out() {
        while (session_.has_output()) {
            std::string_view s = session_.output();
            ssize_t w = ::write(1, s.data(), s.size());
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (w <= 0) return false;
            session_.written(static_cast<size_t>(w));
        }
        return true;
    }

    Config config_;
    std::vector<std::string> env_;
    std::unique_ptr<Render> render_;
    std::vector<std::unique_ptr<Render>> dying_;
    CommandReader reader_;
    Session session_;
};
}  // namespace

int run(const std::vector<std::string>& args, const std::string& self) {
    signal(SIGPIPE, SIG_IGN);
    // Packets and recordings come and go all the time: the heap is kept (its size bounded by
    // what a message holds) instead of handed back and faulted in again, and a recording's
    // read is no mapping of its own.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    Config config = read_config(args, fs::path(self).parent_path());
    tools::Errors errors;
    std::vector<Voice> voices = find_voices(config.data, &errors);
    Module m(std::move(config), std::move(voices), std::move(errors));
    return m.run();
}

}  // namespace sdmod
