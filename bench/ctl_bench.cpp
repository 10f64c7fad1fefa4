// ctl_bench --ctl PATH --floor PATH --work DIR [--rounds N]
//
// dudezadezctl on a settings file of 100,000 entries of 25 to 40 bytes (the
// made-up paths of bench_support.h of that length), in DIR/windir as WINDIR,
// each command a new process started with posix_spawn and timed until it has
// been waited for:
//  - add and remove of one folder: against ctl_floor (PATH), a process that
//    reads the same file and replaces it atomically with the same bytes
//    (write a new file, fsync, rename);
//  - list to a pipe read to its end: against cat of the same file to a pipe,
//    plus the start of the program itself (dudezadezctl --version);
//  - the start of dudezadezctl --version alone, against /bin/true.
// Program and floors take turns, each first every other round, after one
// warm-up round.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <climits>
#include <sys/stat.h>

#include "bench_support.h"

using namespace bench;

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "ctl_bench: %s\n", message.c_str());
    std::exit(1);
}

constexpr int kEntries = 100000;

std::vector<std::string> MakeShortEntries()
{
    std::vector<std::string> entries;
    entries.reserve(kEntries);
    for (std::string& e : MakeFolderList(kEntries * 3)) {
        if (e.size() >= 25 && e.size() <= 40)
            entries.push_back(std::move(e));
        if (int(entries.size()) == kEntries)
            return entries;
    }
    Fail("too few entries of 25 to 40 bytes");
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

double Run(const std::vector<std::string>& args, std::size_t* lines = nullptr)
{
    const ChildRun run = RunChild(args);
    if (run.status != 0) {
        std::string command;
        for (const std::string& a : args)
            command += (command.empty() ? "" : " ") + a;
        Fail(command + " failed (status " + std::to_string(run.status) + ")");
    }
    if (lines)
        *lines = run.lines;
    return run.ms;
}

} // namespace

int main(int argc, char** argv)
{
    std::string ctl, floor, work;
    int rounds = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--ctl")
            ctl = argv[i + 1];
        else if (key == "--floor")
            floor = argv[i + 1];
        else if (key == "--work")
            work = argv[i + 1];
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else
            Fail("unknown option " + key);
    }
    if (ctl.empty() || floor.empty() || work.empty())
        Fail("usage: ctl_bench --ctl PATH --floor PATH --work DIR [--rounds N]");
    mkdir(work.c_str(), 0755);
    // The program stores the absolute path of what it is given.
    if (char* absolute = realpath(work.c_str(), nullptr)) {
        work = absolute;
        std::free(absolute);
    }
    const std::string windir = work + "/windir";
    const std::string added = work + "/added folder";
    mkdir(windir.c_str(), 0755);
    mkdir(added.c_str(), 0755);
    setenv("WINDIR", windir.c_str(), 1);

    const std::string settings = windir + "/Dudezadez.ini";
    {
        std::ofstream out(settings, std::ios::binary | std::ios::trunc);
        out << SettingsFileText(MakeShortEntries());
        if (!out)
            Fail("cannot write " + settings);
    }
    const long long size = FileSize(settings);
    // The list gains "<added>;" and loses it again, whatever the writer
    // does around it.
    const long long addedSize = size + (long long)added.size() + 1;

    Series version, trueStart, add, addFloor, remove, removeFloor, list, cat, listFloor;
    for (int round = -1; round < rounds; ++round) {
        const bool programFirst = round % 2 == 0;
        double ms, floorMs;

        const auto turns = [&](auto program, auto floor) {
            if (programFirst) {
                ms = program();
                floorMs = floor();
            } else {
                floorMs = floor();
                ms = program();
            }
        };

        turns([&] { return Run({ctl, "--version"}); }, [&] { return Run({"/bin/true"}); });
        const double versionMs = ms;
        if (round >= 0) {
            version.Add(ms);
            trueStart.Add(floorMs);
        }

        turns(
            [&] {
                const double t = Run({ctl, "add", added});
                if (FileSize(settings) != addedSize)
                    Fail("add did not add the one folder");
                return t;
            },
            [&] {
                return Run({floor, settings});
            });
        std::fprintf(stderr, "  add    %s program %7.2f ms   floor %7.2f ms\n", round < 0 ? "warm-up" : "       ", ms,
                     floorMs);
        if (round >= 0) {
            add.Add(ms);
            addFloor.Add(floorMs);
        }

        turns(
            [&] {
                const double t = Run({ctl, "remove", added});
                if (FileSize(settings) != size)
                    Fail("remove did not take the one folder out");
                return t;
            },
            [&] {
                return Run({floor, settings});
            });
        std::fprintf(stderr, "  remove %s program %7.2f ms   floor %7.2f ms\n", round < 0 ? "warm-up" : "       ", ms,
                     floorMs);
        if (round >= 0) {
            remove.Add(ms);
            removeFloor.Add(floorMs);
        }

        turns(
            [&] {
                std::size_t lines = 0;
                const double t = Run({ctl, "list"}, &lines);
                if (lines != std::size_t(kEntries))
                    Fail("list printed " + std::to_string(lines) + " lines");
                return t;
            },
            [&] {
                return Run({"/bin/cat", settings});
            });
        std::fprintf(stderr, "  list   %s program %7.2f ms   cat %7.2f ms + start %7.2f ms\n",
                     round < 0 ? "warm-up" : "       ", ms, floorMs, versionMs);
        if (round >= 0) {
            list.Add(ms);
            cat.Add(floorMs);
            listFloor.Add(floorMs + versionMs);
        }
    }

    const std::string file = Fixed(size / 1e6, 1) + " MB";
    PrintRow("dudezadezctl start (--version, a new process)", DescribeTime(version),
             DescribeTime(trueStart) + " (/bin/true)", Fixed(version.Median() / trueStart.Median(), 2) + "×", "—",
             false, false);
    PrintRatioRow("dudezadezctl add of one folder to 100,000 entries (" + file + ")", add, addFloor, 2);
    PrintRatioRow("dudezadezctl remove of one folder from 100,001 entries", remove, removeFloor, 2);
    PrintRatioRow("dudezadezctl list of 100,000 entries to a pipe", list, listFloor, 2);
    PrintRow("cat of the same file to a pipe (part of list's floor)", "—", DescribeTime(cat), "—", "—", false, false);
    return 0;
}
