// The live benchmark: the live tests' listening session (tests/live_session.h), run several
// times for each server, player and material, with paplay of the same recording beside each
// run. Prints a line per run and a summary per player and for paplay.
//   live_bench [--runs N] [--servers pulseaudio,pipewire] [--materials tone,demo] [PLAYERS...]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "live_session.h"

namespace {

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

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/// What the runs of one program on one server and material gave.
struct Tally {
    std::vector<size_t> dropouts;
    std::vector<double> correlation, wall_ratio, cpu_share, live_cpu_share, wakeups, first_ms,
        start_ms;
    int failed = 0;

    void add(const test::Figures& f) {
        dropouts.push_back(f.dropouts.size());
        correlation.push_back(f.alignment.correlation);
        wall_ratio.push_back(f.wall_ratio);
        cpu_share.push_back(100 * f.cpu_share);
        live_cpu_share.push_back(100 * f.live_cpu_share);
        wakeups.push_back(f.wakeups_per_second);
        first_ms.push_back(1000 * f.first_sound);
        start_ms.push_back(1000 * f.start);
    }
    void print(const char* server, const std::string& program, const char* material) const {
        std::string drops;
        for (size_t d : dropouts) drops += (drops.empty() ? "" : ",") + std::to_string(d);
        std::printf(
            "%-10s %-8s %-5s %4zu %-12s %8.4f %8.3f %7.2f %7.2f %7.0f %9.1f %8.1f%s\n", server,
            program.c_str(), material, dropouts.size(), drops.c_str(),
            correlation.empty() ? 0.0 : *std::min_element(correlation.begin(), correlation.end()),
            median(wall_ratio), median(cpu_share), median(live_cpu_share), median(wakeups),
            median(first_ms), median(start_ms),
            failed ? ("  (" + std::to_string(failed) + " failed)").c_str() : "");
    }
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> servers{"pulseaudio", "pipewire"}, materials{"tone", "demo"}, players;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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

    std::printf("%-10s %-8s %-5s %4s %-12s %8s %8s %7s %7s %7s %9s %8s\n", "server", "program",
                "what", "runs", "dropouts", "corr.min", "wall/snd", "CPU %", "live %", "wake/s",
                "first ms", "start ms");
    int status = 0;
    for (const auto& server_word : servers) {
        const auto kind =
            server_word == "pipewire" ? test::ServerKind::pipewire : test::ServerKind::pulseaudio;
        test::SoundServer server(kind);
        if (!server.running()) {
            std::fprintf(stderr, "live_bench: %s: %s\n", test::server_name(kind),
                         server.why().c_str());
            return 1;
        }
        for (const auto& material_word : materials) {
            const auto material =
                material_word == "demo" ? test::Material::demo : test::Material::tone;
            Tally paplay;
            for (const auto& name : players) {
                auto p = std::find_if(test::live_players().begin(), test::live_players().end(),
                                      [&](const auto& q) { return name == q.name; });
                if (p == test::live_players().end()) {
                    std::fprintf(stderr, "live_bench: no player %s\n", name.c_str());
                    return 2;
                }
                Tally tally;
                for (int r = 0; r < runs; ++r) {
                    test::Listening l = test::listen(server, *p, material);
                    if (!l.error.empty() || l.live.status != std::optional<int>(0)) {
                        std::fprintf(stderr, "live_bench: %s %s: %s%s\n", p->name,
                                     material_word.c_str(), l.error.c_str(), l.live.err.c_str());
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
                tally.print(test::server_name(kind), p->name, test::material_name(material));
            }
            paplay.print(test::server_name(kind), "paplay", test::material_name(material));
        }
    }
    return status;
}
