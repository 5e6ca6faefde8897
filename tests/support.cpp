/*
 * Gives tests scratch directories, child runs of the built programs, lookups in /proc and an
 * in-process machine. TempDir is the common ground: run_program keeps the child's working
 * directory, state, trace and captured streams in it, and quiet_settings points a machine's state
 * there. A child's environment and arguments are complete before the fork, and its output is
 * gathered into a RunResult once it has ended. MachineFixture prepares the state directory first,
 * then builds the machine, makes it current and turns trace recording on; its destructor undoes
 * this in reverse.
 */
#include "support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/host/pace.h"
#include "platform/host/terminal.h"
#include "platform/machine/trace.h"
#include "platform/sound/lineout.h"

namespace test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "clipvoice-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and path_
    // is taken only after it succeeded.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again, in case a test took permissions away.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Runs before the increment, which is what opens a subdirectory: without the owner's bits
        // back by then, the walk could not descend into it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Errors go to ec, since an exception must not leave a destructor.
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream f(path_ / name, std::ios::binary);
    // A missing file reads as an empty string; exists() tells the two apart.
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& name) const {
    return fs::exists(path_ / name);
}

std::string program_path(const std::string& name) {
    return std::string(CLIPVOICE_BIN_DIR) + "/" + name;
}

std::vector<pid_t> players_with(const std::string& marker) {
    namespace fs = std::filesystem;
    std::vector<pid_t> found;
    std::set<std::string> players;
    // The exe links in /proc hold resolved paths, so the program paths are resolved too. The weak
    // form accepts a program that has not been built.
    for (const char* p : {"lptsay", "spksay", "clipjoin", "cardsay"})
        players.insert(fs::weakly_canonical(program_path(p)).string());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec2;
        fs::path exe = fs::read_symlink(e.path() / "exe", ec2);
        // The link can't be read when the process has just ended or belongs to another user; such
        // entries are skipped.
        if (ec2 || !players.count(exe.string())) continue;
        std::ifstream env(e.path() / "environ", std::ios::binary);
        std::ostringstream s;
        s << env.rdbuf();
        // The marker is sought anywhere in the block of NUL-separated variables, so it must be a
        // text that other runs' environments don't contain.
        if (s.str().find(marker) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> kids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may itself hold spaces and parentheses, so the last one counts:
        // in "42 (a) b) S 7" it is at 8, and reading from 10 gives state S and parent 7.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) kids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return kids;
}

RunResult run_program(const std::string& name, const TempDir& dir, const RunOptions& options) {
    std::map<std::string, std::string> env;
    if (const char* p = std::getenv("PATH")) env["PATH"] = p;
    if (const char* h = std::getenv("HOME")) env["HOME"] = h;
    env["CLIPVOICE_AUDIO"] = "none";
    env["CLIPVOICE_CLOCK"] = "virtual";
    env["CLIPVOICE_STATE"] = (dir.path() / ".state").string();
    fs::path trace = dir.path() / ".trace";
    // Without this, a run that writes no trace would return the lines of an earlier run in the
    // same directory.
    fs::remove(trace);
    if (options.trace) env["CLIPVOICE_TRACE"] = trace.string();
    // Later steps win: a test's values replace the defaults, and a name listed in unset is gone
    // even if env sets it.
    for (const auto& [k, v] : options.env) env[k] = v;
    for (const auto& k : options.unset) env.erase(k);

    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers go into the strings of envs, which must not grow or change from here until
    // execve.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program_path(name);
    std::vector<std::string> args{prog};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Files rather than pipes for output, so a program that writes a lot never blocks.
    fs::path out_path = dir.path() / ".stdout", err_path = dir.path() / ".stderr",
             in_path = dir.path() / ".stdin";
    {
        // The block closes the stream, so the whole input is in the file before the child opens
        // it.
        std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
        in << options.input;
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child makes only plain system calls and leaves by _exit, so it neither flushes stdio
        // buffers copied from the test nor runs its exit handlers. Status 127 stands for a failed
        // setup as well as a failed execve.
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult r;
    // An exit with 2 gives 2; death by SIGTERM (15) gives 143.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    fs::remove(out_path);
    fs::remove(err_path);
    fs::remove(in_path);
    // With no trace file the loop adds nothing and the result's trace stays empty.
    std::ifstream t(trace);
    for (std::string line; std::getline(t, line);) r.trace.push_back(line);
    return r;
}

std::vector<std::string> lines_starting(const std::vector<std::string>& trace,
                                        const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : trace)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

pc::Settings quiet_settings(const TempDir& dir) {
    pc::Settings s;
    s.audio = pc::AudioKind::kNone;
    s.clock = pc::ClockKind::kVirtual;
    s.state_dir = (dir.path() / ".state").string();
    return s;
}

pc::Host quiet_host(const pc::Settings& settings) {
    pc::Host host = pc::make_host(settings);
    host.terminal.reset();
    return host;
}

pc::Settings traced_settings(const TempDir& dir) {
    pc::Settings s = quiet_settings(dir);
    // Named differently from run_program's .trace, so both kinds of run can share a directory.
    s.trace_path = (dir / "trace").string();
    return s;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> entries(const fs::path& p) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p, ec)) names.push_back(e.path().filename());
    return names;
}

MachineFixture::MachineFixture(const TempDir& dir) : MachineFixture(dir, quiet_settings(dir)) {}

MachineFixture::MachineFixture(const TempDir& dir, const pc::Settings& settings) {
    std::string error;
    if (!pc::prepare_state_dir(
            settings.state_dir.empty() ? (dir.path() / ".state").string() : settings.state_dir,
            &error))
        throw std::runtime_error(error);
    machine_ = std::make_unique<pc::Computer>(settings, quiet_host(settings));
    // Refers to the machine, so it is made after it and must be gone before it.
    scope_ = std::make_unique<pc::ScopedMachine>(*machine_);
    machine_->trace().set_recording(true);
}

MachineFixture::~MachineFixture() {
    machine_->trace().set_recording(false);
    scope_.reset();
    machine_.reset();
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    // Unsigned, so that bytes from 0x80 up don't turn into negative indexes: 0xa7 gives 10 and 7,
    // hence "a7".
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

}  // namespace test
