// Hostile input, end to end through every program on the virtual clock: whatever the files
// and settings hold, a run ends by itself with status 0 or 1, without a signal or a
// sanitizer report, loses no file it was not asked to delete, closes every file it opened
// and gives back every block it took (cardsay keeps its driver image, by design).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "voc_fixtures.h"
#include "yin_fixtures.h"

namespace {
namespace fs = std::filesystem;

const std::string kSoundDir = std::string(CLIPVOICE_BUILD_DIR) + "/share/clipvoice";

struct HostileCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::function<void(const test::TempDir&)> given;
    std::map<std::string, std::string> env;
    std::vector<std::string> may_delete;  ///< what the program is asked to delete
    int status = -1;                      ///< -1: 0 or 1
    bool needs_non_root = false;          ///< root reads a file of mode 000
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

/// A clip store beside the play-list: the clip "a" and a good fallback clip.
void store(const test::TempDir& dir) {
    dir.write(test::clip_file("a"), test::make_yin_clip(test::sample_ramp(2000)));
    dir.write("NOYIN.YIN", test::make_yin_clip(test::sample_ramp(956)));
}

/// The store, a clip "c" of exactly these bytes and a play-list that asks for it.
std::function<void(const test::TempDir&)> clip_c(std::string bytes, std::string line = "c 0 0") {
    return [bytes, line](const test::TempDir& dir) {
        store(dir);
        dir.write(test::clip_file("c"), bytes);
        dir.write("qdxtemp.tmp", test::playlist(".", {"a 0 100", line, "a 0 100"}));
    };
}

/// The store with another fallback clip, and a play-list whose second clip is missing.
std::function<void(const test::TempDir&)> fallback(std::string noyin, bool present = true) {
    return [noyin, present](const test::TempDir& dir) {
        store(dir);
        fs::remove(dir / "NOYIN.YIN");
        if (present) dir.write("NOYIN.YIN", noyin);
        dir.write("qdxtemp.tmp", test::playlist(".", {"a 0 100", "missing 0 100"}));
    };
}

/// The play-list runs of the three clip players, for one hostile situation each.
void add_for_players(std::vector<HostileCase>& cases, const std::string& name,
                     const std::function<void(const test::TempDir&)>& given, int status = -1,
                     bool needs_non_root = false) {
    for (const char* program : {"lptsay", "spksay", "clipjoin"}) {
        HostileCase c;
        c.name = std::string(program) + "_" + name;
        c.program = program;
        if (c.program == "lptsay") c.args = {"0"};
        c.given = given;
        c.may_delete = {"qdxtemp.tmp"};
        c.status = status;
        c.needs_non_root = needs_non_root;
        cases.push_back(c);
    }
}

HostileCase cardsay_case(const std::string& name, std::function<void(const test::TempDir&)> given,
                         std::map<std::string, std::string> env = {}, int status = 1) {
    HostileCase c;
    c.name = "cardsay_" + name;
    c.program = "cardsay";
    c.args = {"V.VOC"};
    c.given = std::move(given);
    c.env = {{"SOUND", kSoundDir}, {"BLASTER", "A220 I5 D1"}, {"CLIPVOICE_SB", "A220 I5 D1"}};
    for (auto& [k, v] : env) c.env[k] = v;
    c.may_delete = {"V.VOC"};
    c.status = status;
    return c;
}

HostileCase rowfix_case(const std::string& name, std::function<void(const test::TempDir&)> given,
                        int status = -1) {
    HostileCase c;
    c.name = "rowfix_" + name;
    c.program = "rowfix";
    c.given = std::move(given);
    c.status = status;
    return c;
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    const std::string header = test::yin_header(0);

    // Clips cut short anywhere in or just behind the header.
    // clipjoin reads no header: for it a short clip is silence, and no failure.
    add_for_players(cases, "clip_of_0_bytes", clip_c(""));
    add_for_players(cases, "clip_of_1_byte", clip_c("R"));
    add_for_players(cases, "clip_of_43_bytes", clip_c(header.substr(0, 43)));
    add_for_players(cases, "clip_of_44_bytes", clip_c(header));
    add_for_players(cases, "header_claims_more_than_the_file",
                    clip_c(test::yin_header(100000) + std::string(100, '\x10')));
    add_for_players(cases, "bounds_of_0xFFFFFFFF",
                    clip_c(test::yin_header(0xFFFFFFFF) + std::string(100, '\x10'),
                           "c 0xFFFFFFFF 0xFFFFFFFF\nc 1 0xFFFFFFFF\nc 4294967295 0"));

    // Play-lists that are no text file.
    add_for_players(cases, "playlist_is_a_directory", [](const test::TempDir& dir) {
        store(dir);
        fs::create_directories(dir / "qdxtemp.tmp" / "sub");
    });
    add_for_players(cases, "playlist_of_random_bytes", [](const test::TempDir& dir) {
        store(dir);
        dir.write("qdxtemp.tmp", random_bytes(64 * 1024, 7));
    });
    add_for_players(
        cases, "playlist_of_10_MB_in_one_line",
        [](const test::TempDir& dir) {
            store(dir);
            dir.write("qdxtemp.tmp", ".\n" + std::string(10 * 1024 * 1024, 'a'));
        },
        1);
    add_for_players(
        cases, "playlist_unreadable",
        [](const test::TempDir& dir) {
            store(dir);
            dir.write("qdxtemp.tmp", test::playlist(".", {"a 0 100"}));
            fs::permissions(dir / "qdxtemp.tmp", fs::perms::none);
        },
        -1, true);
    add_for_players(
        cases, "clip_path_is_a_directory",
        [](const test::TempDir& dir) {
            store(dir);
            fs::create_directories(dir / test::clip_file("d"));
            dir.write("qdxtemp.tmp", test::playlist(".", {"a 0 100", "d 0 100", "a 0 100"}));
        },
        1);

    // The fallback clip missing, empty, short, or a directory.
    add_for_players(cases, "fallback_missing", fallback("", false), 1);
    add_for_players(cases, "fallback_empty", fallback(""), 1);
    add_for_players(cases, "fallback_short", fallback(header.substr(0, 30)), 1);
    add_for_players(
        cases, "fallback_is_a_directory",
        [](const test::TempDir& dir) {
            fallback("", false)(dir);
            fs::create_directories(dir / "NOYIN.YIN");
        },
        1);
    {
        // clipjoin appends nothing for a fallback clip below 90 bytes; the players hang on
        // it (see the known bugs below).
        HostileCase c;
        c.name = "clipjoin_fallback_of_44_bytes";
        c.program = "clipjoin";
        c.given = fallback(header);
        c.may_delete = {"qdxtemp.tmp"};
        c.status = 1;
        cases.push_back(c);
    }

    // The voice file clipjoin writes can't be written.
    {
        HostileCase c;
        c.name = "clipjoin_voice_file_is_a_directory";
        c.program = "clipjoin";
        c.given = [header](const test::TempDir& dir) {
            clip_c(header)(dir);
            fs::create_directories(dir / "QDXTMP.VOC");
        };
        c.status = 1;  // and the play-list stays
        cases.push_back(c);
        c.name = "clipjoin_voice_file_on_a_full_disk";
        c.given = [header](const test::TempDir& dir) {
            clip_c(header)(dir);
            fs::create_symlink("/dev/full", dir / "QDXTMP.VOC");
        };
        c.may_delete = {"qdxtemp.tmp"};
        cases.push_back(c);
    }

    // cardsay: voice files of any bytes, and settings far too long.
    cases.push_back(cardsay_case("voice_file_of_random_bytes", [](const test::TempDir& dir) {
        dir.write("V.VOC", random_bytes(4096, 11));
    }));
    cases.push_back(cardsay_case(
        "random_blocks_behind_a_good_header",
        [](const test::TempDir& dir) {
            dir.write("V.VOC", voc::voc_header() + random_bytes(4096, 12));
        },
        {}, -1));
    cases.push_back(cardsay_case("voice_file_cut_in_a_block", [](const test::TempDir& dir) {
        dir.write("V.VOC", voc::voc_header() + std::string("\x01\x10\x27\x00\xa6\x00", 6) +
                               std::string(100, '\x90'));
    }));
    cases.push_back(
        cardsay_case("voice_file_empty", [](const test::TempDir& dir) { dir.write("V.VOC", ""); }));
    cases.push_back(cardsay_case("voice_file_is_a_directory", [](const test::TempDir& dir) {
        fs::create_directories(dir / "V.VOC" / "sub");
    }));
    cases.push_back(cardsay_case("SOUND_of_1000_characters",
                                 [](const test::TempDir& dir) {
                                     dir.write("V.VOC", voc::voc_header() + std::string(1, '\0'));
                                 },
                                 {{"SOUND", std::string(1000, 'S')}}));
    cases.push_back(cardsay_case(
        "BLASTER_of_1000_characters",
        [](const test::TempDir& dir) {
            dir.write("V.VOC", voc::voc_header() + std::string(1, '\0'));
        },
        {{"BLASTER", "A220 I5 D1 " + std::string(989, 'X')}}, 0));  // other letters pass
    cases.push_back(cardsay_case("BLASTER_of_1000_digits",
                                 [](const test::TempDir& dir) {
                                     dir.write("V.VOC", voc::voc_header() + std::string(1, '\0'));
                                 },
                                 {{"BLASTER", "A" + std::string(999, '2')}}));

    // rowfix: text of any bytes, names and files that are no text files.
    HostileCase r = rowfix_case(
        "text_of_random_bytes",
        [](const test::TempDir& dir) { dir.write("IN.QDX", random_bytes(100000, 13)); }, 0);
    r.env["@stdin"] = "IN OUT\n";
    cases.push_back(r);
    r = rowfix_case(
        "input_is_a_directory",
        [](const test::TempDir& dir) { fs::create_directories(dir / "IN.QDX"); }, 1);
    r.env["@stdin"] = "IN OUT\n";
    cases.push_back(r);
    r = rowfix_case("output_is_a_directory", [](const test::TempDir& dir) {
        dir.write("IN.QDX", "A\xa7\xf5");
        fs::create_directories(dir / "OUT.QDX");
    });
    r.env["@stdin"] = "IN OUT\ny\n";
    cases.push_back(r);
    r = rowfix_case(
        "names_of_1000_characters", [](const test::TempDir& dir) { dir.write("IN.QDX", "A"); }, 1);
    r.env["@stdin"] = std::string(1000, 'N') + " " + std::string(1000, 'M') + "\n";
    cases.push_back(r);
    r = rowfix_case(
        "no_input_at_all", [](const test::TempDir&) {}, 1);
    cases.push_back(r);
    return cases;
}

/// A fallback clip of 44 bytes would make its range len - 45 wrap to 2^32 - 1: about 4 GB of
/// silence in 50000-byte chunks, hours on the virtual clock. It plays nothing instead.
std::vector<HostileCase> short_fallback_cases() {
    std::vector<HostileCase> cases;
    for (const char* program : {"lptsay", "spksay"}) {
        HostileCase c;
        c.name = std::string(program) + "_fallback_of_44_bytes";
        c.program = program;
        if (c.program == "lptsay") c.args = {"0"};
        c.given = fallback(test::yin_header(0));
        c.may_delete = {"qdxtemp.tmp"};
        c.status = 1;
        cases.push_back(c);
    }
    return cases;
}

/// Every entry below the directory, with its kind; the run's own files left out.
std::map<std::string, fs::file_type> listing(const test::TempDir& dir) {
    std::map<std::string, fs::file_type> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir.path()).string();
        if (rel.rfind(".", 0) == 0) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        out[rel] = it->symlink_status().type();
    }
    return out;
}

