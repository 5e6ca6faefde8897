// Speaking text through a player: the play-list of each utterance in a private working
// directory, the clips it names linked there (changed copies when speed, pitch or volume
// are not as recorded), the player started as a process, and the recording gathered.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compose.h"
#include "store.h"
#include "voicefx.h"

namespace clipsay {

/// The drive the clips are mapped to in a run.
inline constexpr char kStoreDrive = 'D';

/// How the utterances are spoken.
struct SpeakOptions {
    std::string player = "lptsay";   ///< lptsay, spksay or cardsay (clipjoin, then cardsay)
    std::string wav;                 ///< record into this WAV file instead of playing
    bool to_stdout = false;          ///< record onto standard output
    bool playlist = false;           ///< print the play-lists and run nothing
    std::string dir;                 ///< the play-list's directory line
    std::vector<std::string> words;  ///< the words of the command line (a key then silences)
    VoiceChange change;              ///< speed, pitch and volume
    int jobs = 0;                    ///< player runs at once when recording (0: by the cores)
};

/// The most player runs at once.
inline constexpr int kMaxJobs = 32;

/// Writes "clipsay: `message`" on standard error.
void say_error(const std::string& message);
/// The environment variable `name`, or `fallback`.
std::string getenv_or(const char* name, const std::string& fallback);
/// Where the data lie: beside the program as installed (bin/../share/clipvoice), which is
/// also how the build tree is laid out, else where the build said it would install them.
std::filesystem::path data_dir(const std::filesystem::path& self_dir);

class Speaker {
public:
    Speaker(const SpeakOptions& o, const Composer& composer, Store& store,
            const std::filesystem::path& self_dir);
    ~Speaker();
    /// Speaks (or prints the play-list of) one utterance, UTF-8 text; false once the run can't
    /// go on (a stop signal came, or standard output can't be written).
    bool say(const std::string& text);
    /// Finishes the run: the recording goes where it was asked to. The exit status.
    int finish();
    int status() const;
    void fail();
    /// Says `message` on standard error after what the utterances before it say.
    void note(const std::string& message);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipsay
