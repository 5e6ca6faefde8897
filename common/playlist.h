// The play-list file "qdxtemp.tmp" and its runner, shared by the clip players.
#pragma once

#include <cstdint>

#include "platform/dos.h"

inline constexpr char kPlayListFile[] = "qdxtemp.tmp";
inline constexpr char kFallbackClip[] = "NOYIN.YIN";
inline constexpr uint32_t kFirstDataByte = 45;
inline constexpr uint32_t kMaxSpan = 5000;

/// One clip line after the range rules. `from` and `to` keep the previous line's values when
/// a line lacks them (zero before the first line).
struct clipline_tag {
    char wvname[80];
    uint32_t from;
    uint32_t to;
    char fullname[256];  ///< directory line + "\YIN\f" + wvname + ".YIN"
};

/// Opens the play-list as text and reads its directory line into `path` (empty when the
/// file can't be opened or holds nothing). nullptr when it can't be opened.
dos::FILE* OpenPlayList(char path[256]);
/// Reads the next clip line into `clip`: name, bounds, clip path, range rules. false at the
/// end of the file (or with no file).
bool NextClipLine(dos::FILE* fp, const char path[256], clipline_tag* clip);
/// Parses the fields of one clip line (no range rules); missing bounds keep their values.
void ParseClipLine(const char* line, clipline_tag* clip);
/// `from` 0 becomes 45; a span above 5000 (unsigned) is cut to 5000.
void ApplyRangeRules(uint32_t* from, uint32_t* to);
/// The length of "NOYIN.YIN" in bytes; false when it can't be opened.
bool FallbackLength(uint32_t* len);

typedef int (*play_fn)(const char* FILENAME, uint32_t From, uint32_t To);
typedef void (*hook_fn)();

/// The run of a clip player: every clip line to `play`, in order; after the first failure
/// the fallback clip and the end of the list. `at_start` runs once the directory line was
/// read, `at_end` once the file is closed, before it is deleted (either may be null).
/// Returns 0, or 1 when the run fell back.
int RunPlayList(play_fn play, hook_fn at_start, hook_fn at_end);
