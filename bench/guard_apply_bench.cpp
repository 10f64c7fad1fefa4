// What the guard daemon's apply step costs for a long system list, natively
// and part by part: reading the settings file, the mount table, turning the
// list into identities, and writing them into a BPF hash map shaped like the
// guard's own (which this machine's kernel creates even where it refuses the
// LSM programs). The daemon looks the whole list up at start and when the
// mount table changes; a change to the list looks up only what it adds, and
// every few seconds a slice of the list is looked at again with one stat a
// folder. Each part is set against its floor: the least the same result can
// cost.
//
//   guard_apply_bench --work DIR [--entries 10000] [--rounds 5]

#include "bench_support.h"

#include "FileIdentity.h"
#include "GuardAbi.h"
#include "IniFiles.h"
#include "ListedFolders.h"
#include "MountsBelow.h"
#include "ProtectedSet.h"
#include "SettingsFile.h"
#include "SystemSettings.h"

#include <bpf/bpf.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Figures {
    bench::Series settings, settingsOneRead, settingsThreeReads, settingsFloor, mounts, set, lookupFloor, realpaths,
        updateAll, walkKeys, readBatched;
    bench::Series listedAll, listedChange, changeUpdate, changeCollect, sweep, updateBatch, trim;
};

// The floor of reading the settings: the file's bytes in memory, one read().
double ReadWholeFile(const std::string& path)
{
    const std::int64_t start = bench::NowNs();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror("guard_apply_bench: reading the settings file");
        std::exit(1);
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("guard_apply_bench: reading the settings file");
        std::exit(1);
    }
    close(fd);
    return (bench::NowNs() - start) / 1e6;
}

// The lists and the mode from the file as the daemon reads them, in the
// settings' own form, before they become the daemon's strings.
double ReadListsAndMode(const std::string& path, std::size_t expected)
{
    const std::int64_t start = bench::NowNs();
    const SystemListsAndMode read = ReadSystemListsAndMode(path);
    const double ms = (bench::NowNs() - start) / 1e6;
    if (static_cast<std::size_t>(read.folders.Count()) != expected || read.guardMode != "enforce") {
        std::fprintf(stderr, "guard_apply_bench: one read gave %d folders and mode %s\n", read.folders.Count(),
                     read.guardMode.c_str());
        std::exit(1);
    }
    return ms;
}

// The same as the daemon read them before: the file read once for each list
// and once more for the mode.
double ReadThrice(const std::string& path, std::size_t expected)
{
    const std::int64_t start = bench::NowNs();
    const TStringList folders = SystemFolderListStore(path).ReadOrRaise();
    const TStringList programs = AllowedProgramsStore(path).ReadOrRaise();
    const std::string mode = TIniFile(path).ReadString(kSettingsSection, kGuardModeKey, "enforce");
    const double ms = (bench::NowNs() - start) / 1e6;
    if (static_cast<std::size_t>(folders.Count()) != expected || mode != "enforce") {
        std::fprintf(stderr, "guard_apply_bench: three reads gave %d folders and mode %s\n", folders.Count(),
                     mode.c_str());
        std::exit(1);
    }
    return ms;
}

// The identities as the daemon writes them: every one, every pass.
double UpdateAll(int map, const std::map<FileIdentity, std::string>& inodes)
{
    const std::int64_t start = bench::NowNs();
    const __u32 one = 1;
    for (const auto& [identity, path] : inodes) {
        guard_inode_key key{};
        key.dev = identity.dev;
        key.ino = identity.ino;
        if (bpf_map_update_elem(map, &key, &one, BPF_ANY) != 0) {
            std::perror("guard_apply_bench: bpf_map_update_elem");
            std::exit(1);
        }
    }
    return (bench::NowNs() - start) / 1e6;
}

// The same in batches, as the daemon writes a long list at start.
double UpdateBatch(int map, const std::map<FileIdentity, std::string>& inodes)
{
    std::vector<guard_inode_key> keys;
    for (const auto& [identity, path] : inodes) {
        guard_inode_key key{};
        key.dev = identity.dev;
        key.ino = identity.ino;
        keys.push_back(key);
    }
    const std::vector<__u32> ones(keys.size(), 1);
    const std::int64_t start = bench::NowNs();
    __u32 count = static_cast<__u32>(keys.size());
    if (bpf_map_update_batch(map, keys.data(), ones.data(), &count, nullptr) != 0 || count != keys.size()) {
        std::perror("guard_apply_bench: bpf_map_update_batch");
        std::exit(1);
    }
    return (bench::NowNs() - start) / 1e6;
}

