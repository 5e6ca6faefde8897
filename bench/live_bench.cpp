// The live benchmark: the live tests' listening session (tests/live_session.h), run several
// times for each server, player and material, with paplay of the same recording beside each
// run. Prints a line per run (standard error) and, per player, its medians beside paplay's of
// the same runs with the goals; the status is 3 when a goal was missed, 1 when a run failed.
//   live_bench [--runs N] [--servers pulseaudio,pipewire] [--materials tone,demo] [PLAYERS...]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "live_session.h"

namespace {

// Empty items are dropped, so "a,,b" gives a and b, and an empty list gives no items. When the
// list ends in a comma, start reaches list.size() once more, finds nothing to push, and the step
// past the end stops the loop.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Takes its own copy, since sorting would otherwise break the run order that dropout_list prints.
// An even count averages the two middle values: 1, 2, 4, 9 gives 3. No values give 0, so a case
// whose runs all failed still prints.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/// What the runs of one program on one server and material gave.
struct Tally {
    // One entry per successful run, in run order. add() appends to every vector here, so they stay
    // the same length; failed runs are only counted in `failed`.
    std::vector<size_t> dropouts;
    std::vector<double> correlation, wall_ratio, cpu_share, live_cpu_share, wakeups, first_ms,
        start_ms;
    // Overwritten by each add(), so the last successful run's length stands for the whole case
    // when print_case works out the wall limit.
    double sound_seconds = 0;
    int failed = 0;

