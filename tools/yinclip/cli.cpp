/*
 * Turns a command line into calls on the clip functions and their results into text and an exit
 * status. run answers help and version requests itself, then picks a subcommand function by the
 * first argument. Each of these splits its arguments with parse, checks options and operand
 * counts, and does its file work last. A wrong command line leaves through usage with the
 * bad-usage status, while a file that fails is named by report and gives the failure status. Text
 * goes to the streams the caller passes in, so no function here writes to the standard streams by
 * itself.
 */
#include "cli.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "clip.h"
#include "convert.h"
#include "plot.h"
#include "store.h"

#ifndef YINCLIP_VERSION
// Stands in when the build defines no version, so that --version still prints a line.
#define YINCLIP_VERSION "unknown"
#endif

namespace yinclip {
namespace fs = std::filesystem;
namespace {

// Printed after each usage error and again at the head of the help text, so a new option has to be
// added here as well as in kHelp.
constexpr const char* kUsage =
    "usage: yinclip encode IN... -o DIR [--rate HZ]\n"
    "       yinclip store RECORDINGS -o STORE [--rate HZ] [--level DBFS [--neutral C]]\n"
    "       yinclip decode CLIP.YIN OUT.wav\n"
    "       yinclip info [--plot OUT.svg|OUT.png [--labels PLAYLIST]] CLIP...\n"
    "       yinclip --help | --version\n";

// The limits quoted here (11050 Hz, -40 to 0 dBFS, one character for --neutral) are plain text:
// the checks in parse_rate and store don't read them, so both have to change together.
constexpr const char* kHelp =
    "yinclip makes and inspects the YIN clips that lptsay, spksay and clipjoin play.\n"
    "\n"
    "  encode IN... -o DIR [--rate HZ]\n"
    "      Turns each audio file libsndfile reads (WAV, FLAC, Ogg, AIFF, ...) into the clip\n"
    "      DIR/f<name>.YIN, <name> being the input's base name without its extension, so\n"
    "      that a play-list line \"<name> 0 0\" finds it: DIR should be the YIN directory\n"
    "      of the clip store. Channels are mixed to mono, sound faster than HZ (default\n"
    "      11025, at most 11050) is resampled to HZ, and samples are quantised to 8 bits.\n"
    "      A name must be 1 to 79 characters without blanks, dots or path separators.\n"
    "      Several inputs show a progress line when standard error is a terminal.\n"
    "  store RECORDINGS -o STORE [--rate HZ] [--level DBFS [--neutral C]]\n"
    "      Makes a clip store of the recordings in the directory RECORDINGS, one a syllable\n"
    "      or word (ma1.wav, ...): each becomes STORE/YIN/f<name>.YIN as encode makes it,\n"
    "      NOYIN.<ext> the fallback clip STORE/NOYIN.YIN. YIN/fpause.YIN is 500 ms of\n"
    "      silence unless a recording \"pause\" is given. STORE/index.txt then lists every\n"
    "      clip of STORE/YIN: \"name samples first last\", its length and its loud span\n"
    "      (0-based, inclusive: the samples above a quiet level, 5 ms kept each side),\n"
    "      \"level\" its active speech level in dBFS. --level makes every clip's active\n"
    "      level DBFS (-40 to 0), never so loud that a peak clips; with --neutral, the\n"
    "      clips whose name ends in C (a neutral tone's digit) 1.5 dB below it; a burst\n"
    "      at the start followed by 30 ms or more of near-silence keeps 10 ms of it.\n"
    "  decode CLIP.YIN OUT.wav\n"
    "      Writes the clip's sound in playing order as an 8-bit mono WAV file at the rate\n"
    "      the players use: a header rate above 11050 plays at 11050.\n"
    "  info [--plot OUT.svg|OUT.png [--labels PLAYLIST]] CLIP...\n"
    "      Prints each clip's header fields, the players' probe verdict (0 plays; 1 can't\n"
    "      be opened, not a .YIN name, or header marks wrong; 2 nBlockAlign not 1 or the\n"
    "      rate out of range) and its length in seconds. --plot draws the waveform of a\n"
    "      single clip as SVG or PNG, chosen by the file's extension. --labels names, in\n"
    "      an SVG drawing of a recording, each syllable or word under its stretch: PLAYLIST\n"
    "      is the play-list it was spoken from (clipsay --playlist), its lines' lengths\n"
    "      laid over the recording's, the pauses left unnamed.\n"
    "\n"
    "Exit status: 0 success, 1 a file failed or a clip's verdict is not 0, 2 bad usage.\n";

// Returns the status so that a caller can print and leave in one statement, return usage(...).
int usage(std::ostream& err, const std::string& error) {
    err << "yinclip: " << error << "\n" << kUsage;
    return kExitUsage;
}

// Only prints: the caller still has to set or return the failure status.
void report(std::ostream& err, const Status& s) {
    err << "yinclip: " << s.file << ": " << s.reason << "\n";
}

/// Splits arguments into operands and the values of the options in `takes_value`.
struct Parsed {
    // In the order given, which is the order encode and info work through them.
    std::vector<std::string> operands;
    // Keyed by the name parse's table gives, not by the spelling typed: -o and --output both end
    // up under "dir".
    std::map<std::string, std::string> options;
    std::string error;  ///< a usage error: the first met
};

// Starts at index `from`, past the command's name. `takes_value` maps each accepted spelling to
// its key in Parsed::options, and every option takes a value: there are no bare flags. For example
// "encode a.wav -o out --rate=8000" gives the operand a.wav and the options dir = out, rate =
// 8000. Options and operands may be mixed in any order. Stops at the first error, so callers must
// look at `error` before using the rest.
Parsed parse(const std::vector<std::string>& args, size_t from,
             const std::map<std::string, std::string>& takes_value) {
    Parsed p;
    bool only_operands = false;
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as operands, not as options.
        if (only_operands || a == "-" || a.empty() || a[0] != '-') {
            p.operands.push_back(a);
            continue;
        }
        // Only the first "--" is swallowed. After it everything is an operand, even another "--",
        // which is how a file name starting with a dash is given.
        if (a == "--") {
            only_operands = true;
            continue;
        }
        std::string name = a, value;
        // Kept apart from `value` because "--rate=" gives a value that is empty: it must not take
        // the next argument in its place.
        bool has_value = false;
        // Only long options split at "=", and at the first one, so the value may hold more of
        // them. A short option keeps the sign: "-o=x" has the value "=x".
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        } else if (a.rfind("--", 0) != 0 && a.size() > 2) {
            name = a.substr(0, 2);  // -oDIR
            value = a.substr(2);
            has_value = true;
        }
        auto it = takes_value.find(name);
        if (it == takes_value.end()) {
            p.error = "unknown option " + a;
            return p;
        }
        if (!has_value) {
            // Takes the next argument whatever it looks like: in "-o --rate" the value of -o is
            // "--rate".
            if (++i == args.size()) {
                p.error = "option " + name + " needs a value";
                return p;
            }
            value = args[i];
        }
        // A repeated option overwrites the earlier one, so the last value wins.
        p.options[it->second] = value;
    }
    return p;
}

