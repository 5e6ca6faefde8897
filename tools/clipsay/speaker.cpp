#include "speaker.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <thread>

#include "platform/host/audio_libs.h"
#include "player.h"
#include "process.h"
#include "rf64.h"
#include "tools/exit_status.h"

extern char** environ;

namespace clipsay {

using tools::kExitFailure;
using tools::kExitSuccess;

namespace fs = std::filesystem;

void say_error(const std::string& message) {
    std::string line = "clipsay: " + message + "\n";
    std::fputs(line.c_str(), stderr);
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

namespace {

constexpr char kSoundDrive = 'E';
constexpr char kDefaultBlaster[] = "A220 I5 D1";
constexpr int kLineOutHz = 44100;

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

// The mount point of the file system that holds `p`.
fs::path mount_point(fs::path p) {
    std::error_code ec;
    p = fs::absolute(p, ec).lexically_normal();
    struct stat st {};
    while (::stat(p.c_str(), &st) != 0 && p.has_relative_path()) p = p.parent_path();
    for (;;) {
        fs::path up = p.parent_path();
        struct stat above {};
        if (up == p || ::stat(up.c_str(), &above) != 0 || above.st_dev != st.st_dev) return p;
        p = up;
    }
}

// What a write that failed with `err` under `p` says of its file system: its name when it is
// full, else nothing.
std::string full_file_system(const fs::path& p, int err) {
    struct statvfs v {};
    bool full = err == ENOSPC || err == EDQUOT ||
                (::statvfs(p.c_str(), &v) == 0 && (v.f_bavail == 0 || v.f_favail == 0));
    return full ? "the file system at " + mount_point(p).string() + " is full" : std::string();
}

// A hidden file of our own beside the target `name`: "." name "." and six letters or digits.
bool our_temp_name(const std::string& entry, const std::string& name) {
    if (entry.size() != name.size() + 8 || entry[0] != '.' ||
        entry.compare(1, name.size(), name) != 0 || entry[name.size() + 1] != '.')
        return false;
    return std::all_of(entry.end() - 6, entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The file -w names, replaced whole or not at all: written as a file of no name in its
// directory (O_TMPFILE) where the file system has them, else as a hidden one beside it, then
// named and renamed over it, so a full disk leaves the old file as it was and a kill leaves
// no file of no use. Ours are locked while they are written: a hidden one left unlocked (a
// run killed at the rename, or where there is no O_TMPFILE) is removed by the next run at
// that file. A link to the file stays a link (its target is replaced), and the mode of a
// file replaced is kept. What is not a regular file (a FIFO, /dev/stdout) is written as it is.
class OutFile {
public:
    explicit OutFile(std::string path) : path_(std::move(path)) {}
    ~OutFile() {
        if (!temp_.empty()) ::unlink(temp_.c_str());
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(tools::Errors* errors) {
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
            if (fd_ < 0) errors->push_back(std::strerror(errno));
            return fd_ >= 0;
        }
        std::string dir = target.parent_path().string();
        if (dir.empty()) dir = ".";
        remove_stale(dir, target.filename().string());
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode_t mode = exists ? st.st_mode & 07777 : 0666 & ~mask;
        if (::access("/proc/self/fd", X_OK) == 0)
            fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            unnamed_ = true;
        } else {
            temp_ = dir + "/." + target.filename().string() + ".XXXXXX";
            fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
            if (fd_ < 0) {
                errors->push_back(std::strerror(errno));
                temp_.clear();
                return false;
            }
        }
        ::flock(fd_, LOCK_EX);
        ::fchmod(fd_, mode);
        dir_ = dir;
        target_ = target;
        return true;
    }
    int fd() const { return fd_; }
    const fs::path& target() const { return target_; }
    /// Puts the written file in place; false with an error added when it can't be.
    bool commit(tools::Errors* errors) {
        bool ok = target_.empty() || ::fsync(fd_) == 0;
        if (ok && unnamed_) ok = name_it();
        if (ok && !temp_.empty()) {
            ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
            if (ok) temp_.clear();
        }
        int err = errno;
        // Closed (and so unlocked) only once the name is the target's.
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (!ok) errors->push_back(std::strerror(errno ? errno : err));
        return ok;
    }

private:
    // Links the file of no name beside the target under a hidden name of ours.
    bool name_it() {
        std::string self = "/proc/self/fd/" + std::to_string(fd_);
        static const char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        uint64_t seed =
            static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = dir_ + "/." + target_.filename().string() + ".";
            for (int i = 0; i < 6; ++i) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                name += kLetters[(seed >> 33) % 62];
            }
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // Removes the hidden files of ours beside `name` that no run writes: unlocked, and
    // holding a recording (or nothing, and older than a minute: one just made is not yet
    // locked).
    static void remove_stale(const std::string& dir, const std::string& name) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::string entry = it->path().filename().string();
            if (!our_temp_name(entry, name)) continue;
            int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            char head[4] = {};
            bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (stale && st.st_size > 0) {
                stale = ::read(fd, head, 4) == 4 && (std::string_view(head, 4) == "RIFF" ||
                                                     std::string_view(head, 4) == "RF64");
            } else if (stale) {
                stale = ::time(nullptr) - st.st_mtime > 60;
            }
            if (stale) ::unlink(it->path().c_str());
            ::close(fd);
        }
    }

    std::string path_;
    std::string dir_;
    fs::path target_;
    std::string temp_;  // the hidden name it has, while it has one
    bool unnamed_ = false;
    int fd_ = -1;
};

// The recording of every utterance, one after the other, in the working directory.
class Recording {
public:
    explicit Recording(fs::path path) : path_(std::move(path)) {}
    ~Recording() {
        if (out_) sf_close(out_);
    }
    /// Appends the frames of `part`; false with an error added when they can't be.
    bool append(const fs::path& part, tools::Errors* errors) {
        if (!open_out(errors)) return false;
        SF_INFO info{};
        int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        SNDFILE* in = fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, SF_TRUE) : nullptr;
        if (!in) {
            errors->push_back("the player's recording can't be read: " +
                              std::string(sf_strerror(nullptr)));
            return false;
        }
        bool ok = info.samplerate == kLineOutHz && info.channels == 1;
        if (!ok) errors->push_back("the player's recording is not 44100 Hz mono");
        // The players write the recording's own format: its bytes are copied as they are, in
        // large blocks (a long text's recording is gigabytes).
        bool raw = (info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK)) ==
                   (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        std::vector<short> buf(1 << 17);
        const sf_count_t frames = static_cast<sf_count_t>(buf.size());
        for (sf_count_t n; ok;) {
            n = raw ? sf_read_raw(in, buf.data(), 2 * frames) / 2
                    : sf_readf_short(in, buf.data(), frames);
            if (n <= 0) break;
            if ((raw ? sf_write_raw(out_, buf.data(), 2 * n) / 2
                     : sf_writef_short(out_, buf.data(), n)) != n) {
                errors->push_back("writing the recording: " + std::string(sf_strerror(out_)));
                ok = false;
            }
        }
        sf_close(in);
        return ok;
    }
    const fs::path& path() const { return path_; }
    /// Completes the recording and copies it to `fd`.
    bool deliver(int fd, tools::Errors* errors) {
        if (!open_out(errors)) return false;
        sf_close(out_);
        out_ = nullptr;
        int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        bool ok = in >= 0 && ::fstat(in, &st) == 0;
        // Past a WAV file's 32-bit sizes its header would lie: the same samples as RF64.
        if (ok && static_cast<uint64_t>(st.st_size) > kWavDataLimit + 44) {
            char wav[44];
            ok = ::read(in, wav, sizeof wav) == static_cast<ssize_t>(sizeof wav) &&
                 std::string_view(wav + 36, 4) == "data";
            std::string h = rf64_header(std::string_view(wav, sizeof wav),
                                        static_cast<uint64_t>(st.st_size) - 44);
            ok = ok && ::write(fd, h.data(), h.size()) == static_cast<ssize_t>(h.size());
        }
        ok = ok && copy_file(in, fd);
        if (!ok) errors->push_back(std::strerror(errno));
        if (in >= 0) ::close(in);
        return ok;
    }

private:
    bool open_out(tools::Errors* errors) {
        if (out_) return true;
        SF_INFO info{};
        info.samplerate = kLineOutHz;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // Close-on-exec: the players started while it is open must not hold it.
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            errors->push_back("the recording can't be made: " + std::string(std::strerror(errno)));
            return false;
        }
        out_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!out_)
            errors->push_back("the recording can't be made: " + std::string(sf_strerror(nullptr)));
        return out_ != nullptr;
    }
    fs::path path_;
    SNDFILE* out_ = nullptr;
};

}  // namespace

