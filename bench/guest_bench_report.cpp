// The guard's figures from one boot of a guest kernel, read from the guest's
// console ("BENCH name value" lines on stdin), as rows of the results table.
//
//   guest_bench_report --kernel LABEL [--clock NAME] [--native-resolve MS]
//                      [--again CONSOLE2] < console
//
// The on/off workloads are compared best against best, as the emulator's
// noise only ever adds time; the spread of the rounds and of the per-round
// ratios is shown beside them. --native-resolve is the host's own time for
// the folder lookups that the guest also times, which shows how much slower
// the emulated machine is. --clock names the guest's clock in the rows
// ("icount": QEMU's instruction counting, on which the guest's time is its
// instruction count). --again is a second boot's console on the same
// clock: a row says how far apart the two boots' figures are, at most 1 %
// for a clock that does not move. Exit status 1 when a figure is missing.

#include "bench_support.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Console {
    std::string kernel;
    std::string settings;
    std::map<std::string, bench::Series> figures;
};

Console Read(std::istream& in)
{
    Console console;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string tag, name;
        if (!(words >> tag >> name) || tag != "BENCH")
            continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (name == "kernel")
            console.kernel = rest;
        else if (name == "setting")
            console.settings = rest;
        else if (!rest.empty())
            console.figures[name].Add(std::strtod(rest.c_str(), nullptr));
    }
    return console;
}

std::string Ms(double v) { return bench::Fixed(v, bench::DecimalsFor(v)) + " ms"; }

// "12.3 ms best (12.3–15.0, 7 rounds)"
std::string DescribeBest(const bench::Series& s)
{
    return Ms(s.Min()) + " best (" + bench::Fixed(s.Min(), bench::DecimalsFor(s.Min())) + "–"
           + bench::Fixed(s.Max(), bench::DecimalsFor(s.Min())) + ", " + std::to_string(s.values.size()) + " rounds)";
}

std::string Mib(double kib) { return bench::Fixed(kib / 1024, 1) + " MiB"; }

class Report {
public:
    Report(const Console& console, const std::string& label) : console_(console), label_(label) {}

    bool missing = false;

    const bench::Series& Get(const std::string& name)
    {
        static const bench::Series none;
        const auto found = console_.figures.find(name);
        if (found == console_.figures.end() || found->second.Empty()) {
            std::fprintf(stderr, "guest_bench_report: the console has no %s figures\n", name.c_str());
            missing = true;
            return none;
        }
        return found->second;
    }

    // No target when limit is 0. The states compared are "on" and "off"
    // unless named.
    void OnOff(const std::string& what, const std::string& name, double limit, const std::string& onState = "on",
               const std::string& offState = "off")
    {
        const bench::Series& on = Get(name + "-" + onState);
        const bench::Series& off = Get(name + "-" + offState);
        if (on.Empty() || off.Empty())
            return;
        bench::Series perRound;
        for (size_t i = 0; i < on.values.size() && i < off.values.size(); ++i)
            perRound.Add(on.values[i] / off.values[i]);
        const double ratio = on.Min() / off.Min();
        const bool hasLimit = limit > 0;
        bench::PrintRow(label_ + what + "; " + StateName(onState) + " against " + StateName(offState)
                            + ", best of each (rounds' own ratios " + bench::Fixed(perRound.Min(), 2) + "–"
                            + bench::Fixed(perRound.Max(), 2) + ")",
                        DescribeBest(on), DescribeBest(off), bench::Fixed(ratio, 2) + "×",
                        hasLimit ? "≤ " + bench::Fixed(limit, 2) + "×" : "—", hasLimit, ratio <= limit);
    }

    // Each guard program that ran for the deep files: its own time a call
    // there against 1 folder deep, and how often it ran a file.
    void Hooks()
    {
        const std::string deep = "hook-deep-";
        const size_t at = console_.settings.find("files=");
        const double files = at == std::string::npos ? 0 : std::strtod(console_.settings.c_str() + at + 6, nullptr);
        for (const auto& [name, perCall] : console_.figures) {
            if (name.rfind(deep, 0) != 0)
                continue;
            const std::string program = name.substr(deep.size());
            const bench::Series& shallow = Get("hook-shallow-" + program);
            const bench::Series& calls = Get("calls-deep-" + program);
            // Programs the workload does not run (exec, fork: its own start)
            // say nothing about its files.
            if (shallow.Empty() || calls.Empty() || files <= 0 || calls.Median() < files / 2)
                continue;
            bench::PrintRow(label_ + "BPF program " + program + "'s own time a call (kernel BPF statistics), "
                                + bench::Fixed(calls.Median() / files, 1)
                                + " calls a file: files 10 folders deep outside, against 1 deep",
                            bench::Fixed(perCall.Median(), 0) + " ns", bench::Fixed(shallow.Median(), 0) + " ns",
                            bench::Fixed(perCall.Median() / shallow.Median(), 2) + "×", "—", false, false);
        }
    }