// The whole string has to be the number: "8000Hz" stops at the H and is refused, as are "", "
// 8000" and "+8000", which from_chars doesn't accept. A number too large for int32_t comes back in
// `ec`, and 0 or -5 fails the range test.
std::optional<int32_t> parse_rate(const std::string& s) {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > kMaxClipRate)
        return std::nullopt;
    return v;
}

// Bad usage or a missing output directory ends the run before an input is touched. After that each
// input stands alone: a failure is reported and remembered in the status, and the loop goes on to
// the next.
int encode(const std::vector<std::string>& args, std::ostream& err, bool progress) {
    Parsed p = parse(args, 1, {{"-o", "dir"}, {"--output", "dir"}, {"--rate", "rate"}});
    if (!p.error.empty()) return usage(err, p.error);
    if (p.operands.empty()) return usage(err, "encode: no input files");
    if (!p.options.count("dir")) return usage(err, "encode: no output directory (-o DIR)");
    int32_t rate = kDefaultRate;
    if (p.options.count("rate")) {
        auto r = parse_rate(p.options["rate"]);
        if (!r) return usage(err, "--rate must be a whole number from 1 to 11050");
        rate = *r;
    }
    fs::path dir = p.options["dir"];
    std::error_code ec;
    // The error_code form doesn't throw: a path that can't be examined is simply not a directory.
    // The directory isn't created here.
    if (!fs::is_directory(dir, ec)) {
        report(err, {dir.string(), "not a directory"});
        return kExitFailure;
    }

    int status = kExitSuccess;
    std::map<std::string, std::string> made_from;  // clip name -> input
    const size_t n = p.operands.size();
    const bool show = progress && n > 1;
    for (size_t i = 0; i < n; ++i) {
        const std::string& input = p.operands[i];
        std::string name = clip_name_of(input);
        // The return goes back to the line's start and the escape sequence clears to its end, so a
        // short name leaves nothing of a longer one before it. The flush is needed because no
        // newline follows.
        if (show)
            err << "\rencoding " << (i + 1) << "/" << n << " " << name << "\x1b[K" << std::flush;
        Status s;
        // An empty string means the name is acceptable. This comes before the name is entered in
        // the map, so a refused name never claims an entry.
        if (std::string error = clip_name_error(name); !error.empty()) {
            s = {input, error + " (\"" + name + "\")"};
        } else if (auto [it, fresh] = made_from.emplace(name, input); !fresh) {
            // Inputs from different folders can share a name: a/ma1.wav and b/ma1.flac both lead
            // to fma1.YIN. The second is refused, not written over the first.
            s = {input, "clip f" + name + ".YIN is already made from " + it->second};
        } else {
            s = encode_file(input, clip_path(dir, name), rate);
        }
        if (!s.ok()) {
            // Clears the progress text first, so that the error starts on an empty line.
            if (show) err << "\r\x1b[K";
            report(err, s);
            status = kExitFailure;
        }
    }
    if (show) err << "\r\x1b[K" << std::flush;
    return status;
}

