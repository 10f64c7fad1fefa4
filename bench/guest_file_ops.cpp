// The timed steps of the guard's benchmark, run inside the QEMU guest by
// guest-bench.sh (and once on the host, to time the same folder lookups
// natively). Static, so that the initramfs needs no libraries for it. Each
// step prints its figure on stdout as plain numbers; the script tags them.
//
//   guest_file_ops files DIR COUNT         create, write, chmod, rename, open
//                                          for reading and delete COUNT small
//                                          files in DIR: ms
//   guest_file_ops make-folders ROOT COUNT LIST
//                                          make COUNT folders below ROOT and
//                                          write them, ;-joined, to LIST
//   guest_file_ops resolve LIST            resolve and stat every folder of
//                                          LIST, as a reader of it must: ms
//   guest_file_ops stat LIST               one stat of every folder of LIST,
//                                          the least a lookup of it costs: ms
//   guest_file_ops write-settings INI LIST EXTRA PROGRAMS
//                                          replace INI by rename with
//                                          folderList = EXTRA then LIST's
//                                          folders; prints CLOCK_MONOTONIC ns
//                                          just before the rename
//   guest_file_ops start DAEMON ARG...     start DAEMON and wait for its
//                                          "ready" line: ms, then its pid
//   guest_file_ops stop PID                SIGTERM, then wait until it is gone
//   guest_file_ops latency WRITER INI LIST EXTRA PROGRAMS PROBE_DIR
//                                          have WRITER write-settings, then
//                                          chmod a file in PROBE_DIR every
//                                          ms until EPERM: ms from the
//                                          rename, then
//                                          the median ms from one try to
//                                          the next (the figure's grain)
//   guest_file_ops rss PID                 VmRSS in KiB
//   guest_file_ops cpu PID MS              PID's share of one CPU over MS ms
//   guest_file_ops hook-costs PREFIX PROGRAM DIR COUNT
//                                          run PROGRAM files DIR COUNT, then
//                                          for each BPF program named PREFIX*
//                                          that ran: name, calls, ns a call
//                                          (needs kernel.bpf_stats_enabled)

#include "bench_support.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/bpf.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "guest_file_ops: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void DieErrno(const std::string& what) { Die(what + ": " + std::strerror(errno)); }

