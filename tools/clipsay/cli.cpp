#include "cli.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "compose.h"
#include "decode.h"
#include "languages.h"
#include "platform/host/audio_libs.h"
#include "playlist.h"
#include "process.h"
#include "store.h"

extern char** environ;

namespace clipsay {
namespace fs = std::filesystem;
namespace {

// The drive the store is mapped to in a run, and the one the driver's folder is.
constexpr char kStoreDrive = 'D';
constexpr char kSoundDrive = 'E';
constexpr char kDefaultBlaster[] = "A220 I5 D1";
constexpr int kLineOutHz = 44100;

const char kUsage[] =
    "usage: clipsay [OPTIONS] [--] [WORDS...]\n"
    "Speaks the words (with none, each line of standard input as it arrives) with the clips\n"
    "of a clip store, through one of the clipvoice players.\n"
    "\n"
    "  -p, --player NAME  lptsay (default), spksay or cardsay (clipjoin, then cardsay)\n"
    "  -w, --wav FILE     record into the WAV file FILE instead of playing (virtual clock)\n"
    "      --stdout       write the WAV recording to standard output\n"
    "      --playlist     print the play-list (DOS form) and run nothing\n"
    "      --dir DOSPATH  the play-list's directory line for --playlist (default D:)\n"
    "      --store DIR    the clip store of the -l language (of English without -l; default\n"
    "                     $CLIPVOICE_STORE, else the demo store; Chinese: stores/cmn, yue)\n"
    "  -l, --language L   cmn (Mandarin), yue (Cantonese) or en: Han text in that language,\n"
    "                     or with en all text English (default: Han text Mandarin)\n"
    "      --encoding E   the text's encoding: UTF-8 (default), GB2312, GBK, GB18030, Big5,\n"
    "                     any that iconv knows\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n";

struct Options {
    std::string player = "lptsay";
    std::string wav;
    bool to_stdout = false;
    bool playlist = false;
    std::string dir;
    std::string store;
    std::string language;
    std::string encoding = "UTF-8";
    std::vector<std::string> words;
};

void say_error(const std::string& message) {
    std::string line = "clipsay: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

// Flushes standard output; false, with the reason said, when what was written to it did not
// all get there.
bool stdout_written() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    say_error(std::string("standard output: ") + std::strerror(errno ? errno : EIO));
    return false;
}

int usage_error(const std::string& message) {
    say_error(message);
    std::fputs("Try 'clipsay --help'.\n", stderr);
    return kExitUsage;
}

// Parses the command line; the exit status when the run ends here.
std::optional<int> parse(const std::vector<std::string>& args, Options* o) {
    size_t i = 0;
    // An option with a value, as "--name VALUE" or "--name=VALUE"; its name matched whole.
    auto is = [](const std::string& arg, const char* name) {
        return arg == name || (name[1] == '-' && arg.rfind(std::string(name) + "=", 0) == 0);
    };
    auto value = [&](const std::string& arg, const std::string& name,
                     std::string* out) -> std::optional<int> {
        if (arg.size() > name.size()) {
            *out = arg.substr(name.size() + 1);
            return std::nullopt;
        }
        if (i + 1 >= args.size()) return usage_error("option " + name + " needs a value");
        *out = args[++i];
        return std::nullopt;
    };
    bool have_dir = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<int> bad;
        if (a == "--") {
            ++i;
            break;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return stdout_written() ? kExitSuccess : kExitFailure;
        } else if (a == "-V" || a == "--version") {
            std::printf("clipsay %s\n", CLIPSAY_VERSION);
            return stdout_written() ? kExitSuccess : kExitFailure;
        } else if (a == "-p" || is(a, "--player")) {
            bad = value(a, a == "-p" ? "-p" : "--player", &o->player);
        } else if (a == "-w" || is(a, "--wav")) {
            bad = value(a, a == "-w" ? "-w" : "--wav", &o->wav);
            if (!bad && o->wav.empty()) return usage_error("-w needs a file name");
        } else if (a == "--stdout") {
            o->to_stdout = true;
        } else if (a == "--playlist") {
            o->playlist = true;
        } else if (is(a, "--dir")) {
            bad = value(a, "--dir", &o->dir);
            have_dir = true;
        } else if (is(a, "--store")) {
            bad = value(a, "--store", &o->store);
        } else if (a == "-l" || is(a, "--language")) {
            bad = value(a, a == "-l" ? "-l" : "--language", &o->language);
            if (!bad && std::find(std::begin(kLanguages), std::end(kLanguages), o->language) ==
                            std::end(kLanguages))
                return usage_error("unknown language \"" + o->language + "\" (cmn, yue or en)");
        } else if (is(a, "--encoding")) {
            bad = value(a, "--encoding", &o->encoding);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            break;
        }
        if (bad) return bad;
    }
    o->words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (o->player != "lptsay" && o->player != "spksay" && o->player != "cardsay")
        return usage_error("unknown player \"" + o->player + "\" (lptsay, spksay or cardsay)");
    if (!o->wav.empty() && o->to_stdout) return usage_error("-w and --stdout exclude each other");
    if (o->playlist && (!o->wav.empty() || o->to_stdout))
        return usage_error("--playlist runs nothing: it takes no -w or --stdout");
    if (have_dir && !o->playlist) return usage_error("--dir goes with --playlist");
    if (!have_dir) o->dir = std::string(1, kStoreDrive) + ":";
    if (std::string why = directory_line_problem(o->dir); !why.empty())
        return usage_error("--dir \"" + o->dir + "\" " + why);
    return std::nullopt;
}

std::string getenv_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// Where the data lie: beside the program as installed (bin/../share/clipvoice), which is
// also how the build tree is laid out, else where the build said it would install them.
fs::path data_dir(const fs::path& self_dir) {
    std::error_code ec;
    fs::path beside = (self_dir / ".." / "share" / "clipvoice").lexically_normal();
    if (fs::is_directory(beside, ec)) return beside;
    return CLIPVOICE_DATADIR;
}

bool copy_file(int from, int to) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// The file -w names, replaced whole or not at all: written beside it and renamed over it, so
// a full disk leaves the old file as it was. A link to it stays a link (its target is
// replaced), and the mode of a file replaced is kept. What is not a regular file (a FIFO,
// /dev/stdout) is written as it is.
class OutFile {
public:
    explicit OutFile(std::string path) : path_(std::move(path)) {}
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }
    bool open(std::string* error) {
        std::error_code ec;
        fs::path target = path_;
        for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
            fs::path to = fs::read_symlink(target, ec);
            if (ec) break;
            target = to.is_absolute() ? to : target.parent_path() / to;
        }
        struct stat st {};
        bool exists = ::stat(target.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) *error = std::strerror(errno);
            return fd_ >= 0;
        }
        std::string dir = target.parent_path().string();
        temp_ =
            (dir.empty() ? std::string(".") : dir) + "/." + target.filename().string() + ".XXXXXX";
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            *error = std::strerror(errno);
            temp_.clear();
            return false;
        }
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, exists ? st.st_mode & 07777 : 0666 & ~mask);
        target_ = target;
        return true;
    }
    int fd() const { return fd_; }
    /// Puts the written file in place; false with `error` set when it can't be.
    bool commit(std::string* error) {
        bool ok = temp_.empty() || ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok && !temp_.empty()) {
            ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
            if (ok) temp_.clear();
        }
        if (!ok) *error = std::strerror(errno);
        return ok;
    }

