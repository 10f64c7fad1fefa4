// list_bench --work DIR [--rounds N] [--only load|save|follow [--count N]]
// list_bench --work DIR --once load|floor   (one load in this new process)
//
// Loading and saving long protected-folder lists, 10,000 and 100,000 entries
// of made-up but typical paths (bench_support.h), in DIR/windir as WINDIR:
//  - load: the folder list store's ReadOrEmpty and handing the list to a TListBox's items, as the
//    main window's FormCreate does; against
//    opening the same settings file and taking its bytes with one read().
//    Measured twice: at start-up, each load and each floor in a process of
//    its own (the main window loads the list once, in a new process, where
//    every block of memory is new and costs its page faults); and again and
//    again in one running process, where memory is reused;
//  - save: the store's Overwrite of the items, as the Save button does,
//    after the last entry has changed (an unchanged list is not written);
//    against writing the same file's bytes to a new file with write(),
//    fsync() and rename() in the same folder;
//  - save with merge: LockedSaveMerging(base, mine) of a list the user changed
//    while the file changed too (MergeLists runs), and reload: the main
//    window's follow of a file changed elsewhere while its list is unedited
//    (ReadOrEmpty, the two compares, the list handed to the TListBox);
//    100,000 entries, each against the load plus the save above, measured
//    in the same round.
// Program and floor take turns, after one warm-up round each.
//
// For profiling, --only load|save|follow --count N runs that part alone, N entries,
// and prints its times only.

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Forms.h"
#include "ListMerge.h"
#include "SettingsFile.h"
#include "StdCtrls.h"
#include "bench_support.h"

using namespace bench;

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "list_bench: %s\n", message.c_str());
    std::exit(1);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        Fail("cannot write " + path);
}

// Into new memory, as any reader of the file has to.
double FloorLoad(const std::string& path)
{
    const std::int64_t start = NowNs();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        Fail("cannot open " + path);
    const std::unique_ptr<char[]> buffer(new char[size_t(st.st_size)]);
    if (read(fd, buffer.get(), size_t(st.st_size)) != ssize_t(st.st_size))
        Fail("short read of " + path);
    close(fd);
    return (NowNs() - start) / 1e6;
}

double FloorSave(const std::string& folder, const std::string& bytes)
{
    const std::string temp = folder + "/floor.ini.new";
    const std::string target = folder + "/floor.ini";
    unlink(temp.c_str());
    const std::int64_t start = NowNs();
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("cannot create " + temp);
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0 || close(fd) != 0
        || rename(temp.c_str(), target.c_str()) != 0)
        Fail("cannot write " + target + ": " + std::strerror(errno));
    return (NowNs() - start) / 1e6;
}

struct Result {
    Series load, loadFloor, startLoad, startLoadFloor, save, saveFloor;
};

// One load, or one floor, in this new process: prints its milliseconds.
int MeasureOnce(TListBox* list, const std::string& windir, const std::string& what)
{
    const std::string settings = windir + "/Dudezadez.ini";
    double ms;
    if (what == "floor") {
        ms = FloorLoad(settings);
    } else {
        const std::int64_t start = NowNs();
        list->Items()->AddStrings(FolderListStore().ReadOrEmpty());
        ms = (NowNs() - start) / 1e6;
        if (list->Items()->Count() == 0)
            Fail("the new process loaded no list");
    }
    std::printf("%.6f\n", ms);
    return 0;
}

std::string ThisProgram()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        Fail("cannot find this program's own path");
    return std::string(path, std::size_t(n));
}

double RunOnce(const std::string& work, const char* what)
{
    static const std::string self = ThisProgram();
    const ChildRun child = RunChild({self, "--work", work, "--once", what}, true);
    double ms = -1;
    if (child.status != 0 || std::sscanf(child.output.c_str(), "%lf", &ms) != 1 || ms < 0)
        Fail(std::string("a new process measuring ") + what + " failed");
    return ms;
}