// The walk over the map that finds entries no longer wanted.
double WalkKeys(int map, const std::map<FileIdentity, std::string>& wanted)
{
    const std::int64_t start = bench::NowNs();
    guard_inode_key key{}, next{};
    const void* previous = nullptr;
    std::size_t stale = 0;
    while (bpf_map_get_next_key(map, previous, &next) == 0) {
        stale += !wanted.contains(FileIdentity{next.dev, next.ino});
        key = next;
        previous = &key;
    }
    if (stale != 0)
        std::fprintf(stderr, "guard_apply_bench: %zu stale entries\n", stale);
    return (bench::NowNs() - start) / 1e6;
}

// What the daemon does instead at its first pass: the map read before it
// is written, many keys a system call.
double ReadBatched(int map, std::size_t expected)
{
    const std::int64_t start = bench::NowNs();
    std::vector<guard_inode_key> keys;
    std::vector<__u32> values;
    constexpr __u32 kBatch = 4096;
    __u32 token = 0;
    for (bool first = true;; first = false) {
        const std::size_t at = keys.size();
        keys.resize(at + kBatch);
        values.resize(at + kBatch);
        __u32 count = kBatch;
        const int err = bpf_map_lookup_batch(map, first ? nullptr : &token, &token, keys.data() + at,
                                             values.data() + at, &count, nullptr);
        keys.resize(at + (err == 0 || errno == ENOENT ? count : 0));
        if (err != 0)
            break;
    }
    if (keys.size() != expected)
        std::fprintf(stderr, "guard_apply_bench: read %zu of %zu keys\n", keys.size(), expected);
    return (bench::NowNs() - start) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    std::string work;
    int entries = 10000, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--work"))
            work = argv[i + 1];
        else if (!std::strcmp(argv[i], "--entries"))
            entries = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    if (work.empty()) {
        std::fprintf(stderr, "usage: guard_apply_bench --work DIR [--entries N] [--rounds N]\n");
        return 2;
    }
    std::vector<std::string> list;
    for (const std::string& path : bench::MakeFolderList(entries)) {
        list.push_back(work + "/folders" + path);
        std::filesystem::create_directories(list.back());
    }
    const std::string ini = work + "/Dudezadez.ini";
    // Shaped as the daemon's file: the programs and the mode after the list.
    std::ofstream(ini) << bench::SettingsFileText(list) << "allowedPrograms=/bin/sh;\nguardMode=enforce\n";

    // Shaped like protected_inodes, so the kernel's hashing and locking are
    // the same.
    const int map
        = bpf_map_create(BPF_MAP_TYPE_HASH, "apply_bench", sizeof(guard_inode_key), sizeof(__u32), 65536, nullptr);
    if (map < 0)
        std::fprintf(stderr, "guard_apply_bench: no BPF map here (%s); the map's rows are left out\n",
                     std::strerror(errno));

    Figures f;
    std::size_t heap = 0, kept = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each read starts as the daemon's pass does, after a malloc_trim:
        // its memory costs page faults.
        f.settingsFloor.Add(ReadWholeFile(ini));
        malloc_trim(0);
        f.settingsThreeReads.Add(ReadThrice(ini, list.size()));
        malloc_trim(0);
        f.settingsOneRead.Add(ReadListsAndMode(ini, list.size()));
        malloc_trim(0);
        std::int64_t start = bench::NowNs();
        const SystemSettings settings = ReadSystemSettings(ini);
        f.settings.Add((bench::NowNs() - start) / 1e6);

        start = bench::NowNs();
        const std::vector<MountEntry> mounts = ParseMountTable(ReadMountInfo());
        f.mounts.Add((bench::NowNs() - start) / 1e6);

        const std::size_t before = mallinfo2().uordblks;
        start = bench::NowNs();
        const ProtectedSet set = BuildProtectedSet(settings, mounts, {});
        f.set.Add((bench::NowNs() - start) / 1e6);
        heap = mallinfo2().uordblks - before;
        if (set.inodes.size() != list.size()) {
            std::fprintf(stderr, "guard_apply_bench: %zu of %zu folders made identities\n", set.inodes.size(),
                         list.size());
            return 1;
        }

        // The floor of the lookups: one stat a folder, no realpath, statfs
        // or mount table.
        start = bench::NowNs();
        for (const std::string& folder : list) {
            struct stat st {};
            if (stat(folder.c_str(), &st) != 0)
                return 1;
        }
        f.lookupFloor.Add((bench::NowNs() - start) / 1e6);

        // Of the identities' cost, what realpath alone takes.
        start = bench::NowNs();
        char real[PATH_MAX];
        for (const std::string& folder : list)
            if (realpath(folder.c_str(), real) == nullptr)
                return 1;
        f.realpaths.Add((bench::NowNs() - start) / 1e6);

        if (map >= 0) {
            f.updateAll.Add(UpdateAll(map, set.inodes));
            f.walkKeys.Add(WalkKeys(map, set.inodes));
            f.readBatched.Add(ReadBatched(map, set.inodes.size()));
            f.updateBatch.Add(UpdateBatch(map, set.inodes));
        }

        // The daemon's way: the whole list at start, then a change that adds
        // one folder, then a recheck of every folder.
        PackedStrings changed = settings.folders;
        changed.Insert(changed.Count(), work);
        const std::size_t beforeKept = mallinfo2().uordblks;
        ListedFolders listed;
        start = bench::NowNs();
        listed.Update(settings.folders, mounts, true);
        f.listedAll.Add((bench::NowNs() - start) / 1e6);
        start = bench::NowNs();
        listed.Update(changed, mounts, false);
        const std::int64_t updated = bench::NowNs();
        IdentityPaths inodes;
        std::vector<std::string> problems;
        listed.Collect(inodes, problems);
        SortAndKeepFirst(inodes);
        const std::int64_t collected = bench::NowNs();
        f.listedChange.Add((collected - start) / 1e6);
        f.changeUpdate.Add((updated - start) / 1e6);
        f.changeCollect.Add((collected - updated) / 1e6);
        kept = mallinfo2().uordblks - beforeKept;
        if (inodes.size() != list.size() + 1 || !problems.empty()) {
            std::fprintf(stderr, "guard_apply_bench: the kept list has %zu identities and %zu problems\n",
                         inodes.size(), problems.size());
            return 1;
        }
        start = bench::NowNs();
        if (listed.Sweep(mounts, changed.Count())) {
            std::fprintf(stderr, "guard_apply_bench: a recheck found changes where there were none\n");
            return 1;
        }
        f.sweep.Add((bench::NowNs() - start) / 1e6);

        // What handing the pass's freed memory back costs.
        start = bench::NowNs();
        malloc_trim(0);
        f.trim.Add((bench::NowNs() - start) / 1e6);
    }

    const std::string n = std::to_string(entries);
    const std::string label = "Guard's apply step natively, " + n + " folders: ";
    bench::PrintRow(label + "reading the settings file, against one read() of it", bench::DescribeTime(f.settings),
                    bench::DescribeTime(f.settingsFloor),
                    bench::Fixed(f.settings.Median() / f.settingsFloor.Median(), 1) + "×", "—", false, false);
    bench::PrintRow(label + "of which the lists and the mode from one read of the file, against one read() of it",
                    bench::DescribeTime(f.settingsOneRead), bench::DescribeTime(f.settingsFloor),
                    bench::Fixed(f.settingsOneRead.Median() / f.settingsFloor.Median(), 1) + "×", "—", false, false);
    bench::PrintRow(label + "the lists and the mode as they were read, the file once each, against one read() of it",
                    bench::DescribeTime(f.settingsThreeReads), bench::DescribeTime(f.settingsFloor),
                    bench::Fixed(f.settingsThreeReads.Median() / f.settingsFloor.Median(), 1) + "×", "—", false, false);
    bench::PrintRow(label + "reading the mount table", bench::DescribeTime(f.mounts), "—", "—", "—", false, false);
    bench::PrintRow(label + "identities: realpath, stat, statfs and the mounts below, against one stat a folder",
                    bench::DescribeTime(f.set), bench::DescribeTime(f.lookupFloor),
                    bench::Fixed(f.set.Median() / f.lookupFloor.Median(), 1) + "×", "—", false, false);
    bench::PrintRow(label + "of which realpath alone (a system call a path component)",
                    bench::DescribeTime(f.realpaths), "—", "—", "—", false, false);
    if (map >= 0) {
        bench::PrintRow(label + "writing every identity into the map, as each pass does, against none changed",
                        bench::DescribeTime(f.updateAll), "0 ms", "—", "—", false, false);
        bench::PrintRow(label
                            + "reading what the map holds (here all of them, as at a takeover) in batches, against "
                              "walking it one key a call as it did",
                        bench::DescribeTime(f.readBatched), bench::DescribeTime(f.walkKeys),
                        bench::Fixed(f.readBatched.Median() / f.walkKeys.Median(), 2) + "×", "—", false, false);
    }
    bench::PrintRow(label + "the daemon's lookup of the whole list (a stat a folder, statfs a file system)",
                    bench::DescribeTime(f.listedAll), bench::DescribeTime(f.lookupFloor),
                    bench::Fixed(f.listedAll.Median() / f.lookupFloor.Median(), 1) + "×", "—", false, false);
    bench::PrintRow(label + "a change adding one folder: kept lookups reused, identities collected",
                    bench::DescribeTime(f.listedChange), "—", "—", "—", false, false);
    bench::PrintRow(label + "of which the kept lookups matched to the changed list",
                    bench::DescribeTime(f.changeUpdate), "—", "—", "—", false, false);
    bench::PrintRow(label + "of which the identities collected in order", bench::DescribeTime(f.changeCollect), "—",
                    "—", "—", false, false);
    bench::PrintRow(label + "rechecking every folder (one stat each), against one stat a folder",
                    bench::DescribeTime(f.sweep), bench::DescribeTime(f.lookupFloor),
                    bench::Fixed(f.sweep.Median() / f.lookupFloor.Median(), 1) + "×", "—", false, false);
    bench::PrintRow(label + "handing the memory a pass freed back to the system (malloc_trim)",
                    bench::DescribeTime(f.trim), "—", "—", "—", false, false);
    if (map >= 0)
        bench::PrintRow(label + "writing every identity in one batch, as the daemon does at start",
                        bench::DescribeTime(f.updateBatch), bench::DescribeTime(f.updateAll),
                        bench::Fixed(f.updateBatch.Median() / f.updateAll.Median(), 2) + "×", "—", false, false);
    if (map >= 0) {
        const double start = f.settings.Median() + f.mounts.Median() + f.listedAll.Median() + f.updateBatch.Median()
                             + f.readBatched.Median();
        bench::PrintRow(label + "the daemon's start (settings, mounts, lookups, the map read, one batch)",
                        bench::Fixed(start, 0) + " ms", "—", "—", "≤ 100 ms", true, start <= 100);
        const double change = f.settings.Median() + f.listedChange.Median();
        bench::PrintRow(label + "the daemon's pass for a change (settings, one lookup, identities)",
                        bench::Fixed(change, 0) + " ms", "—", "—", "≤ 50 ms", true, change <= 50);
    }
    // Without the map (no root) the sum would leave out a share of the pass.
    if (map >= 0) {
        const double total
            = f.settings.Median() + f.mounts.Median() + f.set.Median() + f.updateAll.Median() + f.walkKeys.Median();
        bench::PrintRow(label + "the whole pass as it was, every identity looked up and written",
                        bench::Fixed(total, 0) + " ms", "—", "—", "—", false, false);
    }
    bench::PrintRow(label
                        + "heap held by the daemon's kept lookups and its map of identities, against "
                          "one map of identities with paths as it was",
                    bench::Fixed(kept / 1048576.0, 2) + " MiB", bench::Fixed(heap / 1048576.0, 2) + " MiB",
                    bench::Fixed(double(kept) / heap, 2) + "×", "—", false, false);
    return 0;
}
