// folder_bench --cache DIR --floor PATH [--rounds N]
//
// Opening a folder of 100,000 subfolders in the folder browser: the time from
// TDirectoryListBox::SetDirectory to the list being ready, i.e. listed,
// sorted, laid out and its first screen painted (Qt's offscreen platform),
// against folder_floor (readdir and the same sort) on the same folder. The
// two take turns, after one warm-up run each, so that both see the same
// warm directory cache.
//
// The folder is made once, as DIR/huge-100000, and kept: making it takes
// longer than measuring it.

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ControlListView.h"
#include "FileCtrl.h"
#include "Forms.h"
#include "QtHandles.h"
#include "bench_support.h"

extern char** environ;

using namespace bench;

namespace {

constexpr int kFolders = 100000;

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "folder_bench: %s\n", message.c_str());
    std::exit(1);
}

// Names of the kinds people give folders: numbered photos and backups,
// Chinese names, mixed case, numbers of different lengths.
std::string FolderName(int i)
{
    char name[64];
    switch (i % 6) {
    case 0: std::snprintf(name, sizeof name, "IMG_%05d", i); break;
    case 1: std::snprintf(name, sizeof name, "项目资料-%d", i); break;
    case 2: std::snprintf(name, sizeof name, "Backup %d", i); break;
    case 3: std::snprintf(name, sizeof name, "report-%d-final", i); break;
    case 4: std::snprintf(name, sizeof name, "数据%d号", i); break;
    default: std::snprintf(name, sizeof name, "folder%d", i); break;
    }
    return name;
}

std::string EnsureHugeFolder(const std::string& cache)
{
    const std::string folder = cache + "/huge-" + std::to_string(kFolders);
    const std::string stamp = folder + "/.complete";
    if (access(stamp.c_str(), F_OK) == 0)
        return folder;
    std::fprintf(stderr, "  making %d folders in %s (once)\n", kFolders, folder.c_str());
    mkdir(cache.c_str(), 0755);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        Fail("cannot create " + folder + ": " + std::strerror(errno));
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < kFolders; ++i) {
        if (mkdirat(dir, FolderName(i).c_str(), 0755) != 0 && errno != EEXIST)
            Fail("cannot create a folder in " + folder + ": " + std::strerror(errno));
    }
    close(dir);
    const int fd = open(stamp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create " + stamp);
    close(fd);
    return folder;
}

// One run of folder_floor: its own measurement of its last listing, and how
// many folders it found. Its first listings pay for loading the collator and
// for first touching memory, which the program, measured in a process that
// has listed the folder before, does not pay either.
double RunFloor(const std::string& floor, const std::string& folder, long* count)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string program = floor, argument = folder, rounds = "3";
    char* argv[] = {program.data(), argument.data(), rounds.data(), nullptr};
    pid_t pid;
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0)
        Fail("cannot start " + floor + ": " + std::strerror(err));
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = -1;
    bool parsed = false;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        if (std::sscanf(out.c_str() + at, "%ld folders %lf ms", count, &ms) == 2)
            parsed = true;
        at = end + 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parsed)
        Fail("folder_floor failed: " + out);
    return ms;
}

// Counts paint events of the list's viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::string cache, floor;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--cache")
            cache = argv[i + 1];
        else if (key == "--floor")
            floor = argv[i + 1];
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else
            Fail("unknown option " + key);
    }
    if (cache.empty() || floor.empty())
        Fail("usage: folder_bench --cache DIR --floor PATH [--rounds N]");
    const std::string huge = EnsureHugeFolder(cache);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application;
    Application->Initialize();

    auto* box = new TDirectoryListBox(nullptr);
    QWidget* widget = WidgetOf(box);
    widget->resize(185, 200); // the main window's folder list
    widget->show();
    PaintCounter counter;
    box->View()->viewport()->installEventFilter(&counter);

    Series program, setOnly, floorTimes;
    long floorCount = 0;
    int shown = 0;
    for (int round = -1; round < rounds; ++round) {
        const double floorMs = RunFloor(floor, huge, &floorCount);

        box->SetDirectory(cache);
        QApplication::processEvents();
        counter.paints = 0;
        const std::int64_t start = NowNs();
        box->SetDirectory(huge);
        const std::int64_t set = NowNs();
        while (counter.paints == 0 && NowNs() - start < 30ll * 1000000000)
            QApplication::processEvents();
        const std::int64_t ready = NowNs();
        // The chain: "/" and each component of the folder's path.
        int chain = 1;
        for (char c : huge)
            chain += c == '/';
        shown = box->Count() - chain;

        std::fprintf(stderr, "  100,000 subfolders %s  program %7.1f ms (SetDirectory %7.1f ms)   floor %7.1f ms\n",
                     round < 0 ? "warm-up" : "       ", (ready - start) / 1e6, (set - start) / 1e6, floorMs);
        if (round < 0)
            continue;
        program.Add((ready - start) / 1e6);
        setOnly.Add((set - start) / 1e6);
        floorTimes.Add(floorMs);
    }
    if (counter.paints == 0)
        Fail("the folder list never painted");
    if (shown != floorCount)
        Fail("the folder list shows " + std::to_string(shown) + " subfolders, the floor found "
             + std::to_string(floorCount));

    PrintRatioRow("Open a folder of 100,000 subfolders (until painted)", program, floorTimes, 2);
    std::fprintf(stderr, "  of which SetDirectory itself: %s\n", DescribeTime(setOnly).c_str());
    delete box;
    return 0;
}
