// drop_bench --work DIR [--rounds N]
//
// Dropping a folder onto a protected-folder list of 100,000 entries, through
// the real main window (Qt's offscreen platform): the main window starts from
// a settings file with the list, the folder browser shows a folder with new
// subfolders, one is selected, and the list's DragDrop (what the drag manager
// calls on a drop) runs the window's handler: the duplicate search, the
// append, and then the list's repaint. Timed from the drop to the end of the
// first repaint of the list, once the window's background check of the
// listed folders after it opened is over.
//
// Floor: the same duplicate search as a plain loop of byte comparisons over
// the same 100,000 entries held in a std::vector<std::string>.
//
// Also shown: dropping a folder the list already has, as its last entry (the
// search alone, nothing added).

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ControlListView.h"
#include "UnitAbout.h"
#include "UnitMain.h"
#include "bench_support.h"

using namespace bench;

namespace {

constexpr int kEntries = 100000;

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "drop_bench: %s\n", message.c_str());
    std::exit(1);
}

// Counts paint events of a widget and everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) : root_(root) {}
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == root_ || root_->isAncestorOf(w))
                ++paints;
        }
        return false;
    }

private:
    QWidget* root_;
};

// Kept out of line so that profiles show the repaint apart from the drop.
[[gnu::noinline]] void WaitForPaint(const PaintCounter& counter, std::int64_t start)
{
    while (counter.paints == 0 && NowNs() - start < 5ll * 1000000000)
        QApplication::processEvents();
    if (counter.paints == 0)
        Fail("the list did not repaint after the drop");
}

int FloorSearch(const std::vector<std::string>& entries, const std::string& path)
{
    const int n = int(entries.size());
    for (int i = 0; i < n; ++i)
        if (entries[i] == path)
            return i;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string work;
    int rounds = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--work")
            work = argv[i + 1];
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else
            Fail("unknown option " + key);
    }
    if (work.empty())
        Fail("usage: drop_bench --work DIR [--rounds N]");

    const std::vector<std::string> entries = MakeFolderList(kEntries);
    const std::string windir = work + "/windir";
    const std::string source = work + "/source";
    mkdir(work.c_str(), 0755);
    mkdir(windir.c_str(), 0755);
    mkdir(source.c_str(), 0755);
    {
        std::ofstream out(windir + "/Dudezadez.ini", std::ios::binary | std::ios::trunc);
        out << SettingsFileText(entries);
    }
    // New folders to drop, named as a user's new folders are (the same length
    // as many list entries, so the search compares bytes, not only sizes).
    std::vector<std::string> names;
    for (int i = 0; i <= rounds; ++i) {
        names.push_back("新建文件夹-" + std::to_string(100 + i));
        mkdir((source + "/" + names.back()).c_str(), 0755);
    }
    setenv("WINDIR", windir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    TApplication application;
    Application->Initialize();
    Application->SetTitle("墨桐星舍文件夹保护器");
    Application->CreateForm(Form1);
    Application->CreateForm(Form3);
    Form1->Show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    // The window checks every listed folder once, in the background, after it
    // opens; the drops are timed once that is over: when the process has
    // used next to no processor time for a fifth of a second.
    const auto cpuNs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (std::int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000
               + (std::int64_t(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
    };
    for (int quiet = 0, waited = 0; quiet < 1; ++waited) {
        if (waited > 300)
            Fail("the window did not settle within a minute of opening");
        const std::int64_t before = cpuNs(), start = NowNs();
        while (NowNs() - start < 200000000) {
            usleep(10000);
            QApplication::processEvents();
        }
        if (cpuNs() - before < 10000000)
            ++quiet;
    }

    TStrings* items = Form1->ListBox1->Items();
    if (items->Count() != kEntries)
        Fail("the main window loaded " + std::to_string(items->Count()) + " entries, not " + std::to_string(kEntries));
    TDirectoryListBox* browser = Form1->DirectoryListBox1;
    browser->SetDirectory(source);
    const int firstSubfolder = browser->Count() - int(names.size());

    PaintCounter counter(Form1->ListBox1->View());
    qApp->installEventFilter(&counter);

    Series drop, floor, duplicate, duplicateFloor;
    volatile int sink = 0;
    for (int round = -1; round < rounds; ++round) {
        browser->SetItemIndex(firstSubfolder + round + 1);
        const std::string path = browser->GetItemPath(browser->ItemIndex());
        QApplication::processEvents();

        std::int64_t start = NowNs();
        sink = FloorSearch(entries, path);
        const double floorMs = (NowNs() - start) / 1e6;

        counter.paints = 0;
        start = NowNs();
        Form1->ListBox1->DragDrop(browser, 10, 10);
        WaitForPaint(counter, start);
        const double ms = (NowNs() - start) / 1e6;

        if (items->Count() != kEntries + 1 || items->Get(kEntries) != path)
            Fail("the dropped folder was not appended: " + path);
        items->Delete(kEntries);
        QApplication::processEvents();
        if (round < 0)
            continue;
        drop.Add(ms);
        floor.Add(floorMs);
    }

    // The search alone: the folder is the list's last entry already.
    browser->SetItemIndex(firstSubfolder);
    const std::string present = browser->GetItemPath(firstSubfolder);
    items->Add(present);
    std::vector<std::string> withPresent = entries;
    withPresent.push_back(present);
    QApplication::processEvents();
    for (int round = -1; round < rounds; ++round) {
        std::int64_t start = NowNs();
        sink = FloorSearch(withPresent, present);
        const double floorMs = (NowNs() - start) / 1e6;
        start = NowNs();
        Form1->ListBox1->DragDrop(browser, 10, 10);
        const double ms = (NowNs() - start) / 1e6;
        if (items->Count() != kEntries + 1)
            Fail("a folder already in the list was added again");
        if (round < 0)
            continue;
        duplicate.Add(ms);
        duplicateFloor.Add(floorMs);
    }
    (void)sink;

    std::fprintf(stderr, "  drop onto 100,000: program %s, floor %s; already listed: program %s, floor %s\n",
                 DescribeTime(drop).c_str(), DescribeTime(floor).c_str(), DescribeTime(duplicate).c_str(),
                 DescribeTime(duplicateFloor).c_str());
    PrintRatioRow("Drop onto a list of 100,000 (search, append, repaint)", drop, floor, 2);
    PrintRow("Drop of a folder already listed last (search only)", DescribeTime(duplicate),
             DescribeTime(duplicateFloor), Fixed(duplicate.Median() / duplicateFloor.Median(), 2) + "×", "—", false,
             false);
    return 0;
}