class Speaker::Impl {
public:
    Impl(const SpeakOptions& o, const Composer& composer, Store& store, const fs::path& self_dir)
        : o_(o), composer_(composer), store_(store), self_dir_(self_dir) {}

    /// Speaks (or prints the play-list of) one utterance; false once the run can't go on (a
    /// stop signal came, or standard output can't be written).
    bool say(const std::string& text) {
        Composed said = composer_.compose(text);
        for (const auto& e : said.errors) {
            note(e);
            status_ = kExitFailure;
        }
        std::string list = o_.dir + "\r\n";
        if (o_.playlist) {
            for (const auto& l : said.lines) append_line(list, l.line);
            // Output that can't be written ends the run: the rest would go nowhere.
            bool ok = std::fwrite(list.data(), 1, list.size(), stdout) == list.size() &&
                      std::fflush(stdout) == 0;
            if (!ok && !write_errno_) write_errno_ = errno ? errno : EIO;
            return ok;
        }
        if (said.lines.empty()) return true;
        if (!prepare()) return stop_signal() == 0;
        // The clips of every store the text needs, under the one directory of the list.
        std::vector<ClipLine> lines;
        for (const auto& l : said.lines) {
            tools::Errors errors;
            ClipLine line = l.line;
            line.name = links_->link(*l.store, line.name, &errors);
            if (line.name.empty()) {
                for (const auto& e : errors) note(e);
                status_ = kExitFailure;
                unrecorded(work_.path(), errno, false);
                return true;
            }
            lines.push_back(line);
        }
        if (changed_) {
            tools::Errors errors;
            auto changed = changed_->lines(lines, &errors);
            if (!changed) {
                for (const auto& e : errors) note(e);
                status_ = kExitFailure;
                unrecorded(work_.path(), errno, false);
                return true;
            }
            lines = std::move(*changed);
        }
        for (const auto& l : lines) append_line(list, l);
        if (pooled()) return queue(list);
        if (tools::Errors errors; !prepare_run(work_.path(), list, {}, &errors)) {
            int err = errno;
            for (const auto& e : errors) note(e);
            status_ = kExitFailure;
            unrecorded(work_.path() / kPlaylistName, err, false);
            return true;
        }
        return play();
    }

