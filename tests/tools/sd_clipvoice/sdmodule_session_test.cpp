// The module's session on a clock of the test's own, its renders done by the test: each
// command in every state and the events that come out, the audio's pace, a reader that
// reads late, and a long message held in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "protocol.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdmod::TimePoint;

/// Renders nothing: what it was asked for is kept, the test hands the audio.
class FakeRenderer : public sdmod::Renderer {
public:
    bool start(const sdmod::RenderJob& job, tools::Errors*) override {
        jobs.push_back(job);
        running = true;
        return true;
    }
    void cancel() override {
        ++cancels;
        running = false;
        held = false;
    }
    void hold(bool h) override {
        EXPECT_TRUE(running) << "only a render in progress is held";
        EXPECT_NE(h, held) << "held or let go twice";
        held = h;
        ++holds;
    }
    std::vector<sdmod::RenderJob> jobs;
    int cancels = 0;
    int holds = 0;
    bool running = false;
    bool held = false;
};

/// A session, its renderer and its clock.
class Fixture {
public:
    Fixture() {
        std::vector<std::string> problems;
        auto voices =
            sdmod::find_voices(fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice", &problems);
        session_.emplace(std::move(voices), problems, renderer, sdmod::SessionOptions{});
        send("INIT\n");
        send("AUDIO\naudio_output_method=server\n.\n");
        take();
    }
    /// Bytes from the server.
    void send(const std::string& bytes) {
        reader_.feed(bytes);
        while (auto e = reader_.next()) session_->command(*e, now);
    }
    /// The render asked for last ends after `seconds` of sound.
    void render(double seconds) {
        ASSERT_TRUE(renderer.running);
        renderer.running = false;
        renderer.held = false;
        std::string pcm(static_cast<size_t>(seconds * sdmod::kLineOutHz) * 2, '\1');
        delivered.push_back(pcm.size() / 2.0 / sdmod::kLineOutHz);
        session_->rendered(pcm, true, now);
    }
    /// The render asked for last hands `seconds` of sound and goes on.
    void deliver(double seconds) {
        ASSERT_TRUE(renderer.running);
        ASSERT_FALSE(renderer.held) << "a held render hands nothing";
        std::string pcm(static_cast<size_t>(seconds * sdmod::kLineOutHz) * 2, '\1');
        delivered.push_back(pcm.size() / 2.0 / sdmod::kLineOutHz);
        session_->rendered(pcm, false, now);
    }
    /// Time passes: what is due comes out.
    void advance(std::chrono::milliseconds d) {
        for (auto end = now + d; now < end;) {
            now += 10ms;
            session_->pump(now);
        }
    }
    /// What the server read since the last look: the lines, each audio packet as "AUDIO".
    std::vector<std::string> take() {
        std::string out = session_->take_output();
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < out.size()) {
            size_t nl = out.find('\n', at);
            std::string line = out.substr(at, nl - at);
            at = nl == std::string::npos ? out.size() : nl + 1;
            if (line == "705 AUDIO") lines.push_back("AUDIO");
            if (line.rfind("705-num_samples=", 0) == 0)
                handed_frames += std::stoul(line.substr(16));
            if (line.rfind("705", 0) != 0) lines.push_back(line);
        }
        all_.insert(all_.end(), lines.begin(), lines.end());
        return lines;
    }
    /// Every line so far has come out of every 701 BEGIN exactly one of 702, 703, 704, in
    /// order: none before its begin, none twice.
    void expect_each_begin_ends_once() {
        take();
        int open = 0;
        for (const auto& l : all_) {
            if (l == "701 BEGIN") {
                EXPECT_EQ(open, 0) << "a message began before the last ended";
                ++open;
            } else if (l == "702 END" || l == "703 STOP" || l == "704 PAUSE") {
                EXPECT_EQ(open, 1) << l << " ends no message";
                open = 0;
            }
        }
        EXPECT_EQ(open, 0) << "a message began and never ended";
    }
    sdmod::Session& session() { return *session_; }