Result Measure(TListBox* list, const std::string& work, const std::string& windir, int count, int rounds,
               const std::string& only = {})
{
    const std::vector<std::string> entries = MakeFolderList(count);
    const std::string settings = windir + "/Dudezadez.ini";
    WriteAll(settings, SettingsFileText(entries));
    TStrings* items = list->Items();
    Result r;

    for (int round = -1; round < rounds && only != "save"; ++round) {
        const double floorMs = FloorLoad(settings);
        items->Clear();
        QApplication::processEvents();
        const std::int64_t start = NowNs();
        items->AddStrings(FolderListStore().ReadOrEmpty());
        const double ms = (NowNs() - start) / 1e6;
        if (items->Count() != count || items->Get(count - 1) != entries.back())
            Fail("the list read back differs from the one written");
        std::fprintf(stderr, "  load %6d %s  program %7.2f ms   floor %7.2f ms\n", count,
                     round < 0 ? "warm-up" : "       ", ms, floorMs);
        if (round < 0)
            continue;
        r.load.Add(ms);
        r.loadFloor.Add(floorMs);
    }

    for (int round = 0; round < rounds && only.empty(); ++round) {
        // Taking turns, each first every other time.
        double ms, floorMs;
        if (round % 2 == 1) {
            floorMs = RunOnce(work, "floor");
            ms = RunOnce(work, "load");
        } else {
            ms = RunOnce(work, "load");
            floorMs = RunOnce(work, "floor");
        }
        std::fprintf(stderr, "  load %6d at start-up  program %7.2f ms   floor %7.2f ms\n", count, ms, floorMs);
        r.startLoad.Add(ms);
        r.startLoadFloor.Add(floorMs);
    }

    if (only == "save") // the list as the program has it: read from the file
        items->AddStrings(FolderListStore().ReadOrEmpty());
    for (int round = -1; round < rounds && only != "load"; ++round) {
        // A changed list, as the Save button is only enabled after a change.
        items->Delete(count - 1);
        items->Add(entries.back() + "-" + std::to_string(round + 1));
        QApplication::processEvents();
        const std::int64_t start = NowNs();
        FolderListStore().Overwrite(*items);
        const double ms = (NowNs() - start) / 1e6;
        const std::string written = ReadAll(settings);
        if (written.size() < size_t(count) * 10)
            Fail("the saved settings file is too short");
        const double floorMs = FloorSave(windir, written);
        std::fprintf(stderr, "  save %6d %s  program %7.2f ms   floor %7.2f ms\n", count,
                     round < 0 ? "warm-up" : "       ", ms, floorMs);
        if (round < 0)
            continue;
        r.save.Add(ms);
        r.saveFloor.Add(floorMs);
    }
    return r;
}

struct FollowResult {
    Series mergeSave, reload, loadPlusSave;
};

TStringList ListOf(const std::vector<std::string>& entries)
{
    TStringList list;
    list.BeginUpdate();
    for (const std::string& e : entries)
        list.Add(e);
    list.EndUpdate();
    return list;
}

// The window's Save when the file changed since its last load (the merge) and
// its follow of a file changed elsewhere while its list is unedited (the
// reload), against the load and the save of the same list in this process.
FollowResult MeasureFollow(TListBox* list, const std::string& windir, int count, int rounds)
{
    const std::vector<std::string> entries = MakeFolderList(count);
    const std::string settings = windir + "/Dudezadez.ini";
    TStrings* items = list->Items();
    const TStringList base = ListOf(entries);
    FollowResult r;

    const auto showBase = [&] {
        items->Clear();
        items->AddStrings(ListOf(entries));
        QApplication::processEvents();
    };

    for (int round = -1; round < rounds; ++round) {
        const std::string tag = std::to_string(round + 1);
        double loadSave = 0, merge = 0, reload = 0;

        const auto floor = [&] {
            WriteAll(settings, SettingsFileText(entries));
            items->Clear();
            QApplication::processEvents();
            std::int64_t start = NowNs();
            items->AddStrings(FolderListStore().ReadOrEmpty());
            const double loadMs = (NowNs() - start) / 1e6;
            items->Delete(count - 1);
            items->Add(entries.back() + "-floor" + tag);
            QApplication::processEvents();
            start = NowNs();
            FolderListStore().Overwrite(*items);
            loadSave = loadMs + (NowNs() - start) / 1e6;
            if (items->Count() != count)
                Fail("the load and save lost entries");
        };

        const auto program = [&] {
            // Save: the user changed the last entry; meanwhile an entry was
            // added elsewhere.
            std::vector<std::string> theirs = entries;
            theirs.push_back("/home/elsewhere/added-" + tag);
            WriteAll(settings, SettingsFileText(theirs));
            showBase();
            items->Delete(count - 1);
            items->Add(entries.back() + "-mine" + tag);
            QApplication::processEvents();
            std::int64_t start = NowNs();
            const TStringList written = FolderListStore().LockedSaveMerging(base, *items);
            merge = (NowNs() - start) / 1e6;
            if (written.Count() != count + 1 || written.Get(count) != entries.back() + "-mine" + tag
                || FolderListStore().ReadOrEmpty().Count() != count + 1)
                Fail("the merge at Save did not keep both changes");

            // Follow: the list is unedited (as last loaded) and the file's last
            // entry changed elsewhere, so that both compares run to the end.
            std::vector<std::string> changed = entries;
            changed.back() += "-elsewhere" + tag;
            WriteAll(settings, SettingsFileText(changed));
            showBase();
            start = NowNs();
            TStringList stored = FolderListStore().ReadOrEmpty();
            if (!SameList(stored, base) && SameList(*items, base)) {
                items->BeginUpdate();
                items->Clear();
                items->AddStrings(std::move(stored));
                items->EndUpdate();
            }
            reload = (NowNs() - start) / 1e6;
            if (items->Count() != count || items->Get(count - 1) != changed.back())
                Fail("the reload did not show the changed list");
        };

        if (round % 2) {
            floor();
            program();
        } else {
            program();
            floor();
        }
        std::fprintf(stderr, "  merge/reload %6d %s  save with merge %7.2f ms   reload %7.2f ms   load+save %7.2f ms\n",
                     count, round < 0 ? "warm-up" : "       ", merge, reload, loadSave);
        if (round < 0)
            continue;
        r.mergeSave.Add(merge);
        r.reload.Add(reload);
        r.loadPlusSave.Add(loadSave);
    }
    return r;
}