    // The daemon's own time for its first pass (from reading the settings
    // file to the maps written, which it logs), against the same pass with
    // none listed; then start to "ready", which adds loading the BPF
    // programs and is as noisy as a whole process start in the emulator.
    void Load()
    {
        const bench::Series& applied = Get("apply-10000");
        const bench::Series& appliedEmpty = Get("apply-empty");
        const bench::Series& stats = Get("stat-10000");
        if (!applied.Empty() && !appliedEmpty.Empty() && !stats.Empty())
            bench::PrintRow(label_
                                + "10,000 protected folders put in force: the daemon's own time from reading the "
                                  "settings file to the maps written, at its start (median of "
                                + std::to_string(applied.values.size()) + "; with none listed "
                                + bench::DescribeTime(appliedEmpty)
                                + "), against one stat of each folder by another process just before",
                            bench::DescribeTime(applied), bench::DescribeTime(stats),
                            bench::Fixed(applied.Median() / stats.Median(), 2) + "×", "≤ 100 ms and ≤ 1.50×", true,
                            applied.Median() <= 100 && applied.Median() <= 1.5 * stats.Median());
        const bench::Series& full = Get("load-10000");
        const bench::Series& empty = Get("load-empty");
        if (full.Empty() || empty.Empty())
            return;
        // Each start with the list against the start without it just before.
        bench::Series extra;
        for (size_t i = 0; i < full.values.size() && i < empty.values.size(); ++i)
            extra.Add(full.values[i] - empty.values[i]);
        bench::PrintRow(label_
                            + "the same seen from outside: start to \"ready\" with them, less the same "
                              "start with none listed (median of "
                            + std::to_string(extra.values.size()) + "; start to ready with them "
                            + bench::DescribeTime(full) + ")",
                        bench::DescribeTime(extra), bench::DescribeTime(empty) + " with none", "—", "—", false, false);
        bench::PrintRow(label_
                            + "start to \"ready\" with none listed: loading and verifying the BPF programs, "
                              "attaching and pinning them, the first pass (median of "
                            + std::to_string(empty.values.size()) + ")",
                        bench::DescribeTime(empty), "—", "—", "≤ 1 s", true, empty.Median() <= 1000);
    }

    // From the rename to the first denied create, as a program sees it; the
    // daemon's own pass and the probe's step (one try every so often, which
    // the figure cannot be finer than) beside it.
    void Change(const std::string& what, const std::string& name)
    {
        const bench::Series& change = Get(name);
        const bench::Series& applied = Get("apply-" + name);
        const bench::Series& step = Get("probe-step-" + name);
        if (change.Empty() || applied.Empty() || step.Empty())
            return;
        bench::PrintRow(label_ + "a folder added to " + what
                            + " in force: from the rename of the settings file to the first change there that is "
                              "denied (a chmod, one system call a try; median of "
                            + std::to_string(change.values.size()) + "; the daemon's own pass "
                            + bench::DescribeTime(applied) + ")",
                        bench::DescribeTime(change), bench::DescribeTime(step) + " a try of the probe", "—", "≤ 50 ms",
                        true, change.Median() <= 50);
    }

    void Memory()
    {
        const bench::Series& started = Get("rss-10000");
        const bench::Series& settled = Get("rss-10000-settled");
        const bench::Series& empty = Get("rss-empty");
        if (started.Empty() || settled.Empty() || empty.Empty())
            return;
        const double most = std::max(started.Max(), settled.Max());
        bench::PrintRow(label_ + "the daemon's resident memory (VmRSS) with 10,000 folders, the most seen: when ready ("
                            + std::to_string(started.values.size()) + " starts) and after 10 s of running",
                        Mib(most), Mib(empty.Median()) + " with none", "—", "≤ 10 MiB", true, most <= 10 * 1024);
    }

    void Idle()
    {
        const bench::Series& cpu = Get("cpu-idle-10000");
        const bench::Series& shortList = Get("cpu-idle-short");
        if (cpu.Empty() || shortList.Empty())
            return;
        bench::PrintRow(label_
                            + "the daemon's CPU while nothing changes, 10,000 folders listed (over 10 s), against "
                              "one folder listed (over 5 s)",
                        bench::Fixed(cpu.Median(), 1) + " % of one CPU",
                        bench::Fixed(shortList.Median(), 1) + " % of one CPU", "—", "—", false, false);
    }

