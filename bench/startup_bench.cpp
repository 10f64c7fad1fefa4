// startup_bench --program PATH --floor PATH --hook PATH --work DIR [--runs N]
//
// Start-up and idle memory of the program on the X server named by $DISPLAY,
// against the floor program (startup_floor) on the same server:
//  - start-up: from just before the exec to the first painted frame, as
//    reported by the preloaded first-frame hook (first_frame_hook.cpp) in
//    both programs alike;
//  - CPU time until then (all threads, /proc/<pid>/task/*/schedstat), which
//    other work on the machine disturbs less than the elapsed time;
//  - idle memory: VmRSS and the Pss of /proc/<pid>/smaps_rollup one second
//    after that frame.
// The program runs with an empty list and with a list of 10,000 folders. The
// three kinds of run take turns, in a rotating order, after one warm-up run
// each. Every run gets LANG=C.UTF-8, its own WINDIR, and an empty folder as
// its current folder; nothing else from the caller's environment.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"

using namespace bench;

namespace {

// Parse fills this in and ends the program if one of the four paths is missing, so the rest of the
// code can rely on them being set. The two programs and the hook are absolute by then.
struct Options {
    std::string program, floor, hook, work;
    int runs = 9;
};

// The figures of one run, as RunOnce returns them; main spreads them over the series of the run's
// Kind.
struct Sample {
    double startupMs = 0;
    double cpuMs = 0; // on-CPU time of all its threads until the first frame
    // Stays 0 when the program reported no "app" mark, which is not treated as a failure.
    double appMs = 0; // exec to QApplication constructed
    double rssMiB = 0;
    double pssMiB = 0;
};

// One of the three configurations compared: which binary runs with which WINDIR, and the series
// that gather its samples.
struct Kind {
    std::string name;
    std::string binary;
    std::string windir;
    Series startup, app, cpu, rss, pss;
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "startup_bench: %s\n", message.c_str());
    std::exit(1);
}

// A folder left by an earlier run is accepted as it is, and its mode is not changed. Parents are
// not created, so they must be made first.
void MakeDir(const std::string& path, mode_t mode = 0755)
{
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        Fail("cannot create " + path + ": " + std::strerror(errno));
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        Fail("cannot write " + path);
}

// kB figures of a /proc file's "Name: value kB" lines.
double ProcKiB(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the match, so that "Pss" does not also pick up a line such as
        // "Pss_Anon:". From "VmRSS:   20480 kB", atof skips the blanks, stops before the unit and
        // gives 20480.
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::atof(line.c_str() + name.size() + 1);
    }
    // No real figure is negative, and the result is still below zero after the caller divides it
    // by 1024, which is how RunOnce notices it.
    return -1;
}

// Nanoseconds on a CPU, summed over the live threads of a process.
double CpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            double onCpu = 0;
            // The first field of schedstat is the time on the CPU. A thread that ended since
            // readdir listed it has no readable file and adds nothing.
            if (in >> onCpu)
                ns += onCpu;
        }
        closedir(dir);
    }
    return ns / 1e6;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Asks the program to end and gives it about 2 s (200 waits of 10 ms) before killing it. The child