private:
    std::string path_;
    fs::path target_;
    std::string temp_;
    int fd_ = -1;
};

// The recording of every utterance, one after the other, in the working directory.
class Recording {
public:
    explicit Recording(fs::path path) : path_(std::move(path)) {}
    ~Recording() {
        if (out_) sf_close(out_);
    }
    /// Appends the frames of `part`; false with `error` set when they can't be.
    bool append(const fs::path& part, std::string* error) {
        if (!open_out(error)) return false;
        SF_INFO info{};
        int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        SNDFILE* in = fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, SF_TRUE) : nullptr;
        if (!in) {
            *error = "the player's recording can't be read: " + std::string(sf_strerror(nullptr));
            return false;
        }
        bool ok = info.samplerate == kLineOutHz && info.channels == 1;
        if (!ok) *error = "the player's recording is not 44100 Hz mono";
        short buf[4096];
        for (sf_count_t n; ok && (n = sf_readf_short(in, buf, 4096)) > 0;) {
            if (sf_writef_short(out_, buf, n) != n) {
                *error = "writing the recording: " + std::string(sf_strerror(out_));
                ok = false;
            }
        }
        sf_close(in);
        return ok;
    }
    /// Completes the recording and copies it to `fd`.
    bool deliver(int fd, std::string* error) {
        if (!open_out(error)) return false;
        sf_close(out_);
        out_ = nullptr;
        int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = in >= 0 && copy_file(in, fd);
        if (!ok) *error = std::strerror(errno);
        if (in >= 0) ::close(in);
        return ok;
    }

