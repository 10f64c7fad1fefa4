// The start of a command under dudezadezctl run with a long list, against
// the same command under bwrap given exactly the binds run gives it (the
// plan comes from run's own code): what run adds to bwrap's start, which
// must stay within 10 ms. A second row shows what those binds cost bwrap
// itself, against a bare "bwrap --dev-bind / /". The listed folders are
// made in the work folder, so that every entry is bound.
//
//   run_bench --ctl BUILD/dudezadezctl --work DIR [--entries 100,1000] [--runs 5]

#include "ProtectedRun.h"
#include "RunPlan.h"
#include "bench_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Milliseconds from spawn to the end of argv[0], which must succeed.
double TimeRun(const std::vector<std::string>& argv)
{
    const bench::ChildRun run = bench::RunChild(argv);
    if (run.status != 0) {
        std::fprintf(stderr, "run_bench: %s failed (status %d)\n", argv[0].c_str(), run.status);
        std::exit(1);
    }
    return run.ms;
}

void Measure(const std::string& ctl, const std::string& work, int entries, int runs)
{
    std::vector<std::string> list;
    for (const std::string& path : bench::MakeFolderList(entries)) {
        list.push_back(work + "/folders" + path);
        std::filesystem::create_directories(list.back());
    }
    std::filesystem::create_directories(work + "/cfg");
    std::ofstream(work + "/cfg/Dudezadez.ini") << bench::SettingsFileText(list);
    setenv("WINDIR", (work + "/cfg").c_str(), 1);

    const std::vector<std::string> underRun = {ctl, "run", "--", "true"};
    // The first run remembers the folders' identities, whose file is then
    // bound too: the plan is made after it, as every later run sees it.
    TimeRun(underRun);
    SandboxPlan plan = PlanSandbox(SelectListedFolders(list).protect, false);
    plan.bwrap = kBwrapProgram;
    const std::vector<std::string> sameBinds = SandboxArguments(plan, {"true"});
    const std::vector<std::string> bare = {kBwrapProgram, "--dev-bind", "/", "/", "--", "true"};
    std::fprintf(stderr, "run_bench: %d folders listed: %zu bwrap arguments, %zu pinned, %zu read-only\n", entries,
                 sameBinds.size() - 1, plan.pinned.size(), plan.readOnly.size());
    TimeRun(sameBinds);
    TimeRun(bare);
    bench::Series program, floor, bareFloor;
    for (int i = 0; i < runs; ++i) {
        program.Add(TimeRun(underRun));
        floor.Add(TimeRun(sameBinds));
        bareFloor.Add(TimeRun(bare));
    }
    const std::string listed = std::to_string(entries) + " folders listed";
    const double added = program.Median() - floor.Median();
    bench::PrintRow("Start of `true` under run, " + listed, bench::DescribeTime(program),
                    bench::DescribeTime(floor) + " (bwrap, same binds)",
                    "+" + bench::Fixed(added, bench::DecimalsFor(added)) + " ms", "≤ floor + 10 ms", true, added <= 10);
    const double binds = floor.Median() - bareFloor.Median();
    bench::PrintRow("bwrap's own start with run's binds, " + listed, bench::DescribeTime(floor),
                    bench::DescribeTime(bareFloor) + " (bare bwrap)",
                    "+" + bench::Fixed(binds, bench::DecimalsFor(binds)) + " ms", "—", false, true);
}

} // namespace

int main(int argc, char** argv)
{
    std::string ctl, work, entries = "100,1000";
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--ctl"))
            ctl = argv[i + 1];
        else if (!std::strcmp(argv[i], "--work"))
            work = argv[i + 1];
        else if (!std::strcmp(argv[i], "--entries"))
            entries = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    }
    if (ctl.empty() || work.empty()) {
        std::fprintf(stderr, "usage: run_bench --ctl DUDEZADEZCTL --work DIR [--entries N,N...] [--runs N]\n");
        return 2;
    }
    std::istringstream counts(entries);
    for (std::string count; std::getline(counts, count, ',');)
        Measure(ctl, work + "/" + count, std::atoi(count.c_str()), runs);
    return 0;
}