    FakeRenderer renderer;
    TimePoint now{};
    std::vector<double> delivered;  // seconds of sound handed, render by render
    size_t handed_frames = 0;       // of sound the server has read
    double handed() const { return static_cast<double>(handed_frames) / sdmod::kLineOutHz; }

private:
    sdmod::CommandReader reader_;
    std::optional<sdmod::Session> session_;
    std::vector<std::string> all_;
};

int count(const std::vector<std::string>& lines, const std::string& l) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), l));
}

TEST(SdSession, AudioIsHandedAsItIsHeardLessTheLead) {
    Fixture f;
    f.send("SPEAK\nthe quick brown fox\n.\n");
    EXPECT_EQ(f.take(), (std::vector<std::string>{"202 OK RECEIVING MESSAGE", "200 OK SPEAKING",
                                                  "701 BEGIN"}));
    ASSERT_EQ(f.renderer.jobs.size(), 1u);
    // The first render is short: its first audio comes soon
    f.render(0.25);
    auto first = f.take();
    // a quarter second at once, then what is due as the clock goes, never more than the lead
    // ahead of it
    EXPECT_EQ(count(first, "AUDIO"), 2);  // at most two packets wait unread
    const double packet = static_cast<double>(sdmod::kPacketFrames) / sdmod::kLineOutHz;
    for (int step = 0; step < 100 && f.session().speaking(); ++step) {
        f.advance(100ms);
        f.take();
        if (f.renderer.running) f.render(1.0);
        double heard = std::chrono::duration<double>(f.now.time_since_epoch()).count();
        EXPECT_LE(f.handed(), heard + sdmod::kLeadSeconds + packet + 0.1) << step;
        EXPECT_GE(f.handed(), heard - 0.2) << step;
    }
    // Every render's audio came, then the end
    EXPECT_EQ(f.handed_frames, 11025 + 44100 * (f.renderer.jobs.size() - 1));
    f.expect_each_begin_ends_once();
}

TEST(SdSession, NothingComesAfterAStopHoweverLongTheClockRuns) {
    Fixture f;
    f.send("SPEAK\nthe quick brown fox jumps over the lazy dog\n.\n");
    f.deliver(0.2);
    f.advance(100ms);
    f.send("STOP\n");
    auto after = f.take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "703 STOP");
    EXPECT_EQ(f.renderer.cancels, 1);
    f.advance(10s);
    EXPECT_EQ(f.take(), std::vector<std::string>{});
    // A second stop says nothing: nothing is speaking
    f.send("STOP\n");
    EXPECT_EQ(f.take(), std::vector<std::string>{});
    f.expect_each_begin_ends_once();
}

// A state a message can be in when a command comes.
enum class State { kIdle, kRendering, kHeld, kSending, kPauseAsked, kEndedUnread };

void reach(Fixture& f, State s) {
    if (s == State::kIdle) return;
    if (s == State::kHeld) {
        // Rendered on a few seconds ahead of what the server has: held there
        f.send(
            "SPEAK\n<speak>the quick brown fox jumps over the lazy dog and the quick brown fox "
            "jumps over the lazy dog<mark name=\"m\"/> brown fox</speak>\n.\n");
        f.deliver(sdmod::kRenderAheadSeconds + 1.0);
        f.take();
        ASSERT_TRUE(f.renderer.held);
        return;
    }
    f.send("SPEAK\n<speak>the quick<mark name=\"m\"/> brown fox</speak>\n.\n");
    f.take();
    if (s == State::kRendering) return;
    if (s == State::kPauseAsked) {
        f.send("PAUSE\n");
        return;
    }
    // A second of audio before the mark: its packets go out with the clock.
    if (s == State::kSending) {
        f.render(1.0);
        f.advance(200ms);
        f.take();
        return;
    }
    // Spoken to its end, but the server has not read the last events yet.
    for (int i = 0; i < 200 && f.session().speaking(); ++i) {
        if (f.renderer.running && !f.renderer.held) f.render(1.0);
        f.take();
        f.advance(100ms);
    }
    ASSERT_FALSE(f.session().speaking());
}