// Checks the options and the recordings directory, then leaves the work to make_store, whose
// result only picks the exit status. `leveling` stays empty without --level.
int store(const std::vector<std::string>& args, std::ostream& err, bool progress) {
    Parsed p = parse(args, 1,
                     {{"-o", "dir"},
                      {"--output", "dir"},
                      {"--rate", "rate"},
                      {"--level", "level"},
                      {"--neutral", "neutral"}});
    if (!p.error.empty()) return usage(err, p.error);
    if (p.operands.size() != 1) return usage(err, "store takes one directory of recordings");
    if (!p.options.count("dir")) return usage(err, "store: no store directory (-o STORE)");
    int32_t rate = kDefaultRate;
    if (p.options.count("rate")) {
        auto r = parse_rate(p.options["rate"]);
        if (!r) return usage(err, "--rate must be a whole number from 1 to 11050");
        rate = *r;
    }
    std::optional<Leveling> leveling;
    if (p.options.count("level")) {
        const std::string& v = p.options["level"];
        double db = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), db);
        // Written as a negated range so that "nan", which from_chars reads as a number, is refused
        // too: each comparison with it is false.
        if (ec != std::errc() || end != v.data() + v.size() || !(db >= -40 && db <= 0))
            return usage(err, "--level must be a level in dBFS from -40 to 0");
        leveling = Leveling{db, 0};
    }
    // Has to follow the --level block, since it fills in a field of the Leveling made there.
    if (p.options.count("neutral")) {
        const std::string& v = p.options["neutral"];
        if (!leveling) return usage(err, "--neutral needs --level");
        // The cast is needed because isalnum is undefined for negative char values. A character of
        // several UTF-8 bytes already fails the size test.
        if (v.size() != 1 || !std::isalnum(static_cast<unsigned char>(v[0])))
            return usage(err, "--neutral takes one letter or digit");
        leveling->neutral = v[0];
    }
    std::error_code ec;
    if (!fs::is_directory(p.operands[0], ec)) {
        report(err, {p.operands[0], "not a directory"});
        return kExitFailure;
    }
    return make_store(p.operands[0], p.options["dir"], rate, err, progress, leveling)
               ? kExitSuccess
               : kExitFailure;
}

int decode(const std::vector<std::string>& args, std::ostream& err) {
    // With an empty table each dashed argument is an unknown option, so a clip named "-a.YIN"
    // needs "--" before it.
    Parsed p = parse(args, 1, {});
    if (!p.error.empty()) return usage(err, p.error);
    if (p.operands.size() != 2) return usage(err, "decode takes a clip and an output file");
    Status s = decode_file(p.operands[0], p.operands[1]);
    if (!s.ok()) {
        report(err, s);
        return kExitFailure;
    }
    return kExitSuccess;
}

// Prints the header fields and the duration only when a header was read, but the probe line
// always, so an unusable clip still shows why.
void print_info(std::ostream& out, const std::string& path, const ClipInfo& info) {
    out << "clip: " << path << "\n";
    if (info.has_header) {
        const auto& wf = info.form.pcm.wf;
        out << "rate: " << wf.nSamplesPerSec << "\n"
            << "channels: " << wf.nChannels << "\n"
            << "block align: " << wf.nBlockAlign << "\n"
            << "bits: " << info.form.pcm.wBitsPerSample << "\n"
            << "wavlen: " << info.form.wavlen << "\n";
        // The header's length is a claim: a cut-off file holds fewer bytes than it says.
        if (info.sample_bytes < info.form.wavlen)
            out << "note: the file holds only " << info.sample_bytes << " sample bytes\n";
    }
    out << "probe: " << info.err << " (" << info.reason << ")\n";
    if (info.has_header) {
        // Keeps a zero rate out of the division below. The duration comes from the header's
        // length, not from the bytes present: 22050 samples at 11025 give 2.000 s.
        if (info.freq == 0) {
            out << "duration: unknown (rate 0)\n";
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f",
                          static_cast<double>(info.form.wavlen) / info.freq);
            out << "duration: " << buf << " s\n";
        }
    }
}

