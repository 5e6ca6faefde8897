// The speech-dispatcher module's benchmark, each figure the median of the runs:
//  - SPEAK to the first audio packet, sd_clipvoice spoken to on its protocol directly, for a
//    ten-word message (the first message of a module, and the later ones);
//  - spd-say to the first sound at a null sink, clipvoice and speech-dispatcher's espeak-ng
//    module side by side in one run of one private speech-dispatcher;
//  - the CPU time per second of speech of each module (the module and what it starts);
//  - each module's first Mandarin message, a fresh server each run.
// With --beside, another build's sd_clipvoice (main's, say) is measured in the same run.
//   sdmodule_bench [--runs N] [--beside PROGRAM]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_fixtures.h"
#include "sdmodule_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char kTenWords[] = "the quick brown fox jumps over the lazy dog clipvoice";
// About half a minute.
const std::string kLong = [] {
    std::string s;
    for (int i = 0; i < 6; ++i) s += "clipvoice says the quick brown fox jumps over the lazy dog ";
    return s;
}();

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Reads from `fd` until `want` is in what came; false at its end.
bool read_until(int fd, std::string* got, const std::string& want) {
    char buf[65536];
    while (got->find(want) == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got->append(buf, static_cast<size_t>(n));
    }
    return true;
}

void first_packet(int runs) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    test::TempDir dir;
    test::Env env;
    env["TMPDIR"] = dir.path().string();
    env["CLIPVOICE_STATE"] = (dir / "state").string();
    test::Child m({test::program_path("sd_clipvoice")}, env, test::Stdio{in[0], {}, {}, out[1]});
    ::close(in[0]);
    ::close(out[1]);
    auto send = [&](const std::string& s) { return ::write(in[1], s.data(), s.size()); };
    std::string got;
    send("INIT\nAUDIO\n");
    read_until(out[0], &got, "207 OK");
    send("audio_output_method=server\n.\n");
    read_until(out[0], &got, "203 OK AUDIO");
    std::vector<double> later;
    double first = 0;
    for (int r = 0; r <= runs; ++r) {
        got.clear();
        send("SPEAK\n");
        read_until(out[0], &got, "202 OK");
        got.clear();
        auto t0 = Clock::now();
        send(std::string(kTenWords) + "\n.\n");
        if (!read_until(out[0], &got, "705-AUDIO")) return;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r == 0)
            first = ms;
        else
            later.push_back(ms);
        send("STOP\n");
        read_until(out[0], &got, "703 STOP");
    }
    send("QUIT\n");
    ::close(in[1]);
    m.wait(10s);
    ::close(out[0]);
    std::printf(
        "SPEAK to the first audio packet, ten words: first message %.2f ms, later ones "
        "median %.2f ms (%d runs)\n",
        first, median(later), runs);
}

double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string x; rest >> x;) f.push_back(x);
    // utime, stime, cutime, cstime: fields 14 to 17, here from the third on
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) ticks += std::stod(f[static_cast<size_t>(i)]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A module of the run: its name in the server and its program.
struct Contender {
    std::string name;
    std::string program;
};

// From spd-say's start to the first loud sample at the sink.
double to_first_sound(const test::PulseServer& pulse, test::SpeechDispatcher& sd,
                      const std::vector<std::string>& args) {
    test::MonitorCapture cap(pulse);
    if (!cap.why().empty()) return -1.0;
    auto t0 = Clock::now();
    sd.say(args);
    auto c = cap.stop(200ms);
    size_t i = 0;
    while (i < c.frames.size() && std::abs(c.frames[i]) <= 2000) ++i;
    if (i == c.frames.size()) return -1.0;
    return std::chrono::duration<double, std::milli>(c.time_of(i) - t0).count();
}

std::string list(const std::vector<double>& v) {
    std::string s;
    for (double x : v) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.1f", s.empty() ? "" : " ", x);
        s += b;
    }
    return s;
}

