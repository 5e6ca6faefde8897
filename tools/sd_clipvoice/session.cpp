/*
 * Carries out the server's commands and turns each message into timed events. speak() cuts a
 * message into parts (text, marks, sounds); pump() composes the text into clip lines, has the
 * renderer turn them into PCM a piece at a time, and moves the resulting packets and marks through
 * pending_ into out_ in their order. rendered() feeds PCM back in and calls pump() again. Output
 * is limited twice: rendering runs only a little ahead, and packets leave by the clock and as the
 * server reads. The caller writes what output() shows and reports it to written().
 */
#include "session.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "clipsay/store.h"
#include "frontend/utf8.h"

namespace sdmod {
namespace fs = std::filesystem;
using clipsay::ClipLine;

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// The first `limit` bytes of `text` or less, cut after a sentence's end, else a blank, else
// a character: a piece the front ends read as they would read it in the whole.
size_t chunk_end(std::string_view text, size_t limit) {
    // Takes "Hello. World" with a limit of 10 as 6 bytes, "Hello.", and "Hello World!" as "Hello
    // ". Commas count as stops too.
    if (text.size() <= limit) return text.size();
    size_t blank = 0, stop = 0, at = 0;
    while (at < limit) {
        size_t from = at;
        char32_t c = clipsay::utf8_next(text, &at);
        // This character crosses the limit, so the cut falls before it. If it is the first one it
        // is taken all the same: a cut of zero bytes would leave pump() going round with the same
        // text.
        if (at > limit) return from == 0 ? at : (stop ? stop : blank ? blank : from);
        if (c == '\n' || c == '.' || c == '!' || c == '?' || c == ';' || c == 0x3002 ||
            c == 0xFF01 || c == 0xFF1F || c == 0xFF1B || c == 0xFF0C || c == 0x3001 || c == ',')
            stop = at;
        else if (c == ' ' || c == '\t')
            blank = at;
    }
    return stop ? stop : blank ? blank : at;
}

// A sound icon's samples at the line-out rate; empty when it can't be read.
std::vector<int16_t> read_icon(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return {};
    // An empty result is no failure for add_icon, which says the icon's name instead.
    std::vector<int16_t> all;
    // Icons are short; a long file is not one.
    if (info.channels >= 1 && info.samplerate > 0 && info.frames < 10 * info.samplerate) {
        std::vector<int16_t> frames(static_cast<size_t>(info.frames * info.channels));
        sf_count_t n = sf_readf_short(f, frames.data(), info.frames);
        std::vector<double> mono(static_cast<size_t>(n));
        // Channels are averaged into one, since the packets are mono.
        for (sf_count_t i = 0; i < n; ++i) {
            double sum = 0;
            for (int ch = 0; ch < info.channels; ++ch)
                sum += frames[static_cast<size_t>(i * info.channels + ch)];
            mono[static_cast<size_t>(i)] = sum / info.channels;
        }
        // Source frames per output sample: a file at half the line-out rate has a step of 0.5,
        // which puts a midpoint between each two frames.
        double step = static_cast<double>(info.samplerate) / kLineOutHz;
        // Stops short of the last frame because the interpolation reads mono[i + 1]. A file of one
        // frame therefore gives no samples.
        for (double t = 0; n > 0 && t < static_cast<double>(n - 1); t += step) {
            size_t i = static_cast<size_t>(t);
            double f2 = t - static_cast<double>(i);
            all.push_back(static_cast<int16_t>(std::lround(mono[i] * (1 - f2) + mono[i + 1] * f2)));
        }
    }
    sf_close(f);
    return all;
}

// The clip samples a play-list line is heard for.
uint32_t line_samples(const ClipLine& l) {
    // A line from 0 is counted from kFirstBound instead: one that ends 100 samples after it counts
    // 100. The min keeps the unsigned difference at zero when the line ends before that bound.
    return l.to - (l.from == 0 ? std::min(l.to, clipsay::kFirstBound) : l.from);
}

// An icon's name as the folder holds it: a name, never a path.
bool icon_name_ok(const std::string& name) {
    // There is no slash among the allowed characters and no leading dot, so the name can't lead
    // out of the icon folder.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

}  // namespace

std::vector<Voice> find_voices(const fs::path& data, tools::Errors* errors) {
    std::vector<Voice> voices;
    std::error_code ec;
    fs::path english = clipsay::Languages::default_english(data);
    // English is tried whether or not its folder is there, and comes first; the others need a YIN
    // folder in their store. So when English opens, it is voice 0, the one voice_for falls back
    // on.
    std::vector<std::string> names{"en"};
    for (const char* l : clipsay::kLanguages)
        if (std::string(l) != "en" && fs::is_directory(data / "stores" / l / "YIN", ec))
            names.push_back(l);
    for (const auto& n : names) {
        tools::Errors voice_errors, lexicon_errors;
        // The English voice reads Han text in Mandarin: text is never silent for its script.
        auto langs = clipsay::Languages::open(n == "en" ? "" : n, "", english, data, &voice_errors,
                                              &lexicon_errors);
        // A Mandarin store that won't open (its own voice says why) leaves English English.
        if (!langs && n == "en") {
            // The errors of the first attempt are dropped, so that only those of the second are
            // reported if it fails too.
            voice_errors.clear();
            langs =
                clipsay::Languages::open("en", "", english, data, &voice_errors, &lexicon_errors);
        }
        if (!langs) {
            // A voice that won't open costs only itself; its errors are kept for the caller and
            // the remaining voices are still tried.
            errors->insert(errors->end(), voice_errors.begin(), voice_errors.end());
            continue;
        }
        Voice v;
        v.name = n == "en" ? "clipvoice" : n;
        // `name` is what the server selects a voice by, `language` the code listed for it. The
        // rest of this code tells the English voice from the Mandarin-reading ones by the name
        // "clipvoice".
        v.language = n == "en" ? "en" : n == "cmn" ? "zh" : n;
        v.languages = std::move(langs);
        voices.push_back(std::move(v));
    }
    return voices;
}

Session::Session(std::vector<Voice> voices, tools::Errors errors, Renderer& renderer,
                 SessionOptions options)
    : voices_(std::move(voices)),
      errors_(std::move(errors)),
      renderer_(renderer),
      options_(std::move(options)) {}

void Session::log(int level, const std::string& message) const {
    // Higher levels are more detailed; a message passes when its level is at most log_level_,
    // which LOGLEVEL can change.
    if (level <= log_level_ && options_.log) options_.log(level, message);
}

// The unwritten rest of the first chunk only, as a view into out_: it must be used before anything
// changes the queue. Call written() with the number of bytes that went out, then ask again.
std::string_view Session::output() const {
    if (out_.empty()) return {};
    return std::string_view(out_.front().bytes).substr(written_);
}

// written_ is the offset into the first chunk, and a count may run over several. With chunks of 10
// and 5 bytes and 8 written, 4 more make 12: the first chunk goes and the offset becomes 2.
void Session::written(size_t n) {
    written_ += n;
    while (!out_.empty() && written_ >= out_.front().bytes.size()) {
        written_ -= out_.front().bytes.size();
        out_.pop_front();
    }
}

std::string Session::take_output() {
    std::string all;
    while (!out_.empty()) {
        all += output();
        written(output().size());
    }
    return all;
}

size_t Session::out_audio() const {
    size_t n = 0;
    // Only the message's sound packets count, known by how they begin. One partly written is still
    // in out_ and counts as well; pump() and next_due() hold back at two.
    for (const auto& o : out_) n += o.message && !o.end && o.bytes.rfind("705-", 0) == 0;
    return n;
}

size_t Session::held_bytes() const {
    size_t n = raw_.size() + lines_.size() * sizeof(ClipLine);
    for (const auto& l : lines_) n += l.name.size();
    for (const auto& i : pending_) n += i.bytes.size();
    for (const auto& o : out_) n += o.bytes.size();
    return n;
}

// Clears the replies too and, unlike abandon() alone, a chunk that is half written, so the offset
// has to go back to zero.
void Session::hang_up() {
    abandon(false);
    out_.clear();
    written_ = 0;
}

void Session::initialize() {
    // Set even if what follows fails; in that case quit_ is set as well and the reason goes out
    // with the 399 reply.
    initialized_ = true;
    tools::Errors errors;
    if (voices_.empty() || !work_.create(&errors)) {
        std::string why =
            voices_.empty() ? "no clip store" : "no temporary directory: " + errors.front();
        for (const auto& e : errors_) why += "; " + e;
        reply("399-" + why + "\n399 ERR CANT INIT MODULE\n");
        quit_ = true;
        return;
    }
    // The lexicons and the clips' indexes are read now: a language's first message is as
    // quick to sound as the next.
    for (auto& v : voices_) {
        // The links folder is named after the voice, so voices with clips of the same name don't
        // meet in one folder.
        v.links_dir = work_.path() / ("links-" + v.name);
        v.links.emplace(v.links_dir / "YIN");
        // A Han character and a Latin letter together make the composer touch both scripts; the
        // results are thrown away.
        v.languages->composer().compose("\xE4\xB8\xAD a");  // 中 a
        v.languages->composer().spell("a", false);
    }
    std::string names;
    for (const auto& v : voices_) names += " " + v.name;
    reply("299-clipvoice: voices" + names + "\n299 OK LOADED SUCCESSFULLY\n");
}

void Session::command(const CommandReader::Event& e, TimePoint now) {
    const std::string& name = e.command.name;
    // Until INIT has come, no other command is carried out.
    if (!initialized_) {
        if (name == "INIT")
            initialize();
        else
            reply("300 ERR UNKNOWN COMMAND\n");
        return;
    }
    // The answer that lets the server send the body. The command itself is carried out at its
    // second event, with the body complete.
    if (e.started) {
        if (name == "SET")
            reply("203 OK RECEIVING SETTINGS\n");
        else if (name == "AUDIO")
            reply("207 OK RECEIVING AUDIO SETTINGS\n");
        else if (name == "LOGLEVEL")
            reply("207 OK RECEIVING LOGLEVEL SETTINGS\n");
        else
            reply("202 OK RECEIVING MESSAGE\n");
        return;
    }
    const auto& body = e.command.body;
    if (name == "SPEAK" || name == "CHAR" || name == "KEY" || name == "SOUND_ICON") {
        speak(name, body);
    } else if (name == "SET") {
        // Merged into what earlier SETs gave, so a SET may name just what changes. Everything
        // derived is then worked out afresh from the whole map.
        for (auto& [k, v] : settings(body)) settings_[k] = v;
        apply_settings();
        reply("203 OK SETTINGS RECEIVED\n");
    } else if (name == "AUDIO") {
        auto s = settings(body);
        // Without the key the lookup gives an empty string, which isn't "server", so the player
        // then speaks live.
        live_ = options_.player_audio || s["audio_output_method"] != "server";
        reply("203 OK AUDIO INITIALIZED\n");
    } else if (name == "LOGLEVEL") {
        auto s = settings(body);
        if (s.count("log_level")) log_level_ = std::atoi(s["log_level"].c_str());
        reply("203 OK LOGLEVEL SET\n");
    } else if (name == "LIST VOICES") {
        std::string r;
        for (const auto& v : voices_) {
            r += "200-" + v.name + "\t" + v.language + "\tnone\n";
            for (const char* t : kVoiceTypes)
                r += "200-" + v.name + "-" + t + "\t" + v.language + "\t" + t + "\n";
        }
        reply(r + "200 OK VOICE LIST SENT\n");
    } else if (name == "STOP") {
        // Answered by 703 STOP from abandon(), and only if a message was under way or its end was
        // still unsent.
        abandon(true);
    } else if (name == "PAUSE") {
        // Only a request: pump() acts on it at the next mark. A message that has no mark left ends
        // normally, and the request is forgotten with it.
        if (speaking_) pause_ = true;
    } else if (name == "QUIT") {
        // A message begun ends before the module does.
        abandon(true);
        reply("210 OK QUIT\n");
        quit_ = true;
    } else if (name.rfind("DEBUG", 0) == 0) {
        reply("200 OK DEBUGGING ON\n");
    } else {
        reply("300 ERR UNKNOWN COMMAND\n");
    }
    // Whatever the command queued starts to move now; with no message speaking this only looks at
    // the render hold.
    pump(now);
}

size_t Session::voice_for(const std::string& lang_in) const {
    std::string lang = lower(lang_in);
    // Locale names and language tags then compare alike: "zh_HK" becomes "zh-hk".
    std::replace(lang.begin(), lang.end(), '_', '-');
    auto named = [&](const std::string& n) -> std::optional<size_t> {
        for (size_t i = 0; i < voices_.size(); ++i)
            if (voices_[i].name == n) return i;
        return std::nullopt;
    };
    auto starts = [&](const char* p) {
        std::string_view l(lang);
        size_t n = std::strlen(p);
        // The prefix must end at a dash or at the end of the tag, so "zh" matches "zh-tw" but not
        // "zho".
        return l.substr(0, n) == p && (l.size() == n || l[n] == '-');
    };
    // Cantonese tags are tried before the general "zh" that would also match some of them. Without
    // a yue voice "zh-hk" goes on to cmn, and without that to the English voice.
    if (starts("yue") || starts("zh-hk") || starts("zh-mo") || starts("zh-yue"))
        if (auto v = named("yue")) return *v;
    if (starts("zh") || starts("cmn"))
        if (auto v = named("cmn")) return *v;
    if (auto v = named("clipvoice")) return *v;
    return 0;
}

void Session::apply_settings() {
    auto get = [&](const char* k) -> std::string {
        auto it = settings_.find(k);
        // The server's "NULL" counts as unset; both give an empty string, which atoi reads as 0.
        return it == settings_.end() || it->second == "NULL" ? "" : it->second;
    };
    std::optional<size_t> chosen;
    std::optional<VoiceType> type = voice_type(get("voice"));
    // A synthesis voice outranks the language setting. "cmn-female1" selects the voice cmn and its
    // own type replaces the one from "voice"; a bare "cmn" keeps that type. A name that matches
    // none leaves the choice to the language.
    std::string want = lower(get("synthesis_voice"));
    for (size_t i = 0; !chosen && !want.empty() && i < voices_.size(); ++i) {
        std::string n = lower(voices_[i].name);
        if (want == n) chosen = i;
        for (const char* t : kVoiceTypes)
            if (want == n + "-" + t) chosen = i, type = voice_type(t);
    }
    voice_ = chosen ? *chosen : voice_for(get("language"));
    VoiceType vt = type.value_or(VoiceType{});
    change_ =
        clipsay::speechd_change(std::atoi(get("rate").c_str()), std::atoi(get("pitch").c_str()),
                                std::atoi(get("volume").c_str()));
    // The type's factor comes on top of the server's pitch, so female1 multiplies it by 1.5. The
    // product can leave the allowed range, hence the clamp here and for the speed.
    change_.pitch = std::clamp(change_.pitch * vt.pitch, clipsay::kMinPitch, clipsay::kMaxPitch);
    change_.speed = std::clamp(change_.speed * vt.speed, clipsay::kMinSpeed, clipsay::kMaxSpeed);
    punctuation_ = punctuation_mode(get("punctuation_mode"));
    capitals_ = capitals_mode(get("cap_let_recogn"));
    spelling_ = lower(get("spelling_mode")) == "on";
}

std::vector<ClipLine> Session::compose(const std::string& text, size_t voice, bool spell) {
    Voice& v = voices_[voice];
    if (!v.links) {
        v.links_dir = work_.path() / ("links-" + v.name);
        v.links.emplace(v.links_dir / "YIN");
    }
    const clipsay::Composer& c = v.languages->composer();
    clipsay::Composed said = spell ? c.spell(text, v.name != "clipvoice") : c.compose(text);
    for (const auto& e : said.errors) log(3, e);
    std::vector<ClipLine> lines;
    for (const auto& l : said.lines) {
        tools::Errors errors;
        ClipLine line = l.line;
        // The renderer finds clips by their names in the links folder, so the composer's name is
        // replaced by that of the link. A clip that can't be linked is logged and left out, and
        // the rest is still spoken.
        line.name = v.links->link(*l.store, line.name, &errors);
        if (line.name.empty()) {
            for (const auto& e : errors) log(2, e);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

void Session::add_text(const std::string& text, size_t voice, bool spell) {
    // Joins text to the part before it when voice and manner are the same, so that words added one
    // at a time are composed together. Marks and sounds stay between parts and keep them apart.
    if (!parts_.empty() && parts_.back().kind == Part::kText && parts_.back().voice == voice &&
        parts_.back().spell == spell)
        parts_.back().text += text;
    else
        parts_.push_back({Part::kText, text, voice, {}, spell});
}

// What a key or a character is said as: its words read, a lone Latin letter spelt.
void Session::add_said(const std::string& said, size_t voice) {
    size_t at = 0;
    while (at < said.size()) {
        // The min turns "not found" into the end of the string, so the last word needs no blank
        // after it.
        size_t end = std::min(said.find(' ', at), said.size());
        std::string word = said.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        bool letter = word.size() == 1 && std::isalpha(static_cast<unsigned char>(word[0]));
        // "control a" gives the part "control " to be read and the part "a" to be spelt. The blank
        // keeps words apart once add_text joins them.
        add_text(letter ? word : word + " ", voice, letter);
    }
}

// A character as CHAR says it: a letter by name, a symbol by its name, a Han character as
// its syllable and then a word that tells it from its homophones (中，中国的中).
void Session::add_char(const std::string& ch, size_t voice) {
    bool mandarin = voices_[voice].name != "clipvoice";
    bool icon = false;
    std::string said = char_text(ch, mandarin, capitals_, &icon);
    // The icon becomes a part ahead of the character and so sounds before it.
    if (icon) add_icon("capital", voice);
    size_t at = 0;
    char32_t c = ch.empty() ? 0 : clipsay::utf8_next(ch, &at);
    const clipsay::WordList* words = voices_[voice].languages->han_words();
    if (at == ch.size() && clipsay::is_han(c) && words) {
        // The word follows after a full-width comma, which sets it off from the syllable. When
        // none is found the character is said alone.
        std::string word = clipsay::describe_han(*words, c);
        add_text(ch + (word.empty() ? "" : "\xEF\xBC\x8C" + word), voice);
    } else {
        add_said(said, voice);
    }
}

void Session::add_icon(const std::string& name, size_t voice) {
    std::vector<int16_t> s;
    if (icon_name_ok(name) && !options_.icons.empty()) {
        std::error_code ec;
        fs::path file = options_.icons / name;
        // The name as given is tried first, then with ".wav" added.
        if (!fs::is_regular_file(file, ec)) file += ".wav";
        if (fs::is_regular_file(file, ec)) s = read_icon(file);
    }
    if (!s.empty()) {
        parts_.push_back({Part::kSound, {}, voice, std::move(s), false});
        return;
    }
    // No sound for it: its name is said.
    std::string said;
    // So a capital in icon mode is announced by the word "capital" when there is no such icon.
    for (char c : name) said += c == '-' || c == '_' ? ' ' : c;
    add_text(said, voice);
}

void Session::speak(const std::string& kind, const std::vector<std::string>& body) {
    // A new message replaces the one still speaking, and its 703 must be queued before this one's
    // first reply.
    if (speaking_) abandon(true);
    reply("200 OK SPEAKING\n");
    std::string text;
    for (const auto& l : body) text += (text.empty() ? "" : "\n") + l;
    bool mandarin = voices_[voice_].name != "clipvoice";
    if (kind == "SPEAK") {
        for (auto& p : parse_ssml(text)) {
            size_t v = p.lang.empty() ? voice_ : voice_for(p.lang);
            bool m = voices_[v].name != "clipvoice";
            if (spelling_) {
                // Spelling treats each character as CHAR would and passes over blanks. Punctuation
                // mode doesn't matter here, since symbols are named anyway.
                for (size_t at = 0; at < p.text.size();) {
                    size_t from = at;
                    char32_t c = clipsay::utf8_next(p.text, &at);
                    if (c != ' ' && c != '\n' && c != '\t')
                        add_char(p.text.substr(from, at - from), v);
                }
            } else {
                add_text(with_names(p.text, punctuation_, capitals_, m), v);
            }
            // Placed behind the text it follows, so pump() reports it only after that text's sound
            // has gone out.
            if (p.mark) parts_.push_back({Part::kMark, *p.mark, v, {}, false});
        }
    } else if (kind == "SOUND_ICON") {
        add_icon(trim(text), voice_);
    } else if (kind == "KEY") {
        add_said(key_text(trim(text), mandarin), voice_);
    } else {
        // CHAR is not trimmed as KEY and SOUND_ICON are, because a blank can be the very character
        // asked for.
        add_char(text, voice_);
    }
    reply("701 BEGIN\n");
    speaking_ = true;
    // Until start_piece() raises serial_, the two are equal and piece_ready() knows the message
    // has yet to start its first piece.
    message_serial_ = serial_;
}

void Session::abandon(bool report) {
    std::deque<Out> keep;
    bool ended = false;  // its end was queued: it is dropped with the rest
    for (size_t i = 0; i < out_.size(); ++i) {
        // Replies to commands stay, and so does a first chunk already partly written: dropping its
        // rest would leave the server with a broken packet and a wrong offset here.
        if (!out_[i].message || (i == 0 && written_ > 0))
            keep.push_back(std::move(out_[i]));
        else
            ended = ended || out_[i].end;
    }
    out_ = std::move(keep);
    if (out_.empty()) written_ = 0;
    // speaking_ is already false once the end is queued, so `ended` covers an end event dropped
    // unsent; the server still needs one closing event. An end already partly written was kept,
    // and no STOP follows it.
    if (report && (speaking_ || ended)) reply("703 STOP\n");
    forget_message();
}

// Clears the state of the message but not out_, so events already queued, its end among them,
// still reach the server.
void Session::forget_message() {
    if (rendering_) renderer_.cancel();
    rendering_ = false;
    held_ = false;
    parts_.clear();
    lines_.clear();
    lines_samples_ = 0;
    raw_.clear();
    pending_.clear();
    queued_seconds_ = 0;
    speaking_ = false;
    pause_ = false;
    end_queued_ = false;
    message_frames_ = 0;
    begin_.reset();
    sent_seconds_ = 0;
}

std::optional<TimePoint> Session::next_due() const {
    // No time is given where waiting wouldn't help: nothing is timed in live mode, marks and the
    // end need no clock, and with two packets unread the server must read first.
    if (live_ || pending_.empty() || pending_.front().kind != Item::kAudio || !begin_ ||
        out_audio() >= 2)
        return std::nullopt;
    // A packet is due kLeadSeconds before the sound already sent runs out: after 3 seconds sent,
    // at begin + 3 - kLeadSeconds. Early in a message that lies before `begin_`, so packets go at
    // once.
    return *begin_ + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(sent_seconds_ - kLeadSeconds));
}

// The first packet of a message is short, so that its sound starts as soon as the server
// has it; later ones are long, one wake-up and one write for each.
size_t Session::packet_frames() const {
    return message_frames_ == 0 ? kFirstPacketFrames : kPacketFrames;
}

void Session::queue_packet(std::string bytes, size_t frames) {
    double seconds = static_cast<double>(frames) / kLineOutHz;
    pending_.push_back({Item::kAudio, std::move(bytes), seconds});
    queued_seconds_ += seconds;
    // Counted when queued, not when sent; from here on packet_frames() gives the long size.
    message_frames_ += frames;
}

void Session::queue_samples(const int16_t* s, size_t frames) {
    for (size_t at = 0; at < frames;) {
        size_t n = std::min(packet_frames(), frames - at);
        queue_packet(audio_packet(s + at, n, kLineOutHz), n);
        at += n;
    }
}

// Queues whole packets and returns the bytes used; the caller keeps the rest. With `all` the
// remainder goes too as a short packet, except for a single odd byte. The size is asked for again
// each time because it changes after the first packet.
size_t Session::queue_pcm(std::string_view le16, bool all) {
    size_t at = 0;
    while (le16.size() - at >= 2 * packet_frames() || (all && le16.size() - at >= 2)) {
        std::string_view bytes = le16.substr(at, 2 * packet_frames());
        queue_packet(audio_packet(bytes, kLineOutHz), bytes.size() / 2);
        at += bytes.size() & ~size_t{1};
    }
    return at;
}

// Whether the composed lines make a piece: a whole one, else all there is before a mark, a
// sound or another voice. A message's first piece never waits for more text to be composed.
bool Session::piece_ready() const {
    if (lines_.empty()) return false;
    if (live_ || serial_ == message_serial_ || lines_samples_ >= kPieceSamples || parts_.empty())
        return true;
    const Part& next = parts_.front();
    return next.kind != Part::kText || next.voice != lines_voice_;
}

// Starts a render of the next piece of the composed lines, cut between words (lines that
// join stay together).
bool Session::start_piece() {
    uint32_t limit = live_ ? 30 * 11025 : kPieceSamples;
    std::vector<ClipLine> piece;
    uint32_t samples = 0;
    while (!lines_.empty()) {
        ClipLine l = std::move(lines_.front());
        lines_.pop_front();
        uint32_t n = line_samples(l);
        // An unfinished line is never split, so a piece may run over the limit. The count of what
        // remains in lines_ is kept in step here.
        samples += n;
        lines_samples_ -= n;
        piece.push_back(std::move(l));
        const ClipLine& last = piece.back();
        // Two lines join when the second goes on in the same clip where the first stopped, say to
        // 900 and from 900. They are kept in one piece even past the limit, since a cut there
        // would fall inside continuous sound.
        bool joined =
            !lines_.empty() && lines_.front().name == last.name && lines_.front().from == last.to;
        if (!joined && samples >= limit) break;
    }
    Voice& v = voices_[lines_voice_];
    fs::path drive = v.links_dir;
    if (!change_.identity()) {
        fs::path dir = work_.path() / "fx" / (v.name + "-" + change_.key());
        // One altered set of clips is kept at a time. When voice or change differs, the old folder
        // goes first, while changed_ still knows its path. pump() gets here only with no render
        // running, so none is reading from it.
        if (!changed_ || changed_->dir() != dir) {
            std::error_code ec;
            if (changed_) fs::remove_all(changed_->dir(), ec);
            changed_.emplace(v.links_dir, dir, change_);
        }
        tools::Errors errors;
        if (auto l = changed_->lines(piece, &errors)) {
            piece = std::move(*l);
            drive = changed_->dir();
        } else {
            // If the change fails, the piece is spoken with the unaltered clips instead of being
            // lost.
            for (const auto& e : errors) log(2, e);
        }
    }
    if (piece.empty()) return false;
    // serial_ gives each render a path of its own under the work folder.
    RenderJob job{work_.path() / ("r" + std::to_string(++serial_)), std::move(piece), drive,
                  v.languages->primary().fallback(), live_};
    tools::Errors errors;
    if (!renderer_.start(job, &errors)) {
        for (const auto& e : errors) log(1, e);
        // The lines are used up by now, so pump() goes on with the next ones and does not try
        // these again.
        return false;
    }
    rendering_ = true;
    held_ = false;
    return true;
}

// A render runs on ahead of what is heard by a few seconds at most: held there, and let go
// once little waits. Reading late, the server holds it back too.
void Session::hold_render() {
    if (!rendering_ || live_) return;
    // Two thresholds, so that the render isn't stopped and started at every packet: it is held at
    // kRenderAheadSeconds and let go only when less than kResumeSeconds waits.
    bool hold = queued_seconds_ >= (held_ ? kResumeSeconds : kRenderAheadSeconds);
    if (hold == held_) return;
    held_ = hold;
    renderer_.hold(hold);
}

void Session::rendered(std::string_view pcm, bool ended, TimePoint now) {
    // Sound that still arrives after a cancel belongs to no message and is dropped.
    if (!rendering_) return;
    // A packet begun in raw_ is filled up first; the whole ones after it are queued from
    // where they came, and only what falls short of a packet is copied.
    if (!raw_.empty()) {
        // With W bytes to a packet and W - 100 in raw_, 300 new bytes give 100 to fill it up; that
        // packet is queued, and the other 200 are handled below.
        size_t want = 2 * packet_frames();
        size_t take = std::min(want > raw_.size() ? want - raw_.size() : 0, pcm.size());
        raw_.append(pcm.substr(0, take));
        pcm.remove_prefix(take);
        // The short remainder may be flushed only if pcm is used up, otherwise a short packet
        // would go out in the middle of the sound.
        raw_.erase(0, queue_pcm(raw_, ended && pcm.empty()));
    }
    if (raw_.empty())
        raw_.append(pcm.substr(queue_pcm(pcm, ended)));
    else
        raw_.append(pcm);
    if (ended) {
        // At most an odd byte is left here, and it mustn't shift the samples of the next piece.
        raw_.clear();
        rendering_ = false;
    }
    pump(now);
}

// The one place where a message moves on, called after each command and each batch of sound. The
// first inner loop turns parts into pending items until a render runs or enough is queued; the
// second hands those items out until one has to wait. It may be called at any time, and does
// nothing more than it can do now.
void Session::pump(TimePoint now) {
    // Until nothing moves: audio handed on makes room for more to be rendered.
    for (bool moved = true; speaking_ && moved;) {
        moved = false;
        while (!rendering_ && queued_seconds_ < kRenderAheadSeconds) {
            if (piece_ready()) {
                // A started render delivers through rendered(), so nothing after this piece may be
                // queued until it has ended; that keeps marks and sounds in their place.
                if (start_piece()) break;
                continue;
            }
            if (parts_.empty()) break;
            Part& p = parts_.front();
            if (p.kind == Part::kMark) {
                // Waits its turn behind the sound already queued, which puts the report where the
                // mark stood in the text.
                pending_.push_back({Item::kMark, std::move(p.text)});
                parts_.pop_front();
            } else if (p.kind == Part::kSound) {
                queue_samples(p.samples.data(), p.samples.size());
                parts_.pop_front();
            } else {
                // Long text is composed a chunk at a time, so the first sound needn't wait for the
                // whole message.
                size_t end = chunk_end(p.text, kChunkBytes);
                std::string chunk = p.text.substr(0, end);
                p.text.erase(0, end);
                // lines_ holds lines of one voice only: piece_ready() has earlier ones rendered
                // before a part with another voice is reached.
                lines_voice_ = p.voice;
                // Copied now, because `p` refers to the part that pop_front may remove.
                bool spell = p.spell;
                if (p.text.empty()) parts_.pop_front();
                for (auto& l : compose(chunk, lines_voice_, spell)) {
                    lines_samples_ += line_samples(l);
                    lines_.push_back(std::move(l));
                }
            }
        }
        // With nothing left to compose or render, the end is queued once; the flag stops later
        // calls from adding another while sound still waits.
        if (!rendering_ && parts_.empty() && lines_.empty() && !end_queued_) {
            pending_.push_back({Item::kEnd, {}});
            end_queued_ = true;
        }
        while (!pending_.empty()) {
            Item& it = pending_.front();
            if (it.kind == Item::kAudio) {
                if (!live_) {
                    // The clock starts when the first packet is ready to go, not at the command,
                    // so the time taken to compose doesn't count.
                    if (!begin_) begin_ = now;
                    // The server reads late: no more is queued for it until it has read.
                    if (out_audio() >= 2) break;
                    if (auto due = next_due(); due && now < *due) break;
                    event(std::move(it.bytes));
                    // The total that next_due() reckons from; it grows only for packets really
                    // handed on.
                    sent_seconds_ += it.seconds;
                }
                queued_seconds_ -= it.seconds;
                moved = true;
            } else if (it.kind == Item::kMark) {
                event(mark_event(it.bytes));
                // A pause takes effect after the mark was reported, so the server knows the place.
                // What follows the mark is dropped.
                if (pause_) {
                    event("704 PAUSE\n", true);
                    // Clears pending_ and with it the item `it` refers to, so the function must
                    // return without reaching pop_front.
                    forget_message();
                    return;
                }
            } else {
                event("702 END\n", true);
                forget_message();
                return;
            }
            pending_.pop_front();
        }
        // Another round pays only if sound was handed on, no render is running and something is
        // left to render.
        moved = moved && !rendering_ && (!lines_.empty() || !parts_.empty());
    }
    // Comes last, when queued_seconds_ reflects all that was queued and sent above.
    hold_render();
}

}  // namespace sdmod