void PrintInfoRow(const std::string& measure, const Series& program, const Series& floor)
{
    PrintRow(measure, DescribeTime(program), DescribeTime(floor), Fixed(program.Median() / floor.Median(), 2) + "×",
             "—", false, false);
}

void PrintGrowthRow(const std::string& measure, const Series& small, const Series& big, const Series& floorSmall,
                    const Series& floorBig)
{
    // Medians: 10,000 → 100,000, and for the floor its own growth.
    const auto change = [](const Series& from, const Series& to) {
        return Fixed(from.Median(), DecimalsFor(from.Median())) + " → " + Fixed(to.Median(), DecimalsFor(to.Median()))
               + " ms";
    };
    const double growth = big.Median() / small.Median();
    PrintRow(measure, change(small, big),
             change(floorSmall, floorBig) + " (" + Fixed(floorBig.Median() / floorSmall.Median(), 1) + "×)",
             Fixed(growth, 1) + "×", "≤ 11×", true, growth <= 11);
}

} // namespace

int main(int argc, char** argv)
{
    std::string work, only, once;
    int rounds = 7;
    int count = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--work")
            work = argv[i + 1];
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--only")
            only = argv[i + 1];
        else if (key == "--count")
            count = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--once")
            once = argv[i + 1];
        else
            Fail("unknown option " + key);
    }
    if (work.empty() || !(only.empty() || only == "load" || only == "save" || only == "follow"))
        Fail("usage: list_bench --work DIR [--rounds N] [--only load|save|follow [--count N] | --once load|floor]");
    const std::string windir = work + "/windir";
    mkdir(work.c_str(), 0755);
    mkdir(windir.c_str(), 0755);
    setenv("WINDIR", windir.c_str(), 1);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application;
    Application->Initialize();
    auto* list = new TListBox(nullptr);

    if (!once.empty())
        return MeasureOnce(list, windir, once);
    if (only == "follow") {
        MeasureFollow(list, windir, count, rounds);
        delete list;
        return 0;
    }
    if (!only.empty()) {
        Measure(list, work, windir, count, rounds, only);
        delete list;
        return 0;
    }
    const Result small = Measure(list, work, windir, 10000, rounds);
    const Result big = Measure(list, work, windir, 100000, rounds);

    PrintInfoRow("Load 10,000 entries at start-up (a new process)", small.startLoad, small.startLoadFloor);
    PrintRatioRow("Load 100,000 entries at start-up (a new process)", big.startLoad, big.startLoadFloor, 1.5);
    PrintGrowthRow("Load at start-up: growth from 10,000 to 100,000", small.startLoad, big.startLoad,
                   small.startLoadFloor, big.startLoadFloor);
    PrintInfoRow("Load 10,000 entries again (a running process)", small.load, small.loadFloor);
    PrintRatioRow("Load 100,000 entries again (a running process)", big.load, big.loadFloor, 2);
    PrintInfoRow("Save 10,000 entries", small.save, small.saveFloor);
    PrintRatioRow("Save 100,000 entries", big.save, big.saveFloor, 2);
    PrintGrowthRow("Save: growth from 10,000 to 100,000", small.save, big.save, small.saveFloor, big.saveFloor);
    const FollowResult follow = MeasureFollow(list, windir, 100000, rounds);
    PrintRatioRow("Save of 100,000 entries changed elsewhere too (merge), against load + save", follow.mergeSave,
                  follow.loadPlusSave, 2);
    PrintRatioRow("Reload of 100,000 entries changed elsewhere, against load + save", follow.reload,
                  follow.loadPlusSave, 2);
    delete list;
    return 0;
}