    void Emulation(double nativeMs)
    {
        const bench::Series& guest = Get("resolve-10000");
        if (guest.Empty() || nativeMs <= 0)
            return;
        bench::PrintRow(label_
                            + "emulation's slowness: 10,000 folders resolved and looked up (realpath, stat), "
                              "in the guest against this machine natively",
                        Ms(guest.Median()), Ms(nativeMs), bench::Fixed(guest.Median() / nativeMs, 1) + "×", "—", false,
                        false);
    }

    // Each figure of this boot against the same figure of another boot on
    // the same clock: the largest relative difference of their medians.
    void Agreement(const Console& again)
    {
        double worst = 0;
        std::string worstName;
        size_t compared = 0, withinGrain = 0;
        for (const auto& [name, mine] : console_.figures) {
            const auto other = again.figures.find(name);
            if (other == again.figures.end() || mine.Empty() || other->second.Empty())
                continue;
            const double a = mine.Median(), b = other->second.Median();
            ++compared;
            // A latency cannot be finer than its probe's step between
            // tries: within one step, the two boots agree.
            const auto grain = console_.figures.find("probe-step-" + name);
            if (grain != console_.figures.end() && !grain->second.Empty()
                && std::fabs(a - b) <= grain->second.Median()) {
                ++withinGrain;
                continue;
            }
            const double scale = std::max(std::fabs(a), std::fabs(b));
            const double difference = scale == 0 ? 0 : std::fabs(a - b) / scale;
            if (difference >= worst) {
                worst = difference;
                worstName = name;
            }
        }
        if (compared == 0) {
            std::fprintf(stderr, "guest_bench_report: the second boot's console has none of these figures\n");
            missing = true;
            return;
        }
        bench::PrintRow(label_ + "a second boot on the same clock: the largest difference of any of the "
                            + std::to_string(compared) + " figures from this boot's (" + worstName + "; "
                            + std::to_string(withinGrain) + " latencies within their probe's step)",
                        bench::Fixed(worst * 100, 2) + " %", "—", "—", "≤ 1 %", true, worst <= 0.01);
    }

private:
    static std::string StateName(const std::string& state)
    {
        if (state == "empty")
            return "programs that allow everything";
        return "guard " + state;
    }

    const Console& console_;
    std::string label_;
};

} // namespace

int main(int argc, char** argv)
{
    std::string kernel = "guest";
    std::string clock = "plain TCG, wall clock";
    std::string againPath;
    double nativeResolve = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--kernel"))
            kernel = argv[i + 1];
        else if (!std::strcmp(argv[i], "--clock"))
            clock = argv[i + 1];
        else if (!std::strcmp(argv[i], "--again"))
            againPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--native-resolve"))
            nativeResolve = std::strtod(argv[i + 1], nullptr);
        else {
            std::fprintf(stderr, "guest_bench_report: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const Console console = Read(std::cin);
    const std::string label = "Guard, Linux " + (console.kernel.empty() ? kernel : console.kernel) + " under QEMU ("
                              + clock + "; " + console.settings + "): ";
    Report report(console, label);
    report.OnOff("files made, written, their mode changed, renamed, opened for reading and deleted, 10 folders "
                 "deep outside the protected folders",
                 "files-outside", 1.10);
    report.OnOff("the least a guard on these hooks costs: the same files with BPF LSM programs that allow "
                 "everything at once attached to the LSM hooks the work goes through (file_open, path_mknod, "
                 "path_chmod, inode_setattr, path_rename, inode_rename, path_unlink)",
                 "files-outside", 0, "empty", "off");
    report.OnOff("the guard's own share: the same files, guard on against that floor", "files-outside", 1.05, "on",
                 "empty");
    report.OnOff("the same inside a protected folder by an allowed program", "files-inside", 1.15);
    report.OnOff("the same 1 folder deep", "files-shallow", 0);
    report.Hooks();
    report.Load();
    report.Change("10,000 listed", "change-10000");
    report.Change("a short list", "change-short");
    report.Memory();
    report.Idle();
    report.Emulation(nativeResolve);
    if (!againPath.empty()) {
        std::ifstream againFile(againPath);
        if (!againFile) {
            std::fprintf(stderr, "guest_bench_report: cannot read %s\n", againPath.c_str());
            return 1;
        }
        report.Agreement(Read(againFile));
    }
    return report.missing ? 1 : 0;
}