// is reaped either way, so no run leaves a process behind to disturb the next.
void EndChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Sample RunOnce(const Options& options, const Kind& kind, const std::string& log)
{
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; only the copy made as
    // descriptor 3 below survives the exec, since dup2 does not pass the flag on.
    if (pipe2(fds, O_CLOEXEC) != 0)
        Fail("pipe");

    const char* display = std::getenv("DISPLAY");
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {
        std::string("DISPLAY=") + (display ? display : ""),
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
        "LANG=C.UTF-8",
        "HOME=" + options.work + "/home",
        "XDG_RUNTIME_DIR=" + options.work + "/runtime",
        "WINDIR=" + kind.windir,
        "LD_PRELOAD=" + options.hook,
        "DUDEZADEZ_BENCH_FIRST_FRAME=3",
    };
    // These pointers lead into the strings of env, which must not be changed or resized until the
    // spawn is done.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = kind.binary;
    char* argv[] = {binary.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptor number must match the 3 given in DUDEZADEZ_BENCH_FIRST_FRAME above.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // The actions run in the order they are added: the log is opened before the change of folder,
    // so a relative path still counts from the caller's folder, and stderr is copied from stdout
    // only once that is the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string cwd = options.work + "/cwd";
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    pid_t pid;
    // The reported marks have this value subtracted from them, so both must come from the same
    // clock.
    const std::int64_t start = NowNs();
    const int err = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the write end still open here, read would never report the end of the pipe, and a
    // program that died early would be waited for until the deadline.
    close(fds[1]);
    if (err != 0)
        Fail("cannot start " + binary + ": " + std::strerror(err));

    std::map<std::string, std::int64_t> marks;
    std::string pending;
    const std::int64_t deadline = start + 60ll * 1000000000;
    while (!marks.count("frame")) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int((deadline - NowNs()) / 1000000);
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break; // the program ended
        pending.append(buffer, size_t(n));
        // A read may end in the middle of a line or bring several at once, so only whole lines are
        // taken and the rest waits in pending. "app 120\nfra" followed by "me 340\n" gives app =
        // 120 and frame = 340.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            std::istringstream line(pending.substr(0, nl));
            std::string what;
            long long ns = 0;
            line >> what >> ns;
            marks[what] = ns;
        }
    }
    close(fds[0]);
    if (!marks.count("frame")) {
        EndChild(pid);
        Fail(kind.name + ": no first frame reported within 60 s; it printed:\n" + ReadAll(log));
    }

    Sample sample;
    // Read first, because the threads go on using the CPU after the frame; the elapsed times come
    // from the marks and do not suffer from waiting.
    sample.cpuMs = CpuMs(pid);
    sample.startupMs = double(marks["frame"] - start) / 1e6;
    sample.appMs = marks.count("app") ? double(marks["app"] - start) / 1e6 : 0;

    // Counted from the frame itself, not from now, so that a late wake-up here does not lengthen
    // the idle time.
    const std::int64_t idleUntil = marks["frame"] + 1000000000ll;
    // usleep may return early, hence the loop. With 400,000,000 ns left it sleeps 400,000 µs, and
    // never asks for less than 1 ms.
    while (NowNs() < idleUntil)
        usleep(useconds_t(std::max<std::int64_t>(1000, (idleUntil - NowNs()) / 1000)));
    const std::string proc = "/proc/" + std::to_string(pid);
    sample.rssMiB = ProcKiB(proc + "/status", "VmRSS") / 1024;
    sample.pssMiB = ProcKiB(proc + "/smaps_rollup", "Pss") / 1024;
    // A program that has ended stays a zombie until EndChild reaps it: its pid cannot pass to
    // another process, but its memory figures are gone.
    if (sample.rssMiB < 0 || sample.pssMiB < 0) {
        EndChild(pid);
        Fail(kind.name + ": ended before its memory could be read; it printed:\n" + ReadAll(log));
    }
    EndChild(pid);
    return sample;
}

Options Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--program")
            o.program = value;
        else if (key == "--floor")
            o.floor = value;
        else if (key == "--hook")
            o.hook = value;
        else if (key == "--work")
            o.work = value;
        else if (key == "--runs")
            o.runs = std::max(1, std::atoi(value.c_str()));
        else
            Fail("unknown option " + key);
    }
    if (o.program.empty() || o.floor.empty() || o.hook.empty() || o.work.empty())
        Fail("usage: startup_bench --program PATH --floor PATH --hook PATH --work DIR [--runs N]");
    // The programs start in another folder.
    for (std::string* path : {&o.program, &o.floor, &o.hook}) {
        // Given a null buffer, realpath allocates the result, which is freed once copied. It also
        // fails for a path that does not exist, so a mistyped one is caught before any run.
        char* absolute = realpath(path->c_str(), nullptr);
        if (!absolute)
            Fail(*path + ": " + std::strerror(errno));
        *path = absolute;
        std::free(absolute);
    }
    return o;
}