    /// Finishes the run: the recording goes where it was asked to. The exit status.
    int finish() {
        while (!pending_.empty() && !stop_signal()) {
            if (!pending_.front().done) wait_one();
            if (pending_.front().done) retire();
        }
        if (stop_signal()) return status_;
        if (write_errno_) {
            say_error(std::string("standard output: ") + std::strerror(write_errno_));
            status_ = kExitFailure;
        }
        if (o_.playlist || (o_.wav.empty() && !o_.to_stdout)) return status_;
        if (!prepare()) return status_;
        tools::Errors errors;
        if (o_.to_stdout) {
            if (!recording_->deliver(1, &errors)) {
                for (const auto& e : errors) say_error("standard output: " + e);
                status_ = kExitFailure;
            }
            return status_;
        }
        // A recording that lacks an utterance for a write that failed would stand for the
        // whole text: the old file stays.
        if (unrecorded_) {
            say_error(o_.wav + ": left as it was: the recording is not whole");
            status_ = kExitFailure;
            return status_;
        }
        OutFile out(o_.wav);
        if (!out.open(&errors) || !recording_->deliver(out.fd(), &errors) || !out.commit(&errors)) {
            int err = errno;
            std::string full = full_file_system(
                out.target().empty() ? fs::path(o_.wav).parent_path() : out.target().parent_path(),
                err);
            for (const auto& e : errors)
                say_error(o_.wav + ": " + e + (full.empty() ? "" : ": " + full));
            status_ = kExitFailure;
        }
        return status_;
    }

    int status() const { return status_; }
    void fail() { status_ = kExitFailure; }

    void note(const std::string& message) {
        if (pending_.empty())
            say_error(message);
        else
            pending_.back().after.push_back(message);
    }

    ~Impl() {
        // Only a stop signal leaves players running: they have it, and are waited for.
        while (std::any_of(pending_.begin(), pending_.end(), [](const Job& j) { return !j.done; }))
            wait_one();
        while (!pending_.empty() && pending_.front().ok) retire();
    }

private:
    // An utterance recorded while others are: its player runs in a directory of its own, and
    // what it says and records is taken in input order.
    struct Job {
        size_t slot = 0;
        std::vector<std::vector<std::string>> steps;  // the programs, one after the other
        size_t step = 0;
        pid_t pid = -1;
        int out = -1, err = -1;  // where its standard output and error are kept
        bool done = false, ok = false;
        std::string failure;             // how it failed
        std::string full;                // the file system found full when it failed
        std::vector<std::string> after;  // the messages of what follows it
    };

    bool pooled() {
        if (!recording()) return false;
        if (jobs_ == 0) {
            int n = o_.jobs;
            if (n == 0) {
                n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
                n = std::min(n, 8);
            }
            // The players of one run append to one trace: one at a time keeps it in order.
            if (std::getenv("CLIPVOICE_TRACE")) n = 1;
            jobs_ = n;
        }
        return jobs_ > 1;
    }