void side_by_side(int runs, const std::string& beside) {
    test::PulseServer pulse;
    if (!pulse.running()) {
        std::printf("no sound server: %s\n", pulse.why().c_str());
        return;
    }
    // Another build's module (main's, say) beside this one: its own programs, these stores.
    test::TempDir confs;
    std::vector<test::ExtraModule> extra;
    std::vector<Contender> modules{{"clipvoice", test::program_path("sd_clipvoice")}};
    if (!beside.empty()) {
        std::ifstream in(std::filesystem::path(CLIPVOICE_BUILD_DIR) /
                         "share/clipvoice/speech-dispatcher/modules/clipvoice.conf");
        std::ostringstream conf;
        conf << in.rdbuf() << "\nClipvoicePrograms \""
             << std::filesystem::path(beside).parent_path().string() << "\"\n";
        confs.write("beside.conf", conf.str());
        extra.push_back({"beside", beside, (confs / "beside.conf").string()});
        modules.push_back({"beside", beside});
    }
    modules.push_back({"espeak-ng", "/usr/lib/speech-dispatcher-modules/sd_espeak-ng"});
    const size_t n = modules.size();
    // A module's first Mandarin message: a server of its own each run, the modules taken in
    // turn, a different one first each run.
    std::vector<std::vector<double>> first_zh(n);
    for (int r = 0; r < runs; ++r) {
        test::SpeechDispatcher fresh(pulse, false, extra);
        if (!fresh.running()) {
            std::printf("no speech-dispatcher: %s\n", fresh.why().c_str());
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            size_t k = (i + static_cast<size_t>(r)) % n;
            double ms = to_first_sound(
                pulse, fresh,
                {"-o", modules[k].name, "-l", "zh", "-w", "\xE4\xBD\xA0\xE5\xA5\xBD"});
            if (ms >= 0) first_zh[k].push_back(ms);
        }
    }
    test::SpeechDispatcher sd(pulse, false, extra);
    if (!sd.running()) {
        std::printf("no speech-dispatcher: %s\n", sd.why().c_str());
        return;
    }
    std::vector<std::vector<double>> first_ms(n), cpu(n), cancel_ms(n);
    std::vector<double> cpu_sum(n), seconds_sum(n);
    // Each module loaded and warm before the first measured run.
    for (const auto& m : modules) sd.say({"-o", m.name, "-w", "the fox"});
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < n; ++k) {
            double ms = to_first_sound(pulse, sd, {"-o", modules[k].name, "-w", kTenWords});
            if (ms >= 0) first_ms[k].push_back(ms);
        }
    }
    // Cancel: a long message a second and a half in, then spd-say -C; from the cancel's
    // start to the last loud sample at the sink.
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < n; ++k) {
            test::MonitorCapture cap(pulse);
            if (!cap.why().empty()) return;
            std::vector<std::string> argv{test::find_on_path("spd-say"), "-o", modules[k].name,
                                          kLong};
            test::Child speaking(argv, sd.client_env(), test::Stdio{});
            speaking.wait(10s);
            std::this_thread::sleep_for(1500ms);
            auto t0 = Clock::now();
            sd.say({"-C"});
            auto c = cap.stop(500ms);
            size_t last = c.frames.size();
            for (size_t j = 0; j < c.frames.size(); ++j)
                if (std::abs(c.frames[j]) > 2000) last = j;
            if (last < c.frames.size() && c.time_of(last) > t0 - 100ms)
                cancel_ms[k].push_back(std::max(
                    0.0, std::chrono::duration<double, std::milli>(c.time_of(last) - t0).count()));
        }
    }
    // CPU: the modules in turn, a long message each, every round; the clock ticks of /proc
    // are 10 ms, so the sums over all rounds are given beside the median.
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < n; ++k) {
            pid_t pid = sd.module_at(modules[k].program);
            if (pid < 0) continue;
            test::SinkRecorder rec(pulse, sd.tmp() / "cpu.wav");
            double before = cpu_seconds(pid);
            sd.say({"-o", modules[k].name, "-w", kLong});
            double used = cpu_seconds(pid) - before;
            auto w = rec.stop();
            if (!w) continue;
            size_t a = w->frames.size(), b = 0;
            for (size_t j = 0; j < w->frames.size(); ++j)
                if (std::abs(w->frames[j]) > 2000) a = std::min(a, j), b = j;
            if (a >= b) continue;
            double heard = static_cast<double>(b - a) / 44100;
            cpu[k].push_back(100 * used / heard);
            cpu_sum[k] += used;
            seconds_sum[k] += heard;
        }
    }
    for (size_t k = 0; k < n; ++k)
        std::printf(
            "%-10s spd-say to the first sound: median %6.1f ms (%zu runs); first Mandarin "
            "message: median %.1f ms, most %.1f (%s); cancel to silence: median %.1f ms (%zu "
            "runs); CPU per second of speech: median %.3f %%, all rounds %.3f %% (%.0f ms over "
            "%.0f s, %zu rounds)\n",
            modules[k].name.c_str(), median(first_ms[k]), first_ms[k].size(), median(first_zh[k]),
            first_zh[k].empty() ? 0 : *std::max_element(first_zh[k].begin(), first_zh[k].end()),
            list(first_zh[k]).c_str(), median(cancel_ms[k]), cancel_ms[k].size(), median(cpu[k]),
            seconds_sum[k] > 0 ? 100 * cpu_sum[k] / seconds_sum[k] : 0, 1000 * cpu_sum[k],
            seconds_sum[k], cpu[k].size());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string beside;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--beside") == 0) beside = argv[i + 1];
    }
    first_packet(runs * 5);
    side_by_side(runs, beside);
    return 0;
}
