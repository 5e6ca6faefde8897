// Start-up of every program against /bin/true: whole processes (spawn to reaped), on trivial
// inputs, the cases taken in turn round after round so that a noisy host slows them alike.
//   startup_bench BINDIR [ROUNDS]       (default 300 rounds, after 20 not counted)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;  // added to the common environment
    std::string stdin_path;        // empty: /dev/null
    std::string remove_first;      // a file removed before each run, outside its time
    std::vector<double> ms;
};

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Spawns the case once and waits for it; the time it took, in ms, or a negative number when
// it did not end with status 0 or 1 (rowfix and clipjoin on trivial inputs may give 1).
double run_once(const Case& c, const std::vector<std::string>& common_env) {
    std::vector<char*> argv, envp;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : common_env) envp.push_back(const_cast<char*>(e.c_str()));
    for (const auto& e : c.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const char* in = c.stdin_path.empty() ? "/dev/null" : c.stdin_path.c_str();
    posix_spawn_file_actions_addopen(&fa, 0, in, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    double t0 = now_ms();
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t1 = now_ms();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return t1 - t0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench BINDIR [ROUNDS]\n");
        return 2;
    }
    const std::string bin = std::filesystem::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
    const int warmup = 20;

    // A directory of its own: no play-list, no sound server (an empty runtime directory and
    // home), the machine's state kept here.
    // STARTUP_DIR: where that directory is made (default /tmp): on ext4, replacing a file
    // (clipjoin's voice file, rowfix's output) costs more than a whole start on tmpfs.
    const char* parent = std::getenv("STARTUP_DIR");
    std::string tmpl = std::string(parent && *parent ? parent : "/tmp") + "/startup-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 2;
    const std::string work = tmpl;
    std::filesystem::create_directories(work + "/home");
    std::filesystem::create_directories(work + "/run");
    if (chdir(work.c_str()) != 0) return 2;
    std::ofstream(work + "/IN.QDX") << "abc";
    std::ofstream(work + "/OUT.QDX") << "";
    std::ofstream(work + "/rowfix.in") << "IN\nOUT\ny\n";  // y: replace OUT.QDX
    const std::vector<std::string> common_env = {"PATH=/usr/bin:/bin", "HOME=" + work + "/home",
                                                 "XDG_RUNTIME_DIR=" + work + "/run",
                                                 "CLIPVOICE_STATE=" + work + "/state"};

    // The default machine settings (audio auto, with no server), but for one run of lptsay.
    // clipjoin and rowfix write a file: once as a new file, once replacing the last run's.
    const std::string voc = work + "/QDXTMP.VOC", out = work + "/OUT.QDX";
    std::vector<Case> cases = {
        {"/bin/true", {"/bin/true"}, {}, {}, {}, {}},
        {"empty C++ main", {bin + "/startup_empty"}, {}, {}, {}, {}},
        {"lptsay ON, audio none", {bin + "/lptsay", "ON"}, {"CLIPVOICE_AUDIO=none"}, {}, {}, {}},
        {"lptsay ON", {bin + "/lptsay", "ON"}, {}, {}, {}, {}},
        {"spksay, no play-list", {bin + "/spksay"}, {}, {}, {}, {}},
        {"clipjoin, no play-list", {bin + "/clipjoin"}, {}, {}, voc, {}},
        {"clipjoin, replacing", {bin + "/clipjoin"}, {}, {}, {}, {}},
        {"cardsay, no file", {bin + "/cardsay"}, {}, {}, {}, {}},
        {"rowfix, 3 bytes", {bin + "/rowfix"}, {}, work + "/rowfix.in", out, {}},
        {"rowfix, replacing", {bin + "/rowfix"}, {}, work + "/rowfix.in", {}, {}},
        {"yinclip --version", {bin + "/yinclip", "--version"}, {}, {}, {}, {}},
    };
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [](const Case& c) { return access(c.argv[0].c_str(), X_OK) != 0; }),
                cases.end());

    for (int r = 0; r < warmup + rounds; ++r) {
        for (Case& c : cases) {
            if (!c.remove_first.empty()) unlink(c.remove_first.c_str());
            double ms = run_once(c, common_env);
            if (ms < 0) {
                std::fprintf(stderr, "%s failed\n", c.name.c_str());
                return 1;
            }
            if (r >= warmup) c.ms.push_back(ms);
        }
    }

    const double base = median(cases[0].ms);
    std::printf("%-24s %10s %10s %8s\n", "program", "median ms", "min ms", "x true");
    for (const Case& c : cases) {
        double med = median(c.ms);
        std::printf("%-24s %10.3f %10.3f %8.2f\n", c.name.c_str(), med,
                    *std::min_element(c.ms.begin(), c.ms.end()), med / base);
    }
    std::filesystem::remove_all(work);
    return 0;
}