    fs::path slot_dir(size_t slot) const { return work_.path() / ("p" + std::to_string(slot)); }

    // Starts the utterance whose play-list is `list` once fewer than the pool's share of them
    // are pending; false once a stop signal came.
    bool queue(const std::string& list) {
        while (pending_.size() >= static_cast<size_t>(jobs_) && !stop_signal()) {
            if (!pending_.front().done) wait_one();
            while (!pending_.empty() && pending_.front().done) retire();
        }
        if (stop_signal()) return false;
        size_t slot = 0;
        while (std::any_of(pending_.begin(), pending_.end(),
                           [&](const Job& j) { return j.slot == slot; }))
            ++slot;
        fs::path dir = slot_dir(slot);
        std::error_code ec;
        // The players look for the fallback clip in their current directory.
        fs::path noyin = work_.path() / "NOYIN.YIN";
        if (tools::Errors errors;
            !prepare_run(dir, list, fs::exists(noyin, ec) ? noyin : fs::path(), &errors)) {
            int err = errno;
            for (const auto& e : errors) note(e);
            status_ = kExitFailure;
            unrecorded(dir / kPlaylistName, err, false);
            return true;
        }
        Job job;
        job.slot = slot;
        if (o_.player == "cardsay") {
            env_quiet_ = player_env(env_, {{"CLIPVOICE_AUDIO", "none"}});
            job.steps.push_back(argv("clipjoin", {}));
            job.steps.push_back(argv("cardsay", {"QDXTMP.VOC"}));
        } else {
            job.steps.push_back(argv(o_.player, o_.player == "lptsay"
                                                    ? std::vector<std::string>{"0"}
                                                    : std::vector<std::string>{}));
        }
        job_env_[slot] =
            player_env(env_, {{"CLIPVOICE_AUDIO", "wav:" + (dir / "part.wav").string()}});
        int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
        job.out = ::open((dir / "player.out").c_str(), flags, 0600);
        job.err = o_.to_stdout ? job.out : ::open((dir / "player.err").c_str(), flags, 0600);
        pending_.push_back(std::move(job));
        start_step(pending_.back());
        while (!pending_.empty() && pending_.front().done) retire();
        return stop_signal() == 0;
    }

    std::vector<std::string> argv(const std::string& name, std::vector<std::string> args) const {
        args.insert(args.begin(), (self_dir_ / name).string());
        return args;
    }

    void start_step(Job& job) {
        if (job.out < 0 || job.err < 0) {
            job.failure = "the player's output can't be kept: " + std::string(std::strerror(errno));
            job.done = true;
            return;
        }
        const auto& args = job.steps[job.step];
        bool quiet = o_.player == "cardsay" && job.step == 0;
        Ended e;
        job.pid = start_program(args, quiet ? env_quiet_ : job_env_[job.slot], slot_dir(job.slot),
                                -1, job.out, job.err, &e);
        if (job.pid < 0) ended(job, e);
    }

    // What follows a step of `job` that ended as `e`.
    void ended(Job& job, const Ended& e) {
        job.pid = -1;
        std::string name = fs::path(job.steps[job.step][0]).filename().string();
        if (stop_signal()) {
            job.done = true;
        } else if (!e.started || e.signal || e.status != 0) {
            job.failure = describe(e, e.started ? name : job.steps[job.step][0]);
            job.done = true;
        } else if (++job.step < job.steps.size()) {
            start_step(job);
        } else {
            job.ok = job.done = true;
        }
        // Looked at now: what the others write or free later is not what this one met.
        if (!job.failure.empty() && job.full.empty()) job.full = full_file_system(work_.path(), 0);
    }

    // Waits until one running player ends.
    void wait_one() {
        std::vector<pid_t> pids;
        for (const auto& j : pending_)
            if (j.pid > 0) pids.push_back(j.pid);
        if (pids.empty()) return;
        Ended e;
        pid_t pid = wait_program(pids, &e);
        for (auto& j : pending_)
            if (j.pid == pid) ended(j, e);
    }