/// Handles opened and not closed, and blocks taken and not given back, by the trace. The
/// driver image that cardsay loads is the block taken right after CTVDSK.DRV was opened.
struct Leftovers {
    std::set<std::string> handles;
    std::set<std::string> blocks;
    std::string driver_block;
    std::vector<std::string> errors;  ///< a close or free of something never opened or taken
};

Leftovers leftovers(const std::vector<std::string>& trace) {
    Leftovers l;
    bool after_driver_open = false;
    for (const std::string& line : trace) {
        std::istringstream in(line);
        std::string kind, id;
        in >> kind >> id;
        if ((kind == "open" || kind == "create") && id != "-") {
            if (!l.handles.insert(id).second) l.errors.push_back("reopened: " + line);
            after_driver_open = line.find("CTVDSK.DRV") != std::string::npos;
        } else if (kind == "close") {
            if (l.handles.erase(id) == 0) l.errors.push_back("closed unopened: " + line);
        } else if (kind == "alloc" && id != "-") {
            l.blocks.insert(id);
            if (after_driver_open && l.driver_block.empty()) l.driver_block = id;
        } else if (kind == "free") {
            if (l.blocks.erase(id) == 0) l.errors.push_back("freed untaken: " + line);
        }
    }
    return l;
}

/// Limits the programs started meanwhile: a run that spins past the CPU time dies of SIGXCPU
/// instead of hanging the suite, and one that writes a file past the size dies of SIGXFSZ
/// instead of filling the disk.
class RunLimits {
public:
    RunLimits(rlim_t cpu_seconds, rlim_t file_bytes) {
        getrlimit(RLIMIT_CPU, &cpu_);
        getrlimit(RLIMIT_FSIZE, &fsize_);
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        // Ours counts too, so it gets the same room on top of what it used.
        lower(RLIMIT_CPU, cpu_,
              static_cast<rlim_t>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) + cpu_seconds);
        lower(RLIMIT_FSIZE, fsize_, file_bytes);
    }
    ~RunLimits() {
        setrlimit(RLIMIT_CPU, &cpu_);
        setrlimit(RLIMIT_FSIZE, &fsize_);
    }

