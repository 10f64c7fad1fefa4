// The start of a command under dudezadezctl run with a long list, against
// the same command under bwrap told to make exactly the binds run makes (the
// plan comes from run's own code): run, which makes them in its step inside
// the sandbox, must start it within 10 ms of that. A second row, without a
// target, shows what the whole protection adds to bwrap without those
// binds. The listed folders are made in the work folder, so that every
// entry is bound.
//
//   run_bench --ctl BUILD/dudezadezctl --work DIR [--entries 100,1000] [--runs 5]

#include "ProtectedRun.h"
#include "RunPlan.h"
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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
    SandboxPlan plan = PlanSandbox(SelectListedFolders(list).protect, SessionAccess::Hidden);
    plan.bwrap = kBwrapProgram;
    const InsideBinds binds = std::exchange(plan.binds, {});
    const std::vector<std::string> bare = SandboxArguments(plan, {"true"});
    // bwrap's own binds, where run's would be made: after its new /proc.
    std::vector<std::string> sameBinds = bare;
    auto at = std::find(sameBinds.begin(), sameBinds.end(), "--proc") + 2;
    for (const std::string& folder : binds.pinned)
        at = sameBinds.insert(at, {"--dev-bind", folder, folder}) + 3;
    for (const std::string& path : binds.readOnly)
        at = sameBinds.insert(at, {"--ro-bind", path, path}) + 3;
    std::fprintf(stderr, "run_bench: %d folders listed: %zu pinned, %zu read-only\n", entries, binds.pinned.size(),
                 binds.readOnly.size());
    TimeRun(sameBinds);
    TimeRun(bare);
    bench::Series program, floor, bareFloor;
    for (int i = 0; i < runs; ++i) {
        program.Add(TimeRun(underRun));
        floor.Add(TimeRun(sameBinds));
        bareFloor.Add(TimeRun(bare));
    }
    const auto signedMs = [](double ms) {
        return (ms < 0 ? "−" : "+") + bench::Fixed(std::abs(ms), bench::DecimalsFor(std::abs(ms))) + " ms";
    };
    const std::string listed = std::to_string(entries) + " folders listed";
    const double added = program.Median() - floor.Median();
    bench::PrintRow("Start of `true` under run, " + listed, bench::DescribeTime(program),
                    bench::DescribeTime(floor) + " (bwrap making the same binds)", signedMs(added), "≤ floor + 10 ms",
                    true, added <= 10);
    bench::PrintRow("What run's protection adds to bwrap's start, " + listed, bench::DescribeTime(program),
                    bench::DescribeTime(bareFloor) + " (bwrap, no binds)",
                    signedMs(program.Median() - bareFloor.Median()), "—", false, true);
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