    // Takes the first pending utterance, which is done: what its player said, its recording,
    // and the messages that follow it.
    void retire() {
        Job job = std::move(pending_.front());
        pending_.pop_front();
        auto pass_on = [](int from, int to) {
            if (from < 0 || ::lseek(from, 0, SEEK_SET) != 0) return;
            copy_file(from, to);
        };
        pass_on(job.out, o_.to_stdout ? 2 : 1);
        if (job.err != job.out) pass_on(job.err, 2);
        if (job.out >= 0) ::close(job.out);
        if (job.err >= 0 && job.err != job.out) ::close(job.err);
        fs::path part = slot_dir(job.slot) / "part.wav";
        if (!job.failure.empty()) {
            say_error(job.failure);
            status_ = kExitFailure;
            // A player that failed on a full file system could not write its recording.
            if (!job.full.empty()) unrecorded_ = true;
            if (!job.full.empty() && !full_said_) say_error(job.full);
            full_said_ = full_said_ || !job.full.empty();
        } else if (job.ok && !stop_signal()) {
            tools::Errors errors;
            if (!recording_->append(part, &errors)) {
                for (const auto& e : errors) say_error(e);
                status_ = kExitFailure;
                unrecorded(recording_->path(), errno, true);
            }
        }
        std::error_code ec;
        fs::remove(part, ec);
        for (const auto& m : job.after) say_error(m);
    }

    bool recording() const { return !o_.wav.empty() || o_.to_stdout; }

    // An utterance of a recording run is not in the recording (a write under `at` failed
    // with `err`): a full file system is said once, at once or after the utterances before.
    void unrecorded(const fs::path& at, int err, bool now) {
        if (!recording()) return;
        unrecorded_ = true;
        std::string full = full_file_system(at, err);
        if (full.empty() || full_said_) return;
        full_said_ = true;
        if (now)
            say_error(full);
        else
            note(full);
    }

    // The working directory, the fallback clip in it, and the players' environment: made at
    // the first utterance that is spoken.
    bool prepare() {
        if (!work_.path().empty()) return true;
        if (failed_to_prepare_) return false;
        tools::Errors errors;
        if (!work_.create(&errors)) {
            for (const auto& e : errors) say_error("no temporary directory: " + e);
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
        // Changed clips are copies of the linked ones, in a folder of their own.
        if (!o_.change.identity())
            changed_.emplace(work_.path(), work_.path() / "changed", o_.change);
        set(std::string("CLIPVOICE_DRIVE_") + kStoreDrive,
            (changed_ ? changed_->dir() : work_.path()).string());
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
        if (e.started && !e.signal && e.status == 0) return true;
        say_error(describe(e, e.started ? name : args[0]));
        status_ = kExitFailure;
        if (recording() && !full_file_system(work_.path(), 0).empty())
            unrecorded(work_.path(), 0, true);
        return false;
    }

    bool play() {
        if (o_.player == "cardsay") {
            if (!start("clipjoin", {}, player_env(env_, {{"CLIPVOICE_AUDIO", "none"}})))
                return stop_signal() == 0;
            if (!start("cardsay", {"QDXTMP.VOC"}, env_)) return stop_signal() == 0;
        } else if (!start(o_.player,
                          o_.player == "lptsay" ? std::vector<std::string>{"0"}
                                                : std::vector<std::string>{},
                          env_)) {
            return stop_signal() == 0;
        }
        if (recording()) {
            tools::Errors errors;
            fs::path part = work_.path() / "part.wav";
            if (!recording_->append(part, &errors)) {
                for (const auto& e : errors) say_error(e);
                status_ = kExitFailure;
                unrecorded(recording_->path(), errno, true);
            }
            std::error_code ec;
            fs::remove(part, ec);
        }
        return true;
    }

    const SpeakOptions& o_;
    const Composer& composer_;
    Store& store_;
    fs::path self_dir_;
    WorkDir work_;
    bool failed_to_prepare_ = false;
    std::optional<Recording> recording_;
    std::optional<ClipLinks> links_;
    std::optional<ChangedClips> changed_;
    std::vector<std::string> env_;
    int jobs_ = 0;  // player runs at once: 0 until known
    std::deque<Job> pending_;
    std::vector<std::string> job_env_[kMaxJobs];
    std::vector<std::string> env_quiet_;
    int status_ = kExitSuccess;
    int write_errno_ = 0;      // why standard output could not be written
    bool unrecorded_ = false;  // an utterance is not in the recording
    bool full_said_ = false;   // a full file system was named
};

Speaker::Speaker(const SpeakOptions& o, const Composer& composer, Store& store,
                 const fs::path& self_dir)
    : impl_(std::make_unique<Impl>(o, composer, store, self_dir)) {}
Speaker::~Speaker() = default;
bool Speaker::say(const std::string& text) {
    return impl_->say(text);
}
int Speaker::finish() {
    return impl_->finish();
}
int Speaker::status() const {
    return impl_->status();
}
void Speaker::fail() {
    impl_->fail();
}
void Speaker::note(const std::string& message) {
    impl_->note(message);
}

}  // namespace clipsay
