#pragma once
// What every benchmark program shares: the clock, the summary of a series of
// runs, the table rows they print, and the made-up folder lists they load.
//
// Each benchmark prints its results as rows of one Markdown table (see
// run-benchmarks.sh for the header); progress goes to stderr.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

inline std::int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Series {
    std::vector<double> values;

    void Add(double v) { values.push_back(v); }
    bool Empty() const { return values.empty(); }
    double Median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        if (n == 0)
            return 0;
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// "12.3 ms (11.9–14.0)": median, then the smallest and largest run.
inline std::string Describe(const Series& s, const char* unit, int decimals)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%.*f %s (%.*f–%.*f)", decimals, s.Median(), unit, decimals, s.Min(), decimals,
                  s.Max());
    return buffer;
}

inline int DecimalsFor(double typical) { return typical >= 100 ? 0 : typical >= 10 ? 1 : typical >= 1 ? 2 : 3; }

inline std::string DescribeTime(const Series& s) { return Describe(s, "ms", DecimalsFor(s.Median())); }

inline std::string Fixed(double v, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// One row of the results table:
// | measure | Dudezadez | floor | ratio | target | met |
inline void PrintRow(const std::string& measure, const std::string& program, const std::string& floor,
                     const std::string& ratio, const std::string& target, bool hasTarget, bool met)
{
    std::printf("| %s | %s | %s | %s | %s | %s |\n", measure.c_str(), program.c_str(), floor.c_str(), ratio.c_str(),
                target.c_str(),
                !hasTarget ? "—"
                : met      ? "yes"
                           : "**no**");
    std::fflush(stdout);
}

// A time measured against a floor: the ratio of the medians, met when it is
// at most limit.
inline void PrintRatioRow(const std::string& measure, const Series& program, const Series& floor, double limit)
{
    const double ratio = program.Median() / floor.Median();
    PrintRow(measure, DescribeTime(program), DescribeTime(floor), Fixed(ratio, 2) + "×",
             "≤ " + Fixed(limit, limit == double(int(limit)) ? 0 : 1) + "×", true, ratio <= limit);
}

// ---------------------------------------------------------------- processes

struct ChildRun {
    double ms = 0;         // from posix_spawn to the end of waitpid
    int status = -1;       // the exit status, or -1 when it did not exit
    std::string output;    // its standard output, when kept
    std::size_t bytes = 0; // how much it wrote to standard output
    std::size_t lines = 0; // and how many '\n' were in it
};

// Runs argv[0] (searched in PATH when it names no folder; no shell) with
// standard input from /dev/null and standard output into a pipe that is read
// to its end, as a reader of the program's output would; standard error is
// shared.
inline ChildRun RunChild(const std::vector<std::string>& args, bool keepOutput = false)
{
    ChildRun run;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    char buffer[65536];
    pid_t pid;
    const std::int64_t start = NowNs();
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        return run;
    }
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.bytes += std::size_t(n);
        run.lines += std::size_t(std::count(buffer, buffer + n, '\n'));
        if (keepOutput)
            run.output.append(buffer, std::size_t(n));
    }
    close(pipeFds[0]);
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.ms = (NowNs() - start) / 1e6;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// ---------------------------------------------------------------- folder lists

// A small fixed generator, so that every machine and every run gets the same
// list (std::mt19937's distributions are not the same everywhere).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    std::uint32_t Next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state_ >> 33);
    }
    int Below(int n) { return int(Next() % std::uint32_t(n)); }
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }

private:
    std::uint64_t state_;
};

// Folder paths as people keep them: /home/<user>/ then two to four
// components of 5 to 15 characters, about one in four of them Chinese.
// All different, in the order generated.
inline std::vector<std::string> MakeFolderList(int count, std::uint64_t seed = 1)
{
    static const char* const users[] = {"alice", "wang.fang", "zhangwei", "li_na", "chen", "bob", "liuyang", "admin"};
    static const char* const latin[]
        = {"Documents", "Projects", "backup", "photos", "Music",   "archive", "work",    "reports", "Downloads", "src",
           "data",      "invoices", "Videos", "notes",  "clients", "drafts",  "exports", "scans",   "templates", "old"};
    static const char* const chinese[] = {"文档", "项目", "照片", "备份", "资料", "工作", "合同", "财务",
                                          "报告", "客户", "音乐", "视频", "下载", "学习", "课程", "设计"};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    Random random(seed);
    std::set<std::string> seen;
    std::vector<std::string> out;
    out.reserve(count);
    while (int(out.size()) < count) {
        std::string path = "/home/";
        path += users[random.Below(8)];
        const int components = random.Between(2, 4);
        for (int c = 0; c < components; ++c) {
            path += '/';
            if (random.Below(4) == 0) {
                // Two to five Chinese characters, sometimes with a number.
                const int words = random.Between(1, 2);
                for (int w = 0; w < words; ++w)
                    path += chinese[random.Below(16)];
                if (random.Below(2))
                    path += std::to_string(random.Between(1, 2024));
            } else {
                std::string name = latin[random.Below(20)];
                const int length = random.Between(5, 15);
                if (int(name.size()) > length)
                    name.resize(length);
                if (int(name.size()) < length)
                    name += '_';
                while (int(name.size()) < length)
                    name += letters[random.Below(sizeof letters - 1)];
                path += name;
            }
        }
        if (seen.insert(path).second)
            out.push_back(std::move(path));
    }
    return out;
}

// The settings file the program reads at start, holding entries.
inline std::string SettingsFileText(const std::vector<std::string>& entries)
{
    std::string text = "[Dudezadez]\nfolderList=";
    for (const std::string& e : entries) {
        text += e;
        text += ';';
    }
    text += '\n';
    return text;
}

} // namespace bench