private:
    bool open_out(std::string* error) {
        if (out_) return true;
        SF_INFO info{};
        info.samplerate = kLineOutHz;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // Close-on-exec: the players started while it is open must not hold it.
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "the recording can't be made: " + std::string(std::strerror(errno));
            return false;
        }
        out_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!out_) *error = "the recording can't be made: " + std::string(sf_strerror(nullptr));
        return out_ != nullptr;
    }
    fs::path path_;
    SNDFILE* out_ = nullptr;
};

class Speaker {
public:
    Speaker(const Options& o, const Composer& composer, Decoder& decoder, Store& store,
            const fs::path& self_dir)
        : o_(o), composer_(composer), decoder_(decoder), store_(store), self_dir_(self_dir) {}

    /// Speaks (or prints the play-list of) one utterance; false once the run can't go on (a
    /// stop signal came, or standard output can't be written).
    bool say(const std::string& line) {
        std::vector<std::string> problems;
        std::string text = decoder_.feed(line, true, &problems);
        decoder_.skip(1);  // its line end
        Composed said = composer_.compose(text);
        problems.insert(problems.end(), said.problems.begin(), said.problems.end());
        for (const auto& p : problems) {
            say_error(p);
            status_ = kExitFailure;
        }
        std::string list = o_.dir + "\r\n";
        if (o_.playlist) {
            for (const auto& l : said.lines) list += line_text(l.line);
            // Output that can't be written ends the run: the rest would go nowhere.
            bool ok = std::fwrite(list.data(), 1, list.size(), stdout) == list.size() &&
                      std::fflush(stdout) == 0;
            if (!ok && !write_errno_) write_errno_ = errno ? errno : EIO;
            return ok;
        }
        if (said.lines.empty()) return true;
        if (!prepare()) return stop_signal() == 0;
        // The clips of every store the text needs, under the one directory of the list.
        for (const auto& l : said.lines) {
            std::string error;
            ClipLine line = l.line;
            line.name = links_->link(*l.store, line.name, &error);
            if (line.name.empty()) {
                say_error(error);
                status_ = kExitFailure;
                return true;
            }
            list += line_text(line);
        }
        fs::path list_path = work_.path() / "qdxtemp.tmp";
        {
            std::ofstream f(list_path, std::ios::binary | std::ios::trunc);
            f << list;
            if (!f.flush()) {
                say_error(list_path.string() + ": can't be written");
                status_ = kExitFailure;
                return true;
            }
        }
        return play();
    }

    /// Finishes the run: the recording goes where it was asked to. The exit status.
    int finish() {
        if (write_errno_) {
            say_error(std::string("standard output: ") + std::strerror(write_errno_));
            status_ = kExitFailure;
        }
        if (o_.playlist || (o_.wav.empty() && !o_.to_stdout)) return status_;
        if (!prepare()) return status_;
        std::string error;
        if (o_.to_stdout) {
            if (!recording_->deliver(1, &error)) {
                say_error("standard output: " + error);
                status_ = kExitFailure;
            }
            return status_;
        }
        OutFile out(o_.wav);
        if (!out.open(&error) || !recording_->deliver(out.fd(), &error) || !out.commit(&error)) {
            say_error(o_.wav + ": " + error);
            status_ = kExitFailure;
        }
        return status_;
    }