    void add(const test::Figures& f) {
        sound_seconds = f.sound_seconds;
        dropouts.push_back(f.dropouts.size());
        correlation.push_back(f.alignment.correlation);
        wall_ratio.push_back(f.wall_ratio);
        // Shares arrive as fractions and are kept as percentages, 0.025 as 2.5, so that they
        // compare directly with kCpuFloorPercent.
        cpu_share.push_back(100 * f.cpu_share);
        live_cpu_share.push_back(100 * f.live_cpu_share);
        wakeups.push_back(f.wakeups_per_second);
        first_ms.push_back(1000 * f.first_sound);
        start_ms.push_back(1000 * f.start);
    }
    // The worst run counts here, not the median. With no successful run the result is 0.0, which
    // misses the correlation goal.
    double least_correlation() const {
        return correlation.empty() ? 0.0
                                   : *std::min_element(correlation.begin(), correlation.end());
    }
    std::string dropout_list() const {
        std::string drops;
        for (size_t d : dropouts) drops += (drops.empty() ? "" : ",") + std::to_string(d);
        return drops;
    }
};

// The goals, each against paplay's median of the same runs.
constexpr double kCpuFloorPercent = 1.0;
constexpr double kFirstSoundSlackMs = 5.0;

// The column widths here must be kept in step with those in print_case, or the headings drift from
// their figures.
void print_header() {
    std::printf(
        "goals: dropouts 0; corr. >= 0.99; wall/snd <= 1.01 + 50 ms; CPU %% <= paplay's or "
        "%.0f %%, the higher;\n       wake/s <= paplay's; first ms <= paplay's + %.0f ms. "
        "Medians; paplay's of the same runs beside each.\n",
        kCpuFloorPercent, kFirstSoundSlackMs);
    std::printf(
        "%-10s %-8s %-5s %4s %-10s %8s %8s | %6s %6s %6s %6s | %6s %6s %6s | %7s %7s "
        "%7s | %8s | %s\n",
        "server", "program", "what", "runs", "dropouts", "corr.min", "wall/snd", "CPU %", "paplay",
        "goal", "live %", "wake/s", "paplay", "goal", "first", "paplay", "goal", "start ms",
        "goals");
}

/// One line: the player's medians beside paplay's from the same runs, and each goal; false
/// when a goal was missed.
bool print_case(const char* server, const std::string& program, const char* material,
                const Tally& t, const Tally& paplay) {
    const double cpu = median(t.cpu_share), paplay_cpu = median(paplay.cpu_share);
    const double wake = median(t.wakeups), paplay_wake = median(paplay.wakeups);
    const double first = median(t.first_ms), paplay_first = median(paplay.first_ms);
    const double wall = median(t.wall_ratio);
    // The floor keeps a very light paplay from setting an unreachable goal: at 0.4 % for paplay
    // the goal is 1.0 %, at 2.3 % it is 2.3 %.
    const double cpu_goal = std::max(paplay_cpu, kCpuFloorPercent);
    const double first_goal = paplay_first + kFirstSoundSlackMs;
    const double sound_seconds = t.sound_seconds;
    std::string missed;
    const auto miss = [&](bool bad, const char* what) {
        if (bad) missed += (missed.empty() ? "" : ",") + std::string(what);
    };
    // A dropout in any single run misses the goal, whatever the median. The empty test has to come
    // first, because max_element of an empty vector gives an end iterator that must not be
    // dereferenced.
    miss(t.dropouts.empty() || *std::max_element(t.dropouts.begin(), t.dropouts.end()) > 0,
         "dropouts");
    miss(t.least_correlation() < 0.99, "corr.");
    // The ratio is turned back into seconds so that the fixed 50 ms can be added: 10 s of sound
    // may take 10.15 s, 1 s may take 1.06 s. Short recordings thus get relatively more room for
    // start-up.
    miss(wall * sound_seconds > 1.01 * sound_seconds + 0.050, "wall");
    miss(cpu > cpu_goal, "CPU");
    miss(wake > paplay_wake, "wake");
    miss(first > first_goal, "first");
    // One failed run makes the case count as missed, even if the other runs met every goal.
    if (t.failed) missed += (missed.empty() ? "" : ",") + std::to_string(t.failed) + " failed";
    // The runs column shows successful runs only. paplay_wake is passed twice because paplay's
    // median is itself the wake-up goal.
    std::printf(
        "%-10s %-8s %-5s %4zu %-10s %8.4f %8.3f | %6.2f %6.2f %6.2f %6.2f | %6.0f %6.0f "
        "%6.0f | %7.1f %7.1f %7.1f | %8.1f | %s\n",
        server, program.c_str(), material, t.dropouts.size(), t.dropout_list().c_str(),
        t.least_correlation(), wall, cpu, paplay_cpu, cpu_goal, median(t.live_cpu_share), wake,
        paplay_wake, paplay_wake, first, paplay_first, first_goal, median(t.start_ms),
        missed.empty() ? "met" : ("missed: " + missed).c_str());
    return missed.empty();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> servers{"pulseaudio", "pipewire"}, materials{"tone", "demo"}, players;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last, without its value, fails the i + 1 test and falls through to the
        // usage message.
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--servers" && i + 1 < argc) {
            servers = split(argv[++i]);
        } else if (a == "--materials" && i + 1 < argc) {
            materials = split(argv[++i]);
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr,
                         "usage: live_bench [--runs N] [--servers pulseaudio,pipewire] "
                         "[--materials tone,demo] [lptsay spksay cardsay]\n");
            return 2;
        } else {
            players.push_back(a);
        }
    }
    if (players.empty())
        for (const auto& p : test::live_players()) players.push_back(p.name);

    print_header();
    int status = 0;
    for (const auto& server_word : servers) {
        const auto kind =
            server_word == "pipewire" ? test::ServerKind::pipewire : test::ServerKind::pulseaudio;
        // One server serves all materials and players of this round, and is destroyed before the
        // next round creates its own.
        test::SoundServer server(kind);
        if (!server.running()) {
            std::fprintf(stderr, "live_bench: %s: %s\n", test::server_name(kind),
                         server.why().c_str());
            return 1;
        }
        for (const auto& material_word : materials) {
            const auto material =
                material_word == "demo" ? test::Material::demo : test::Material::tone;
            for (const auto& name : players) {
                auto p = std::find_if(test::live_players().begin(), test::live_players().end(),
                                      [&](const auto& q) { return name == q.name; });
                if (p == test::live_players().end()) {
                    std::fprintf(stderr, "live_bench: no player %s\n", name.c_str());
                    return 2;
                }
                // Both tallies are filled from the same listening sessions, so a noisy moment on
                // the host touches both sides of the comparison.
                Tally tally, paplay;
                for (int r = 0; r < runs; ++r) {
                    test::Listening l = test::listen(server, *p, material);
                    // An optional without a value also differs from 0, so a player that left no
                    // exit status counts as failed.
                    if (!l.error.empty() || l.live.status != std::optional<int>(0)) {
                        std::fprintf(stderr, "live_bench: %s %s: %s%s\n", p->name,
                                     material_word.c_str(), l.error.c_str(), l.live.err.c_str());
                        // A failed run adds to neither tally, which keeps the player's and
                        // paplay's medians over the same set of runs.
                        ++tally.failed;
                        status = 1;
                        continue;
                    }
                    std::fprintf(stderr, "  %s %s %s: %s\n", test::server_name(kind), p->name,
                                 test::material_name(material),
                                 test::describe(l.figures, l.paplay_figures).c_str());
                    tally.add(l.figures);
                    paplay.add(l.paplay_figures);
                }
                // print_case stands first in the condition so that its line is printed whatever
                // the status. A missed goal sets 3 only while status is 0, so an earlier failed
                // run's 1 is kept.
                if (!print_case(test::server_name(kind), p->name, test::material_name(material),
                                tally, paplay) &&
                    status == 0)
                    status = 3;
                // Redirected output is usually block-buffered; flushing shows each finished case
                // before the next one's runs begin.
                std::fflush(stdout);
            }
        }
    }
    return status;
}