private:
    static void lower(int resource, const rlimit& now, rlim_t to) {
        rlimit r = now;
        if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur < to) return;
        r.rlim_cur = now.rlim_max != RLIM_INFINITY && to > now.rlim_max ? now.rlim_max : to;
        setrlimit(resource, &r);
    }

    rlimit cpu_{};
    rlimit fsize_{};
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsCleanly) {
    const HostileCase& c = GetParam();
    if (c.needs_non_root && geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";

    // Given the hostile files
    test::TempDir dir;
    c.given(dir);
    const auto before = listing(dir);
    test::RunOptions o;
    o.args = c.args;
    for (const auto& [k, v] : c.env) {
        if (k == "@stdin")
            o.input = v;
        else
            o.env[k] = v;
    }

    // When the program runs on them
    test::RunResult r;
    {
        RunLimits limits(60, rlim_t{1} << 30);
        r = test::run_program(c.program, dir, o);
    }

    // Then it ends by itself, with status 0 or 1 and no sanitizer report
    ASSERT_LT(r.status, 128) << "killed by signal " << r.status - 128 << "\n" << r.err;
    if (c.status >= 0)
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    else
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;

    // and loses no file but the ones it was asked to delete
    const auto after = listing(dir);
    for (const auto& [name, type] : before) {
        // Only a file goes: a directory under that name can't be deleted as one.
        bool may_go = false;
        for (const std::string& d : c.may_delete) may_go = may_go || name == d;
        if (may_go && type != fs::file_type::directory) continue;
        auto it = after.find(name);
        EXPECT_TRUE(it != after.end()) << name << " is gone";
        if (it != after.end()) {
            EXPECT_EQ(it->second, type) << name << " changed its kind";
        }
    }

    // and closes every file it opened and gives back every block it took
    const Leftovers l = leftovers(r.trace);
    EXPECT_TRUE(l.errors.empty()) << ::testing::PrintToString(l.errors);
    EXPECT_TRUE(l.handles.empty()) << "open at the end: " << ::testing::PrintToString(l.handles);
    std::set<std::string> kept = l.blocks;
    if (c.program == "cardsay") kept.erase(l.driver_block);
    EXPECT_TRUE(kept.empty()) << "blocks kept: " << ::testing::PrintToString(kept);
}

std::string case_name(const ::testing::TestParamInfo<HostileCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, ::testing::ValuesIn(hostile_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ShortFallback, Hostile, ::testing::ValuesIn(short_fallback_cases()),
                         case_name);

}  // namespace