    int status() const { return status_; }
    void fail() { status_ = kExitFailure; }

private:
    bool recording() const { return !o_.wav.empty() || o_.to_stdout; }

    // The working directory, the fallback clip in it, and the players' environment: made at
    // the first utterance that is spoken.
    bool prepare() {
        if (!work_.path().empty()) return true;
        if (failed_to_prepare_) return false;
        std::string error;
        if (!work_.create(&error)) {
            say_error("no temporary directory: " + error);
            status_ = kExitFailure;
            failed_to_prepare_ = true;
            return false;
        }
        std::error_code ec;
        if (fs::path noyin = store_.fallback(); !noyin.empty())
            fs::copy_file(noyin, work_.path() / "NOYIN.YIN", ec);
        if (recording()) recording_.emplace(work_.path() / "said.wav");
        links_.emplace(work_.path() / "YIN");

        for (char** e = environ; *e; ++e) env_.emplace_back(*e);
        auto set = [&](const std::string& name, const std::string& v) {
            std::string prefix = name + "=";
            std::erase_if(env_, [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
            env_.push_back(prefix + v);
        };
        set(std::string("CLIPVOICE_DRIVE_") + kStoreDrive, work_.path().string());
        if (o_.player == "cardsay") {
            if (!std::getenv("SOUND")) {
                set(std::string("CLIPVOICE_DRIVE_") + kSoundDrive, data_dir(self_dir_).string());
                set("SOUND", std::string(1, kSoundDrive) + ":");
            }
            if (!std::getenv("BLASTER")) {
                // The card the machine has, which is the default one unless set otherwise.
                std::string card = getenv_or("CLIPVOICE_SB", kDefaultBlaster);
                set("BLASTER", card == "none" ? kDefaultBlaster : card);
            }
        }
        // The players run in the working directory: a path setting relative to the caller's
        // is made absolute, so its file is where the caller looks for it.
        auto absolute = [&](const char* name, const std::string& prefix) {
            const char* v = std::getenv(name);
            if (!v || std::string_view(v).rfind(prefix, 0) != 0) return;
            std::string path = v + prefix.size();
            if (path.empty() || path[0] == '/') return;
            std::error_code ec;
            fs::path full = fs::absolute(path, ec);
            if (!ec) set(name, prefix + full.string());
        };
        absolute("CLIPVOICE_AUDIO", "wav:");
        absolute("CLIPVOICE_TRACE", "");
        absolute("CLIPVOICE_STATE", "");
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            absolute((std::string("CLIPVOICE_DRIVE_") + letter).c_str(), "");
            absolute((std::string("CLIPVOICE_DRIVE_") + char(letter - 'A' + 'a')).c_str(), "");
        }
        if (recording()) {
            set("CLIPVOICE_AUDIO", "wav:" + (work_.path() / "part.wav").string());
            set("CLIPVOICE_CLOCK", "virtual");
        } else if (std::string audio = getenv_or("CLIPVOICE_AUDIO", "auto");
                   audio == "auto" && !pc::pulse_server_may_answer()) {
            // Said once here rather than by every player run.
            say_error("no sound server: nothing is heard (use -w FILE to record)");
            set("CLIPVOICE_AUDIO", "none");
        }
        return true;
    }

    // Runs one program of the chosen player; false when it failed or a stop signal came.
    bool start(const std::string& name, std::vector<std::string> args,
               const std::vector<std::string>& env) {
        args.insert(args.begin(), (self_dir_ / name).string());
        // A key on the terminal silences a live run, as it does for the player itself.
        int in = !recording() && o_.words.size() > 0 ? 0 : -1;
        Ended e = run_program(args, env, work_.path(), in, o_.to_stdout ? 2 : 1);
        if (stop_signal()) return false;
        if (!e.started) {
            say_error("can't start " + args[0] + ": " + e.error);
        } else if (e.signal) {
            say_error(name + " was killed by signal " + std::to_string(e.signal));
        } else if (e.status != 0) {
            say_error(name + " ended with exit status " + std::to_string(e.status));
        } else {
            return true;
        }
        status_ = kExitFailure;
        return false;
    }

    bool play() {
        if (o_.player == "cardsay") {
            std::vector<std::string> quiet = env_;
            std::erase_if(quiet,
                          [](const std::string& s) { return s.rfind("CLIPVOICE_AUDIO=", 0) == 0; });
            quiet.push_back("CLIPVOICE_AUDIO=none");
            if (!start("clipjoin", {}, quiet)) return stop_signal() == 0;
            if (!start("cardsay", {"QDXTMP.VOC"}, env_)) return stop_signal() == 0;
        } else if (!start(o_.player,
                          o_.player == "lptsay" ? std::vector<std::string>{"0"}
                                                : std::vector<std::string>{},
                          env_)) {
            return stop_signal() == 0;
        }
        if (recording()) {
            std::string error;
            fs::path part = work_.path() / "part.wav";
            if (!recording_->append(part, &error)) {
                say_error(error);
                status_ = kExitFailure;
            }
            std::error_code ec;
            fs::remove(part, ec);
        }
        return true;
    }

    const Options& o_;
    const Composer& composer_;
    Decoder& decoder_;
    Store& store_;
    fs::path self_dir_;
    WorkDir work_;
    bool failed_to_prepare_ = false;
    std::optional<Recording> recording_;
    std::optional<ClipLinks> links_;
    std::vector<std::string> env_;
    int status_ = kExitSuccess;
    int write_errno_ = 0;  // why standard output could not be written
};

}  // namespace

