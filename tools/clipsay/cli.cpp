/*
 * Runs the clipsay command: parses the options, opens a decoder and the languages, then feeds the
 * text to a Speaker. Words on the command line are decoded and spoken in one go; otherwise
 * standard input is decoded block by block and cut into lines, each spoken once it is complete.
 * Errors in the text or the lexicons are said and passed on through Speaker::fail while speaking
 * continues, whereas usage errors end the run before a Speaker exists. A stop signal ends the
 * reading, and the process dies of it only after the Speaker's scope has closed.
 */
#include "cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "compose.h"
#include "decode.h"
#include "languages.h"
#include "playlist.h"
#include "process.h"
#include "speaker.h"
#include "store.h"

namespace clipsay {
namespace fs = std::filesystem;
namespace {

// The ranges and defaults here are plain text, while parse checks against kMaxJobs, kMinSpeed and
// the like; a changed constant has to be changed here by hand as well.
const char kUsage[] =
    "usage: clipsay [OPTIONS] [--] [WORDS...]\n"
    "Speaks the words (with none, each line of standard input as it arrives) with the clips\n"
    "of a clip store, through one of the clipvoice players.\n"
    "\n"
    "  -p, --player NAME  lptsay (default), spksay or cardsay (clipjoin, then cardsay)\n"
    "  -w, --wav FILE     record into the WAV file FILE instead of playing (virtual clock)\n"
    "      --stdout       write the WAV recording to standard output\n"
    "  -j, --jobs N       player runs at once when recording: 1 to 32 (default: as many as\n"
    "                     there are cores, up to 8); the recording is the same\n"
    "      --playlist     print the play-list (DOS form) and run nothing\n"
    "      --dir DOSPATH  the play-list's directory line for --playlist (default D:)\n"
    "      --store DIR    the clip store of the -l language (of English without -l; default\n"
    "                     $CLIPVOICE_STORE, else stores/en, else the demo store; Chinese:\n"
    "                     stores/cmn, yue)\n"
    "  -l, --language L   cmn (Mandarin), yue (Cantonese) or en: Han text in that language,\n"
    "                     or with en all text English (default: Han text Mandarin)\n"
    "      --encoding E   the text's encoding: UTF-8 (default), GB2312, GBK, GB18030, Big5,\n"
    "                     any that iconv knows\n"
    "      --rate F       speak F times as fast, the pitch kept: 0.25 to 4 (default 1)\n"
    "      --pitch F      raise the pitch F times, the length kept: 0.5 to 2 (default 1)\n"
    "      --volume F     F times as loud: 0 (silent) to 2, clipped at full scale (default 1)\n"
    "      --speechd R,P,V  speech-dispatcher's rate, pitch and volume, each -100 to 100\n"
    "                     (rate 0.5x to 3x, pitch an octave down to up, volume silent to 2x)\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n";

// Adds to SpeakOptions what run itself needs to open the decoder and the languages.
struct Options : SpeakOptions {
    std::string store;
    std::string language;
    std::string encoding = "UTF-8";
};

// Flushes standard output; false, with the reason said, when what was written to it did not
// all get there.
bool stdout_written() {
    // The ferror test catches a write that failed earlier, which this flush need not report again.
    // In that case errno may be 0, and EIO is named instead.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    say_error(std::string("standard output: ") + std::strerror(errno ? errno : EIO));
    return false;
}

// Returns the exit status, so that a caller can say the error and leave in one statement.
int usage_error(const std::string& message) {
    say_error(message);
    std::fputs("Try 'clipsay --help'.\n", stderr);
    return kExitUsage;
}

// Parses the command line; the exit status when the run ends here.
std::optional<int> parse(const std::vector<std::string>& args, Options* o) {
    // Shared with the value lambda, which moves it on when a value is the next argument. After the
    // loop it marks the first word to speak.
    size_t i = 0;
    // An option with a value, as "--name VALUE" or "--name=VALUE"; its name matched whole.
    auto is = [](const std::string& arg, const char* name) {
        // Only names starting with two dashes take the form with '=': --player=spksay matches,
        // -p=spksay doesn't and ends as an unknown option.
        return arg == name || (name[1] == '-' && arg.rfind(std::string(name) + "=", 0) == 0);
    };
    auto value = [&](const std::string& arg, const std::string& name,
                     std::string* out) -> std::optional<int> {
        // An argument longer than the option's name can only be the form with '=', so the value
        // starts one past the name. It may be empty, as in --wav=, which callers have to check
        // where it matters.
        if (arg.size() > name.size()) {
            *out = arg.substr(name.size() + 1);
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like, so a value may begin with a dash, as
        // in --speechd -10,0,0.
        if (i + 1 >= args.size()) return usage_error("option " + name + " needs a value");
        *out = args[++i];
        return std::nullopt;
    };
    bool have_dir = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<int> bad;
        if (a == "--") {
            // The break skips the loop's own step, so the -- has to be passed here or it would be
            // spoken.
            ++i;
            break;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            // Help that did not get out whole, for instance onto a full disk, makes the run a
            // failure.
            return stdout_written() ? kExitSuccess : kExitFailure;
        } else if (a == "-V" || a == "--version") {
            std::printf("clipsay %s\n", CLIPSAY_VERSION);
            return stdout_written() ? kExitSuccess : kExitFailure;
        } else if (a == "-p" || is(a, "--player")) {
            bad = value(a, a == "-p" ? "-p" : "--player", &o->player);
        } else if (a == "-w" || is(a, "--wav")) {
            bad = value(a, a == "-w" ? "-w" : "--wav", &o->wav);
            if (!bad && o->wav.empty()) return usage_error("-w needs a file name");
        } else if (a == "-j" || is(a, "--jobs")) {
            std::string v;
            bad = value(a, a == "-j" ? "-j" : "--jobs", &v);
            if (bad) return bad;
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // The end pointer catches trailing text such as 4x. A number too big for long comes
            // back from strtol as its largest or smallest value, so the range check turns it down
            // too.
            if (v.empty() || *end != '\0' || n < 1 || n > kMaxJobs)
                return usage_error("--jobs \"" + v + "\" is not a number from 1 to " +
                                   std::to_string(kMaxJobs));
            o->jobs = static_cast<int>(n);
        } else if (a == "--stdout") {
            o->to_stdout = true;
        } else if (a == "--playlist") {
            o->playlist = true;
        } else if (is(a, "--dir")) {
            bad = value(a, "--dir", &o->dir);
            // Kept apart from the value, because --dir without --playlist is an error and
            // --playlist may still follow.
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
        } else if (is(a, "--rate") || is(a, "--pitch") || is(a, "--volume")) {
            // Cuts off a value given with '=', so that both forms pick the same range below;
            // without '=' the whole argument is the name.
            std::string name = a.substr(0, a.find('=')), v;
            bad = value(a, name, &v);
            if (bad) return bad;
            struct Range {
                double* to;
                double low, high;
            } r = name == "--rate"    ? Range{&o->change.speed, kMinSpeed, kMaxSpeed}
                  : name == "--pitch" ? Range{&o->change.pitch, kMinPitch, kMaxPitch}
                                      : Range{&o->change.volume, 0.0, kMaxVolume};
            char* end = nullptr;
            double f = std::strtod(v.c_str(), &end);
            // An empty value would read as 0, which --volume allows, hence the separate test.
            // Written as a negated "in range", the check also refuses the "nan" that strtod
            // accepts, since comparisons with it are false.
            if (v.empty() || *end != '\0' || !(f >= r.low && f <= r.high)) {
                char range[64];
                std::snprintf(range, sizeof range, "%g to %g", r.low, r.high);
                return usage_error(name + " \"" + v + "\" is not a number from " + range);
            }
            *r.to = f;
        } else if (is(a, "--speechd")) {
            std::string v;
            bad = value(a, "--speechd", &v);
            if (bad) return bad;
            int rate = 0, pitch = 0, volume = 0;
            char tail = 0;
            // The %c matches only if something follows the third number, so 10,0,0 gives 3
            // conversions and passes, while 10,0,0x gives 4 and is refused.
            if (std::sscanf(v.c_str(), "%d,%d,%d%c", &rate, &pitch, &volume, &tail) != 3)
                return usage_error("--speechd \"" + v + "\" is not RATE,PITCH,VOLUME");
            // Replaces speed, pitch and volume together. A --rate before this option is lost,
            // while one after it changes the speed alone.
            o->change = speechd_change(rate, pitch, volume);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            // The first word ends the options, so in "hello -w x" the -w is spoken too. A lone
            // dash also counts as a word.
            break;
        }
        if (bad) return bad;
    }
    o->words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    // Checks that involve the final values or several options wait until the line is read, so the
    // order of options doesn't matter.
    if (o->player != "lptsay" && o->player != "spksay" && o->player != "cardsay")
        return usage_error("unknown player \"" + o->player + "\" (lptsay, spksay or cardsay)");
    if (!o->wav.empty() && o->to_stdout) return usage_error("-w and --stdout exclude each other");
    if (o->playlist && (!o->wav.empty() || o->to_stdout))
        return usage_error("--playlist runs nothing: it takes no -w or --stdout");
    if (have_dir && !o->playlist) return usage_error("--dir goes with --playlist");
    if (!have_dir) o->dir = std::string(1, kStoreDrive) + ":";
    // The default directory line goes through the same check as one given with --dir.
    if (std::string why = directory_line_error(o->dir); !why.empty())
        return usage_error("--dir \"" + o->dir + "\" " + why);
    return std::nullopt;
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& self) {
    // A closed standard descriptor would be taken by the next file opened (the recording),
    // and messages, or a player's output, would land in it.
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means the descriptor is closed. Going upward matters: open returns the lowest
        // free number, and those below fd are open by now, so /dev/null has to land on fd itself.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return kExitFailure;
    }
    Options o;
    if (auto done = parse(args, &o)) return *done;
    fs::path self_dir = fs::path(self).parent_path();