// Draws one clip that info has already read and probed, and hands back the outcome for info to
// report. Labels reach only the SVG drawing.
Status plot(const std::string& clip, const std::string& bytes, const ClipInfo& info,
            const fs::path& out, const std::vector<Label>& labels) {
    if (!info.has_header) return {clip, "nothing to plot: " + info.reason};
    // Takes the bytes after the header, as many as the probe counted. The header check has to come
    // first, since substr throws when its start lies past the end.
    auto sound = decode_samples(
        std::string_view(bytes).substr(kHeaderBytes, static_cast<size_t>(info.sample_bytes)));
    std::string ext = out.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Anything but .png is drawn as SVG, which is enough because info lets only the two extensions
    // through.
    std::string picture =
        ext == ".png" ? waveform_png(sound) : waveform_svg(sound, info.freq, labels);
    return write_whole_file(out, picture);
}

// Options and the play-list are checked before a clip is read, so an error in them leaves `out`
// without partial results. Then each clip is printed in turn, and one bad clip sets the status
// without stopping the rest.
int info(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Parsed p = parse(args, 1, {{"--plot", "plot"}, {"--labels", "labels"}});
    if (!p.error.empty()) return usage(err, p.error);
    if (p.operands.empty()) return usage(err, "info: no clips");
    std::string picture = p.options.count("plot") ? p.options["plot"] : "";
    // The count catches "--plot=", whose value is empty: it goes on to fail the extension test.
    // Past this block a non-empty `picture` therefore means that a drawing was asked for.
    if (!picture.empty() || p.options.count("plot")) {
        std::string ext = fs::path(picture).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".svg" && ext != ".png")
            return usage(err, "--plot takes a file ending in .svg or .png");
        // There is one output file, so several clips would overwrite each other's drawing.
        if (p.operands.size() != 1) return usage(err, "--plot draws a single clip");
        if (p.options.count("labels") && ext != ".svg")
            return usage(err, "--labels are drawn in an SVG drawing");
    } else if (p.options.count("labels")) {
        return usage(err, "--labels needs --plot");
    }
    std::vector<Label> labels;
    if (p.options.count("labels")) {
        std::string list;
        Status s;
        if (!read_whole_file(p.options["labels"], list, s)) {
            report(err, s);
            return kExitFailure;
        }
        tools::Errors errors;
        labels = playlist_labels(list, &errors);
        // Reports every error found in the play-list, not just the first, before giving up.
        if (!errors.empty()) {
            for (const auto& e : errors) report(err, {p.options["labels"], e});
            return kExitFailure;
        }
    }

    int status = kExitSuccess;
    for (size_t i = 0; i < p.operands.size(); ++i) {
        const std::string& clip = p.operands[i];
        if (i > 0) out << "\n";
        std::string bytes;
        Status s;
        ClipInfo ci;
        if (read_whole_file(clip, bytes, s)) {
            ci = probe_clip(fs::path(clip).filename().string(), bytes);
        } else {
            // An unreadable file is still listed, with the read error as the reason on its probe
            // line.
            ci.reason = s.reason;
        }
        print_info(out, clip, ci);
        if (ci.err != CLIP_OK) status = kExitFailure;
        if (!picture.empty()) {
            // Tried whatever the verdict: a clip the players refuse is still drawn if its header
            // could be read. Otherwise plot returns the reason, reported here after the clip's own
            // text.
            if (Status ps = plot(clip, bytes, ci, picture, labels); !ps.ok()) {
                report(err, ps);
                status = kExitFailure;
            }
        }
    }
    return status;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    if (args.empty()) return usage(err, "no command");
    // Help and version are looked for before the command is, so "encode --help" works without the
    // operands encode needs. The first of them met wins, even where it stands as an option's
    // value, and "--" ends the search.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            out << kUsage << "\n" << kHelp;
            return kExitSuccess;
        }
        if (a == "--version") {
            out << "yinclip " << YINCLIP_VERSION << "\n";
            return kExitSuccess;
        }
    }
    const std::string& command = args[0];
    if (command == "encode") return encode(args, err, progress);
    if (command == "store") return store(args, err, progress);
    if (command == "decode") return decode(args, err);
    if (command == "info") return info(args, out, err);
    return usage(err, "unknown command " + command);
}

}  // namespace yinclip