std::string MiB(const Series& s) { return Describe(s, "MiB", 1); }

} // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    if (!std::getenv("DISPLAY"))
        Fail("DISPLAY is not set");

    MakeDir(options.work);
    MakeDir(options.work + "/home");
    MakeDir(options.work + "/cwd");
    // The XDG rules want the runtime folder open to its owner only.
    MakeDir(options.work + "/runtime", 0700);
    MakeDir(options.work + "/windir-empty");
    MakeDir(options.work + "/windir-10k");
    // A settings file left in the work folder would make this list no longer empty. Usually there
    // is none, so the result is ignored.
    unlink((options.work + "/windir-empty/Dudezadez.ini").c_str());
    WriteText(options.work + "/windir-10k/Dudezadez.ini", SettingsFileText(MakeFolderList(10000)));

    // The floor must stay at index 0: the tables below compare the kinds from index 1 on with it.
    std::vector<Kind> kinds(3);
    kinds[0].name = "floor";
    kinds[0].binary = options.floor;
    kinds[0].windir = options.work + "/windir-empty";
    kinds[1].name = "empty list";
    kinds[1].binary = options.program;
    kinds[1].windir = options.work + "/windir-empty";
    kinds[2].name = "10,000 entries";
    kinds[2].binary = options.program;
    kinds[2].windir = options.work + "/windir-10k";

    // Round -1 is the warm-up, which is printed but not added to the series.
    for (int round = -1; round < options.runs; ++round) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            // Each round starts one kind further on, so that no kind always follows the same point
            // of a round: the warm-up goes 0, 1, 2, round 0 goes 1, 2, 0 and round 1 goes 2, 0, 1.
            Kind& kind = kinds[(k + size_t(round + 1)) % kinds.size()];
            const Sample s = RunOnce(options, kind, options.work + "/program.log");
            std::fprintf(stderr,
                         "  start-up %-15s %s %7.1f ms (QApplication at %6.1f ms, CPU %6.1f ms)  RSS %6.1f MiB  "
                         "PSS %6.1f MiB\n",
                         kind.name.c_str(), round < 0 ? "warm-up" : "       ", s.startupMs, s.appMs, s.cpuMs, s.rssMiB,
                         s.pssMiB);
            if (round < 0)
                continue;
            kind.startup.Add(s.startupMs);
            kind.app.Add(s.appMs);
            kind.cpu.Add(s.cpuMs);
            kind.rss.Add(s.rssMiB);
            kind.pss.Add(s.pssMiB);
        }
    }

    const Kind& floor = kinds[0];
    PrintRatioRow("Start-up to first frame, empty list", kinds[1].startup, floor.startup, 1.3);
    PrintRatioRow("Start-up to first frame, 10,000 entries", kinds[2].startup, floor.startup, 1.5);
    // Less disturbed by other work on the machine than the elapsed time.
    for (size_t k = 1; k < kinds.size(); ++k) {
        PrintRow("CPU time to first frame, " + kinds[k].name, DescribeTime(kinds[k].cpu), DescribeTime(floor.cpu),
                 Fixed(kinds[k].cpu.Median() / floor.cpu.Median(), 2) + "×", "—", false, false);
    }
    for (size_t k = 1; k < kinds.size(); ++k) {
        const double extra = kinds[k].rss.Median() - floor.rss.Median();
        // A negative difference brings its own minus sign, so only the plus has to be added. The
        // target is checked against the unrounded difference of the medians, so 10.04 is shown as
        // +10.0 and still misses it.
        PrintRow("Idle RSS, " + kinds[k].name, MiB(kinds[k].rss), MiB(floor.rss),
                 (extra >= 0 ? "+" : "") + Fixed(extra, 1) + " MiB", "≤ floor + 10 MiB", true, extra <= 10);
    }
    for (size_t k = 1; k < kinds.size(); ++k) {
        const double extra = kinds[k].pss.Median() - floor.pss.Median();
        // Shown for information: unlike RSS, this row has no target.
        PrintRow("Idle PSS, " + kinds[k].name, MiB(kinds[k].pss), MiB(floor.pss),
                 (extra >= 0 ? "+" : "") + Fixed(extra, 1) + " MiB", "—", false, false);
    }
    std::fprintf(stderr,
                 "  exec to QApplication constructed (median): floor %.1f ms, empty list %.1f ms, "
                 "10,000 entries %.1f ms\n",
                 floor.app.Median(), kinds[1].app.Median(), kinds[2].app.Median());
    return 0;
}