    // An empty variable counts as unset and gives way to the default store.
    std::string english = getenv_or("CLIPVOICE_STORE", "");
    if (english.empty()) english = Languages::default_english(data_dir(self_dir)).string();
    tools::Errors errors;
    std::unique_ptr<Decoder> decoder = Decoder::open(o.encoding, &errors);
    // Relies on Decoder::open leaving at least one error when it returns null; front() on an empty
    // list is undefined.
    if (!decoder) return usage_error(errors.front());
    tools::Errors lexicon_errors;
    std::unique_ptr<Languages> languages =
        Languages::open(o.language, o.store, english, data_dir(self_dir), &errors, &lexicon_errors);
    // Without languages the run ends with the errors that say why. The lexicon errors are kept in
    // a list of their own because they don't stop it.
    if (!languages) {
        for (const auto& e : errors) say_error(e);
        return kExitUsage;
    }
    for (const auto& e : lexicon_errors) say_error(e);

    // Has to come before the Speaker is made, so that a signal during its lifetime can be seen
    // through stop_signal and the scope left in order.
    catch_stop_signals();
    // Declared outside the block because it is still needed after the Speaker is destroyed.
    int sig = 0;
    {
        Speaker speaker(o, languages->composer(), languages->primary(), self_dir);
        if (!lexicon_errors.empty()) speaker.fail();
        tools::Errors decode_errors;
        std::vector<size_t> where;
        // Each error of the decoding is said after the lines before it and before its own.
        auto decoded = [&](std::string_view bytes, bool last, std::string* text) {
            // Both lists are refilled on each call, with where[k] the offset in the decoded text
            // at which error k belongs.
            decode_errors.clear();
            where.clear();
            *text = decoder->feed(bytes, last, &decode_errors, &where);
        };
        if (!o.words.empty()) {
            std::string joined, text;
            for (const auto& w : o.words) joined += (joined.empty() ? "" : " ") + w;
            // The joined words are the whole input, so the decoder is told at once that nothing
            // follows.
            decoded(joined, true, &text);
            for (const auto& e : decode_errors) speaker.note(e);
            if (!decode_errors.empty()) speaker.fail();
            speaker.say(text);
        } else {
            // Decoded as it comes, then cut into lines (in UTF-16 a line end is no byte
            // 0x0A), each spoken as soon as it is whole.
            LineCutter cutter;
            // The cutter outlives each block read, as a line may start in one block and end in a
            // later one; this list holds only the lines completed by the latest feed.
            std::vector<std::string> lines;
            std::string text;
            bool more = true, at_start = true;
            auto cut = [&](std::string_view part) {
                // The count runs over the whole input, so a change across feed means that this
                // part had a word dropped.
                size_t dropped = cutter.dropped_words();
                lines.clear();
                cutter.feed(part, &lines);
                if (cutter.dropped_words() != dropped) {
                    speaker.note("standard input: a word longer than " +
                                 std::to_string(kMaxLineBytes) + " bytes is skipped");
                    speaker.fail();
                }
                // When say returns false, more stays false and stops the remaining lines, the
                // errors after them and the reading loop.
                for (size_t k = 0; more && k < lines.size(); ++k) more = speaker.say(lines[k]);
            };
            auto take = [&]() {
                std::string_view t(text);
                // A byte order mark opens the text: it says how, not what.
                if (at_start && !t.empty()) {
                    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
                    at_start = false;
                }
                // Offset of the first byte to speak: 3 after a byte order mark, otherwise 0.
                size_t from = text.size() - t.size();
                for (size_t k = 0; more && k < decode_errors.size(); ++k) {
                    // An error may lie before the text left to speak, for instance at 0 with the
                    // mark's 3 bytes skipped. Raising it to from gives an empty part; without
                    // that, at - from would wrap around to a huge length.
                    size_t at = std::max(where[k], from);
                    cut(std::string_view(text).substr(from, at - from));
                    from = at;
                    speaker.note(decode_errors[k]);
                    speaker.fail();
                }
                if (more) cut(std::string_view(text).substr(from));
            };
            char buf[1 << 16];
            while (more && !stop_signal()) {
                // Leaving here skips the end-of-input steps below, so a line still unfinished
                // isn't spoken.
                if (!wait_readable(0)) break;
                ssize_t n = ::read(0, buf, sizeof buf);
                // A signal broke into the read; going round again lets the loop condition see
                // whether it was a stop signal.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n < 0) {
                        speaker.note(std::string("standard input: ") + std::strerror(errno));
                        speaker.fail();
                    }
                    // The end of input and a read error finish alike: the decoder gives out what
                    // it still holds, and a last line without a line end is then spoken from the
                    // cutter.
                    decoded({}, true, &text);
                    take();
                    if (more && !cutter.rest().empty()) speaker.say(cutter.rest());
                    break;
                }
                decoded(std::string_view(buf, static_cast<size_t>(n)), false, &text);
                take();
            }
        }
        sig = stop_signal();
        if (!sig) {
            int status = speaker.finish();
            // A signal may arrive while finish is working, so it is looked for again and takes
            // precedence over the status.
            sig = stop_signal();
            if (!sig) return status;
        }
    }
    // The working directory is gone; now die of the signal, as the caller expects.
    die_of(sig);
}

}  // namespace clipsay