TEST(SdSession, EveryCommandInEveryStateEndsEachBegunMessageOnce) {
    struct Case {
        State state;
        const char* command;
        std::vector<std::string> events;  // the ends and begins that come out from then on
    } cases[] = {
        {State::kIdle, "STOP\n", {}},
        {State::kIdle, "PAUSE\n", {}},
        {State::kIdle, "SPEAK\nfox\n.\n", {"701 BEGIN", "702 END"}},
        {State::kRendering, "STOP\n", {"703 STOP"}},
        {State::kRendering, "SPEAK\nfox\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kRendering, "CHAR\na\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kRendering, "KEY\nshift_a\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kRendering, "SOUND_ICON\nmessage\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kRendering, "PAUSE\n", {"704 PAUSE"}},
        {State::kRendering, "SET\nrate=50\n.\n", {"702 END"}},
        {State::kHeld, "STOP\n", {"703 STOP"}},
        {State::kHeld, "PAUSE\n", {"704 PAUSE"}},
        {State::kHeld, "SPEAK\nfox\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kHeld, "SOUND_ICON\nmessage\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kHeld, "SET\nrate=50\n.\n", {"702 END"}},
        {State::kHeld, "QUIT\n", {"703 STOP"}},
        {State::kSending, "STOP\n", {"703 STOP"}},
        {State::kSending, "PAUSE\n", {"704 PAUSE"}},
        {State::kPauseAsked, "STOP\n", {"703 STOP"}},
        {State::kPauseAsked, "SPEAK\nfox\n.\n", {"703 STOP", "701 BEGIN", "702 END"}},
        {State::kEndedUnread, "STOP\n", {"703 STOP"}},
        {State::kEndedUnread, "PAUSE\n", {"702 END"}},
        {State::kEndedUnread, "CHAR\nA\n.\n", {"702 END", "701 BEGIN", "702 END"}},
        // The end queued stays: that message had ended
        {State::kEndedUnread, "SPEAK\nfox\n.\n", {"702 END", "701 BEGIN", "702 END"}},
        {State::kEndedUnread, "QUIT\n", {"703 STOP"}},
        {State::kSending, "QUIT\n", {"703 STOP"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        reach(f, c.state);
        std::string name = std::to_string(static_cast<int>(c.state)) + " " + c.command;
        f.send(c.command);
        // The server reads everything now, and every render asked for is done once it is
        // let go.
        std::vector<std::string> events;
        for (int i = 0; i < 100; ++i) {
            if (f.renderer.running && !f.renderer.held) f.render(0.3);
            f.advance(200ms);
            for (const auto& l : f.take())
                if (l.rfind("70", 0) == 0 && l.rfind("700", 0) != 0) events.push_back(l);
        }
        EXPECT_EQ(events, c.events) << name;
        EXPECT_FALSE(f.session().speaking()) << name;
        EXPECT_FALSE(f.renderer.running) << name;
        f.expect_each_begin_ends_once();
    }
}

// A player on a virtual clock: it renders its piece in blocks of 0.75 s while it is not
// held, and ends with the piece. `left` is what is left of the piece (-1: a new one);
// `each_block` is called after each block.
void run_renders(Fixture& f, double* left, const std::function<void()>& each_block = {}) {
    while (f.renderer.running && !f.renderer.held) {
        if (*left < 0) {
            *left = 0;
            for (const auto& l : f.renderer.jobs.back().lines) *left += (l.to - l.from) / 11025.0;
        }
        double block = std::min(*left, 0.75);
        *left -= block;
        if (*left <= 0) {
            *left = -1;
            f.render(block);  // the next piece may start at once
        } else {
            f.deliver(block);
        }
        if (each_block) each_block();
    }
}

TEST(SdSession, ALongMessageIsRenderedInPiecesWithBoundedMemory) {
    Fixture f;
    std::string text;
    while (text.size() < (1u << 20)) text += "the quick brown fox jumps over the lazy dog. ";
    f.send("SPEAK\n" + text + "\n.\n");
    size_t most = 0;
    double left = -1;
    for (int tenth = 0; tenth < 1200; ++tenth) {
        run_renders(f, &left);
        f.advance(100ms);
        f.take();
        most = std::max(most, f.session().held_bytes());
    }
    // It is heard all along, and not from one render: each piece is bounded, a word past the
    // bound at most
    EXPECT_GE(f.handed(), 119.0);
    for (const auto& job : f.renderer.jobs) {
        uint32_t samples = 0;
        for (const auto& l : job.lines) samples += l.to - l.from;
        EXPECT_LE(samples, sdmod::kPieceSamples + 11025u);
    }
    EXPECT_GE(f.renderer.jobs.size(), 120u / (sdmod::kPieceSamples / 11025));
    EXPECT_TRUE(f.session().speaking());
    // A few seconds of audio, its packets escaped, and a chunk of lines
    EXPECT_LT(most, 1'000'000u);
    f.send("STOP\n");
    f.expect_each_begin_ends_once();
}

TEST(SdSession, ARenderIsHeldAFewSecondsAheadAlsoWhenTheServerReadsLate) {
    Fixture f;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "clipvoice says the quick brown fox jumps over the lazy dog ";
    f.send("SPEAK\n" + text + "\n.\n");
    double rendered = 0, heard = 0;  // seconds handed by the renders, and read by the server
    double left = -1;
    int lets_go = 0;
    bool reading = true;
    // A block past the bound at most, the two packets the server has not read and the part
    // of one not cut yet
    const double slack = 0.75 + 3.0 * sdmod::kPacketFrames / sdmod::kLineOutHz;
    for (int tenth = 0; tenth < 4000 && f.session().speaking(); ++tenth) {
        run_renders(f, &left, [&] {
            rendered = 0;
            for (const auto& d : f.delivered) rendered += d;
            ASSERT_LE(rendered - heard, sdmod::kRenderAheadSeconds + slack) << tenth;
        });
        bool was_held = f.renderer.held;
        f.advance(100ms);
        if (was_held && !f.renderer.held) {
            // Let go only once little waits
            EXPECT_LT(rendered - heard, sdmod::kResumeSeconds + slack) << tenth;
            ++lets_go;
        }
        // The server stops reading for five seconds, twice
        bool was_reading = reading;
        reading = tenth < 50 || (tenth >= 100 && tenth < 300) || tenth >= 350;
        if (!reading) continue;
        int got = count(f.take(), "AUDIO");
        // Unread, no more than two packets were queued for it
        if (!was_reading) {
            EXPECT_LE(got, 2) << tenth;
        }
        heard = f.handed();
    }
    EXPECT_FALSE(f.session().speaking());
    // It was held and let go again and again, and its renders were few: as many as its
    // pieces of the most a render may be, and the rest
    EXPECT_GT(lets_go, 10);
    EXPECT_LE(f.renderer.jobs.size(),
              static_cast<size_t>(heard * 11025 / sdmod::kPieceSamples) + 1);
    f.expect_each_begin_ends_once();
}

TEST(SdSession, PiecesAreWholeUnlessAMarkOrTheTextEndsThem) {
    struct Case {
        const char* text;
        size_t pieces;
    } cases[] = {
        {"the fox", 1},
        {"<speak>the quick brown fox<mark name=\"a\"/> jumps over<mark name=\"b\"/> the lazy "
         "dog</speak>",
         3},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.send(std::string("SPEAK\n") + c.text + "\n.\n");
        for (int i = 0; i < 400 && f.session().speaking(); ++i) {
            if (f.renderer.running && !f.renderer.held) f.render(0.3);
            f.advance(100ms);
            f.take();
        }
        EXPECT_EQ(f.renderer.jobs.size(), c.pieces) << c.text;
    }
    // A long text is cut into pieces as long as a render may be, the first one too
    Fixture f;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "clipvoice says the quick brown fox jumps over the lazy dog ";
    f.send("SPEAK\n" + text + "\n.\n");
    double left = -1;
    for (int i = 0; i < 3000 && f.session().speaking(); ++i) {
        run_renders(f, &left);
        f.advance(100ms);
        f.take();
    }
    EXPECT_FALSE(f.session().speaking());
    ASSERT_GE(f.renderer.jobs.size(), 2u);
    for (size_t j = 0; j + 1 < f.renderer.jobs.size(); ++j) {
        uint32_t samples = 0;
        for (const auto& l : f.renderer.jobs[j].lines) samples += l.to - l.from;
        EXPECT_GE(samples, sdmod::kPieceSamples) << j;
    }
}

TEST(SdSession, VoiceTypesChangeThePitchAndAreListed) {
    Fixture f;
    f.send("LIST VOICES\n");
    auto voices = f.take();
    for (const char* t : sdmod::kVoiceTypes)
        EXPECT_NE(std::find(voices.begin(), voices.end(),
                            "200-clipvoice-" + std::string(t) + "\ten\t" + t),
                  voices.end())
            << t;
    // Spoken with a type, the render's clips are changed copies; with male1 the recorded ones
    f.send("SET\nvoice=male1\n.\nSPEAK\nfox\n.\n");
    ASSERT_EQ(f.renderer.jobs.size(), 1u);
    EXPECT_EQ(f.renderer.jobs[0].drive.filename(), "links-clipvoice");
    f.send("STOP\nSET\nvoice=child_female\n.\nSPEAK\nfox\n.\n");
    ASSERT_EQ(f.renderer.jobs.size(), 2u);
    EXPECT_NE(f.renderer.jobs[1].drive.filename(), "links-clipvoice");
}

TEST(SdSession, HanTextIsHeardInEveryLanguageAndSsmlLanguagesChooseTheVoice) {
    Fixture f;
    struct Case {
        const char* set;
        const char* speak;
        const char* voice;  // the clip links the first render's lines name
    } cases[] = {
        {"language=en\n", "\xE4\xB8\xAD",
         "links-clipvoice"},  // 中, in the English voice's Mandarin
        {"language=zh-hk\n", "\xE4\xB8\xAD", "links-yue"},
        {"language=yue\n", "\xE4\xB8\xAD", "links-yue"},
        {"language=zh-tw\n", "\xE4\xB8\xAD", "links-cmn"},
        {"language=xx\n", "\xE4\xB8\xAD", "links-clipvoice"},
        {"language=en\n", "<speak><s xml:lang=\"zh-HK\">\xE4\xB8\xAD</s></speak>", "links-yue"},
    };
    for (const auto& c : cases) {
        f.send(std::string("SET\n") + c.set + ".\nSPEAK\n" + c.speak + "\n.\n");
        ASSERT_TRUE(f.renderer.running) << c.set;
        EXPECT_EQ(f.renderer.jobs.back().drive.filename(), c.voice) << c.set << c.speak;
        EXPECT_FALSE(f.renderer.jobs.back().lines.empty());
        f.send("STOP\n");
    }
    f.expect_each_begin_ends_once();
}

TEST(SdSession, AnIconIsItsSoundNeverAPathElseItsName) {
    fs::path icons = "/usr/share/sounds/sound-icons";
    if (!fs::exists(icons / "message")) GTEST_SKIP() << "sound-icons is not installed";
    Fixture f;
    // The icons' folder is the module's configuration's; here the session is made with it
    std::vector<std::string> problems;
    FakeRenderer renderer;
    sdmod::Session s(
        sdmod::find_voices(fs::path(CLIPVOICE_BUILD_DIR) / "share/clipvoice", &problems), problems,
        renderer, sdmod::SessionOptions{icons, false, {}});
    sdmod::CommandReader reader;
    auto send = [&](const std::string& b) {
        reader.feed(b);
        while (auto e = reader.next()) s.command(*e, f.now);
    };
    send("INIT\nAUDIO\naudio_output_method=server\n.\n");
    s.take_output();
    struct Case {
        const char* name;
        bool sound;  // its file's audio at once
    } cases[] = {{"message", true},
                 {"prompt", true},
                 {"no-such-icon", false},
                 {"../sound-icons/message", false},
                 {"/etc/passwd", false}};
    for (const auto& c : cases) {
        send(std::string("SOUND_ICON\n") + c.name + "\n.\n");
        std::string out = s.take_output();
        EXPECT_EQ(out.find("705-AUDIO") != std::string::npos, c.sound) << c.name;
        send("STOP\n");
        s.take_output();
    }
}

}  // namespace

namespace {

TEST(SdSession, AHanCharacterIsItsSyllableThenAWordThatTellsItApart) {
    Fixture f;
    f.send("SET\nlanguage=zh\n.\nSPEAK\n\xE4\xB8\xAD\n.\n");  // 中
    ASSERT_TRUE(f.renderer.running);
    size_t alone = f.renderer.jobs.back().lines.size();
    f.send("STOP\nCHAR\n\xE4\xB8\xAD\n.\n");
    // 中，中国的中: the syllable, a pause, and three more before the first render's cut
    size_t lines = 0;
    for (int i = 0; i < 20 && f.session().speaking(); ++i) {
        if (f.renderer.running) {
            lines += f.renderer.jobs.back().lines.size();
            f.render(0.5);
        }
        f.advance(500ms);
        f.take();
    }
    EXPECT_GT(lines, alone + 3);
    f.expect_each_begin_ends_once();
}

}  // namespace

namespace {

/// Every line the renders of a message ask for, "name from to" each, to the message's end.
std::vector<std::string> message_lines(Fixture& f, const std::string& command) {
    f.send(command);
    std::vector<std::string> lines;
    for (int i = 0; i < 100 && f.session().speaking(); ++i) {
        if (f.renderer.running) {
            for (const auto& l : f.renderer.jobs.back().lines)
                lines.push_back(l.name + " " + std::to_string(l.from) + " " + std::to_string(l.to));
            f.render(0.5);
        }
        f.advance(500ms);
        f.take();
    }
    return lines;
}

TEST(SdSession, InSpellingModeAMessageIsSaidCharacterByCharacterAsCharSaysThem) {
    Fixture f;
    f.send("SET\nlanguage=en\ncap_let_recogn=spell\n.\n");
    std::vector<std::string> chars;
    for (const char* c : {"H", "i", "5", "?"}) {
        auto one = message_lines(f, std::string("CHAR\n") + c + "\n.\n");
        EXPECT_FALSE(one.empty()) << c;
        chars.insert(chars.end(), one.begin(), one.end());
    }
    auto plain = message_lines(f, "SPEAK\nHi 5?\n.\n");
    f.send("SET\nspelling_mode=on\n.\n");
    auto spelled = message_lines(f, "SPEAK\nHi 5?\n.\n");
    // the same clips in the same order; the short gap between two words of names aside
    std::vector<std::string> clips;
    std::copy_if(spelled.begin(), spelled.end(), std::back_inserter(clips),
                 [](const std::string& l) { return l != "pause 1 201"; });
    EXPECT_EQ(clips, chars);
    EXPECT_NE(spelled, plain);
    f.send("SET\nspelling_mode=off\n.\n");
    EXPECT_EQ(message_lines(f, "SPEAK\nHi 5?\n.\n"), plain);
    f.expect_each_begin_ends_once();
}

}  // namespace
