// The start of a command under dudezadezctl run with a long list, against
// the same command under a bare "bwrap --dev-bind / /": what run adds to
// bwrap's own start. The listed folders are made in the work folder, so that
// every entry is bound.
//
//   run_bench --ctl BUILD/dudezadezctl --work DIR [--entries 1000] [--runs 5]

#include "bench_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

} // namespace

int main(int argc, char** argv)
{
    std::string ctl, work;
    int entries = 1000, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--ctl"))
            ctl = argv[i + 1];
        else if (!std::strcmp(argv[i], "--work"))
            work = argv[i + 1];
        else if (!std::strcmp(argv[i], "--entries"))
            entries = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    }
    if (ctl.empty() || work.empty()) {
        std::fprintf(stderr, "usage: run_bench --ctl DUDEZADEZCTL --work DIR [--entries N] [--runs N]\n");
        return 2;
    }
    std::vector<std::string> list;
    for (const std::string& path : bench::MakeFolderList(entries)) {
        list.push_back(work + "/folders" + path);
        std::filesystem::create_directories(list.back());
    }
    std::filesystem::create_directories(work + "/cfg");
    std::ofstream(work + "/cfg/Dudezadez.ini") << bench::SettingsFileText(list);
    setenv("WINDIR", (work + "/cfg").c_str(), 1);

    const std::vector<std::string> underRun = {ctl, "run", "--", "true"};
    const std::vector<std::string> underBwrap = {"bwrap", "--dev-bind", "/", "/", "--", "true"};
    TimeRun(underRun);
    TimeRun(underBwrap);
    bench::Series program, floor;
    for (int i = 0; i < runs; ++i) {
        program.Add(TimeRun(underRun));
        floor.Add(TimeRun(underBwrap));
    }
    const double added = program.Median() - floor.Median();
    bench::PrintRow("Start of `true` under run, " + std::to_string(entries) + " folders listed",
                    bench::DescribeTime(program), bench::DescribeTime(floor) + " (bare bwrap)",
                    "+" + bench::Fixed(added, bench::DecimalsFor(added)) + " ms", "≤ floor + 10 ms", true, added <= 10);
    return 0;
}