int run(const std::vector<std::string>& args, const std::string& self) {
    // A closed standard descriptor would be taken by the next file opened (the recording),
    // and messages, or a player's output, would land in it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return kExitFailure;
    }
    Options o;
    if (auto done = parse(args, &o)) return *done;
    fs::path self_dir = fs::path(self).parent_path();

    std::string english = getenv_or("CLIPVOICE_STORE", "");
    if (english.empty()) english = (data_dir(self_dir) / "demo" / "store").string();
    std::string error;
    std::unique_ptr<Decoder> decoder = Decoder::open(o.encoding, &error);
    if (!decoder) return usage_error(error);
    std::vector<std::string> warnings;
    std::unique_ptr<Languages> languages =
        Languages::open(o.language, o.store, english, data_dir(self_dir), &error, &warnings);
    if (!languages) {
        say_error(error);
        return kExitUsage;
    }
    for (const auto& w : warnings) say_error(w);

    catch_stop_signals();
    int sig = 0;
    {
        Speaker speaker(o, languages->composer(), *decoder, languages->primary(), self_dir);
        if (!warnings.empty()) speaker.fail();
        if (!o.words.empty()) {
            std::string text;
            for (const auto& w : o.words) text += (text.empty() ? "" : " ") + w;
            speaker.say(text);
        } else {
            // A line at a time, each spoken as soon as it is whole.
            LineCutter cutter;
            std::vector<std::string> lines;
            char buf[1 << 16];
            for (bool more = true; more && !stop_signal();) {
                if (!wait_readable(0)) break;
                ssize_t n = ::read(0, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n < 0) {
                        say_error(std::string("standard input: ") + std::strerror(errno));
                        speaker.fail();
                    }
                    if (!cutter.rest().empty()) speaker.say(cutter.rest());
                    break;
                }
                size_t dropped = cutter.dropped_words();
                lines.clear();
                cutter.feed(std::string_view(buf, static_cast<size_t>(n)), &lines);
                if (cutter.dropped_words() != dropped) {
                    say_error("standard input: a word longer than " +
                              std::to_string(kMaxLineBytes) + " bytes is skipped");
                    speaker.fail();
                }
                for (size_t k = 0; more && k < lines.size(); ++k) more = speaker.say(lines[k]);
            }
        }
        sig = stop_signal();
        if (!sig) {
            int status = speaker.finish();
            sig = stop_signal();
            if (!sig) return status;
        }
    }
    // The working directory is gone; now die of the signal, as the caller expects.
    die_of(sig);
}

}  // namespace clipsay