void SleepMs(double ms)
{
    timespec ts{time_t(ms / 1000), long(ms * 1e6) % 1000000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        DieErrno("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whole buffer or die: a short write would make the figures meaningless.
void WriteAll(int fd, const char* data, size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            DieErrno("cannot write " + path);
        data += n;
        size -= size_t(n);
    }
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text.compare(start, end - start, "\n") != 0)
            entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// Each file goes through every kind of change the guard judges on an
// ordinary file: made, written, its mode changed, renamed, opened again for
// reading, deleted.
int Files(const std::string& dir, int count)
{
    static const char kData[] = "a small file's contents\n";
    const std::int64_t start = bench::NowNs();
    for (int i = 0; i < count; ++i) {
        const std::string path = dir + "/f" + std::to_string(i);
        const std::string renamed = path + ".r";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            DieErrno("cannot create " + path);
        WriteAll(fd, kData, sizeof kData - 1, path);
        if (close(fd) != 0)
            DieErrno("cannot close " + path);
        if (chmod(path.c_str(), 0600) != 0)
            DieErrno("cannot chmod " + path);
        if (rename(path.c_str(), renamed.c_str()) != 0)
            DieErrno("cannot rename " + path);
        fd = open(renamed.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            DieErrno("cannot open " + renamed);
        if (close(fd) != 0)
            DieErrno("cannot close " + renamed);
        if (unlink(renamed.c_str()) != 0)
            DieErrno("cannot delete " + renamed);
    }
    std::printf("%.3f\n", (bench::NowNs() - start) / 1e6);
    return 0;
}

int MakeFolders(const std::string& root, int count, const std::string& listPath)
{
    std::string list;
    for (const std::string& path : bench::MakeFolderList(count)) {
        const std::string folder = root + path;
        // mkdir -p: each component in turn, an existing one is fine.
        for (size_t slash = root.size() + 1; slash != std::string::npos;) {
            slash = folder.find('/', slash + 1);
            const std::string part = folder.substr(0, slash);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                DieErrno("cannot make " + part);
        }
        list += folder;
        list += ';';
    }
    const int fd = open(listPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        DieErrno("cannot write " + listPath);
    WriteAll(fd, list.data(), list.size(), listPath);
    close(fd);
    return 0;
}

int Resolve(const std::string& listPath, bool withRealpath)
{
    const std::vector<std::string> folders = SplitList(ReadFile(listPath));
    char real[PATH_MAX];
    const std::int64_t start = bench::NowNs();
    for (const std::string& folder : folders) {
        struct stat st {};
        if (withRealpath ? realpath(folder.c_str(), real) == nullptr || stat(real, &st) != 0
                         : stat(folder.c_str(), &st) != 0)
            DieErrno("cannot resolve " + folder);
    }
    std::printf("%.3f\n", (bench::NowNs() - start) / 1e6);
    return 0;
}

// Written beside the file and renamed over it, as the program's writers
// replace it.
int WriteSettings(const std::string& ini, const std::string& listPath, const std::string& extra,
                  const std::string& programs)
{
    std::string text = "[Dudezadez]\nfolderList=" + extra;
    if (listPath != "-")
        text += ReadFile(listPath);
    text += "\nallowedPrograms=" + programs + "\nguardMode=enforce\n";
    const std::string temp = ini + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        DieErrno("cannot write " + temp);
    WriteAll(fd, text.data(), text.size(), temp);
    if (close(fd) != 0)
        DieErrno("cannot write " + temp);
    // Read before the rename: the daemon the rename wakes may run first,
    // and a time read after it would leave that out.
    const std::int64_t renamed = bench::NowNs();
    if (rename(temp.c_str(), ini.c_str()) != 0)
        DieErrno("cannot rename " + temp + " to " + ini);
    std::printf("%lld\n", static_cast<long long>(renamed));
    return 0;
}

int Start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        DieErrno("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid;
    const std::int64_t start = bench::NowNs();
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        errno = error;
        DieErrno("cannot start " + args[0]);
    }
    // The daemon says "ready" once, after its first list is in the maps.
    std::string seen;
    char buffer[256];
    while (seen.find("ready\n") == std::string::npos) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Die(args[0] + " ended before it was ready");
        seen.append(buffer, size_t(n));
    }
    const double ms = (bench::NowNs() - start) / 1e6;
    // The write end stays with the daemon, which says nothing more there.
    close(pipeFds[0]);
    std::printf("%.3f %d\n", ms, int(pid));
    return 0;
}

// 'Z' for a zombie, 0 when the process is gone.
char ProcessState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

int Stop(pid_t pid)
{
    if (kill(pid, SIGTERM) != 0)
        DieErrno("cannot stop " + std::to_string(pid));
    // Not our child: the daemon outlived the step that started it.
    for (int i = 0; i < 60000; ++i) {
        const char state = ProcessState(pid);
        if (state == 0 || state == 'Z')
            return 0;
        SleepMs(1);
    }
    Die("process " + std::to_string(pid) + " did not stop");
}

int Latency(const std::vector<std::string>& writer, const std::string& probeDir)
{
    // A file made there before the change, whose mode is set again at each
    // try: one system call, so that trying every millisecond takes little
    // of the guest's one CPU from the daemon.
    const std::string probe = probeDir + "/latency-probe";
    const int made = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made < 0)
        DieErrno("cannot create " + probe);
    close(made);
    const bench::ChildRun run = bench::RunChild(writer, true);
    if (run.status != 0)
        Die(writer[0] + " could not write the settings");
    const std::int64_t written = std::atoll(run.output.c_str());
    bench::Series steps;
    std::int64_t last = 0;
    for (;;) {
        const std::int64_t tried = bench::NowNs();
        const int failed = chmod(probe.c_str(), 0644);
        const int err = errno;
        const std::int64_t now = bench::NowNs();
        // Denied at the first try, the step is that try alone.
        steps.Add((now - (last != 0 ? last : tried)) / 1e6);
        last = now;
        if (failed && err == EPERM) {
            std::printf("%.3f %.3f\n", (now - written) / 1e6, steps.Median());
            return 0;
        }
        if (failed) {
            errno = err;
            DieErrno("cannot change the mode of " + probe);
        }
        if (now - written > 60'000'000'000)
            Die(probeDir + " was not protected within 60 s of the change");
        SleepMs(1);
    }
}

int Rss(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) {
            std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
            return 0;
        }
    Die("no VmRSS for process " + std::to_string(pid));
}

// utime + stime in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        Die("no process " + std::to_string(pid));
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

int Cpu(pid_t pid, double ms)
{
    const long before = CpuTicks(pid);
    const std::int64_t start = bench::NowNs();
    SleepMs(ms);
    const long after = CpuTicks(pid);
    const double seconds = (bench::NowNs() - start) / 1e9;
    std::printf("%.1f\n", 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds);
    return 0;
}

long Bpf(int command, bpf_attr& attr) { return syscall(SYS_bpf, command, &attr, sizeof attr); }

struct RunStats {
    std::uint64_t calls = 0;
    std::uint64_t ns = 0;
};

// Every loaded BPF program whose name starts with prefix, by name. Getting
// the guard's programs by id needs an allowed process while it runs.
std::map<std::string, RunStats> ProgramStats(const std::string& prefix)
{
    std::map<std::string, RunStats> stats;
    __u32 id = 0;
    for (;;) {
        bpf_attr next{};
        next.start_id = id;
        if (Bpf(BPF_PROG_GET_NEXT_ID, next) != 0)
            break;
        id = next.next_id;
        bpf_attr get{};
        get.prog_id = id;
        const int fd = int(Bpf(BPF_PROG_GET_FD_BY_ID, get));
        if (fd < 0)
            DieErrno("cannot open BPF program " + std::to_string(id));
        bpf_prog_info info{};
        bpf_attr query{};
        query.info.bpf_fd = __u32(fd);
        query.info.info_len = sizeof info;
        query.info.info = reinterpret_cast<std::uintptr_t>(&info);
        if (Bpf(BPF_OBJ_GET_INFO_BY_FD, query) == 0 && std::strncmp(info.name, prefix.c_str(), prefix.size()) == 0) {
            RunStats& s = stats[info.name];
            s.calls += info.run_cnt;
            s.ns += info.run_time_ns;
        }
        close(fd);
    }
    return stats;
}

int HookCosts(const std::string& prefix, const std::string& program, const std::string& dir, const std::string& count)
{
    const std::map<std::string, RunStats> before = ProgramStats(prefix);
    // The workload's own process: it executes a program that is not allowed,
    // which clears the allowance it would otherwise inherit from us.
    const bench::ChildRun run = bench::RunChild({program, "files", dir, count});
    if (run.status != 0)
        Die(program + " files " + dir + " failed");
    for (const auto& [name, after] : ProgramStats(prefix)) {
        const auto found = before.find(name);
        const RunStats was = found != before.end() ? found->second : RunStats{};
        const std::uint64_t calls = after.calls - was.calls;
        if (calls > 0)
            std::printf("%s %llu %.1f\n", name.c_str(), static_cast<unsigned long long>(calls),
                        double(after.ns - was.ns) / double(calls));
    }
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: guest_file_ops files|make-folders|resolve|stat|write-settings|start|stop|latency|rss|cpu|"
                 "hook-costs ARG... (see the source's head)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string step = argv[1];
    const std::vector<std::string> a(argv + 2, argv + argc);
    if (step == "files" && a.size() == 2)
        return Files(a[0], std::atoi(a[1].c_str()));
    if (step == "make-folders" && a.size() == 3)
        return MakeFolders(a[0], std::atoi(a[1].c_str()), a[2]);
    if (step == "resolve" && a.size() == 1)
        return Resolve(a[0], true);
    if (step == "stat" && a.size() == 1)
        return Resolve(a[0], false);
    if (step == "write-settings" && a.size() == 4)
        return WriteSettings(a[0], a[1], a[2], a[3]);
    if (step == "start" && !a.empty())
        return Start(a);
    if (step == "stop" && a.size() == 1)
        return Stop(std::atoi(a[0].c_str()));
    if (step == "latency" && a.size() == 6)
        return Latency({a[0], "write-settings", a[1], a[2], a[3], a[4]}, a[5]);
    if (step == "rss" && a.size() == 1)
        return Rss(std::atoi(a[0].c_str()));
    if (step == "hook-costs" && a.size() == 4)
        return HookCosts(a[0], a[1], a[2], a[3]);
    if (step == "cpu" && a.size() == 2)
        return Cpu(std::atoi(a[0].c_str()), std::atof(a[1].c_str()));
    return Usage();
}
