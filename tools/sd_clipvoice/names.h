// What a screen reader's commands are said as: key names, single characters, symbols in
// text by the punctuation mode, capitals by the capital-letter mode, voice types. Pure
// functions on strings: each result is text for a voice's Composer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdmod {

/// speech-dispatcher's punctuation_mode.
enum class Punctuation { kNone, kSome, kMost, kAll };
/// speech-dispatcher's cap_let_recogn.
enum class Capitals { kNone, kSpell, kIcon };

Punctuation punctuation_mode(std::string_view value);
Capitals capitals_mode(std::string_view value);

/// The text a KEY command's key name says ("shift_a" is "shift a", "kp-enter" "keypad
/// enter"; in Mandarin "上档键 a", "小键盘 回车"). A name not known is said as it is, its
/// dashes and underscores as blanks.
std::string key_text(std::string_view key, bool mandarin);

/// The name of a symbol, a digit or a Latin letter with its accent ("dollar", "e acute";
/// in Mandarin "美元"), empty when it has none here.
std::string char_name(char32_t c, bool mandarin);

/// The text a CHAR command says for the character `ch` (one UTF-8 character, or the few
/// names speech-dispatcher sends such as "space"): letters as themselves (spelt by the
/// front end), digits and symbols by name, a capital marked as `capitals` asks (for kIcon
/// `*icon` is set: the capital icon precedes the text), Han characters as themselves and
/// anything else its Unicode name, else "unknown".
std::string char_text(std::string_view ch, bool mandarin, Capitals capitals, bool* icon);

/// `text` with its symbols said by name as far as `mode` asks (kNone: none, kSome: the
/// signs of things such as $ @ %, kMost: all but the sentence's own marks, kAll: every
/// one), and with "capital" before a word that begins with a capital when `capitals` is
/// kSpell.
std::string with_names(std::string_view text, Punctuation mode, Capitals capitals, bool mandarin);

/// A voice type's change of the voice: pitch and speed factors.
struct VoiceType {
    double pitch = 1.0;
    double speed = 1.0;
};
/// male1..3, female1..3, child_male, child_female (any case); nullopt for others.
std::optional<VoiceType> voice_type(std::string_view name);
/// The voice types' names, lower case.
inline constexpr const char* kVoiceTypes[] = {"male1",   "male2",   "male3",      "female1",
                                              "female2", "female3", "child_male", "child_female"};

}  // namespace sdmod
