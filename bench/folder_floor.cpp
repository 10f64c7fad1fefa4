// folder_floor <folder> [rounds]
//
// The least work that opening a folder in the folder browser can cost: read the
// entries once with readdir, keep the visible folders (d_type, stat only for links
// and unknown types), and sort the names the way the browser shows them (locale
// collation, case ignored, digits by value, bytes breaking ties). Prints the count
// and the elapsed milliseconds of each round; the program's own folder opening is
// measured against this.
//
// g++ -O2 -std=c++20 -fPIC folder_floor.cpp $(pkg-config --cflags --libs Qt6Core) -o folder_floor

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool ReadSubfolders(const char* folder, std::vector<std::string>& names)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    const int fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

void SortNames(std::vector<std::string>& names)
{
    QLocale locale = QLocale().collation();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);

    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back(collator.sortKey(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    std::vector<uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (uint32_t i : order)
        sorted.push_back(std::move(names[i]));
    names.swap(sorted);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <folder> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 1;
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> names;
        const Clock::time_point start = Clock::now();
        if (!ReadSubfolders(argv[1], names)) {
            std::perror(argv[1]);
            return 1;
        }
        const Clock::time_point read = Clock::now();
        SortNames(names);
        const Clock::time_point done = Clock::now();
        const double total = Ms(start, done);
        best = round == 0 ? total : std::min(best, total);
        std::printf("%zu folders  %.1f ms  (read %.1f ms, sort %.1f ms)\n", names.size(), total, Ms(start, read),
                    Ms(read, done));
    }
    if (rounds > 1)
        std::printf("best %.1f ms\n", best);
    return 0;
}
