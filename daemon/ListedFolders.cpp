#include "ListedFolders.h"

#include "GuardError.h"
#include "HeldFiles.h"
#include "SystemSettings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kOverlayMagic = 0x794c7630;

// File systems the kernel makes up as it goes, where a folder is no data of
// anyone's and protecting it breaks the system: by name, for the message.
struct PseudoFileSystem {
    long magic;
    const char* name;
};
constexpr PseudoFileSystem kPseudoFileSystems[] = {
    {PROC_SUPER_MAGIC, "proc"},
    {SYSFS_MAGIC, "sysfs"},
    {BPF_FS_MAGIC, "bpf"},
    {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {DEBUGFS_MAGIC, "debugfs"},
    {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"},
    {DEVPTS_SUPER_MAGIC, "devpts"},
    {0x62656570, "configfs"},
    {PSTOREFS_MAGIC, "pstore"},
    {EFIVARFS_MAGIC, "efivarfs"},
    {SELINUX_MAGIC, "selinuxfs"},
    {NSFS_MAGIC, "nsfs"},
    {BINFMTFS_MAGIC, "binfmt_misc"},
    {0x19800202, "mqueue"},
    {0x65735543, "fusectl"},
};

// Folders the system itself changes all the time: protecting one would
// make every program fail, root's included.
constexpr const char* kSystemFolders[] = {"/", "/proc", "/sys", "/sys/fs/bpf", "/dev", "/run"};

// Where a listed folder's entry comes from: none kept (a new lookup), or
// another entry of the same path earlier in the list.
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::uint32_t kRepeat = kNone - 1;

// Entries added or dropped that a change to the list makes where the
// entries are, and the room kept for them.
constexpr std::size_t kFew = 64;
constexpr std::size_t kRoomForPaths = kFew * 128;

FileIdentity IdentityFrom(const struct stat& st)
{
    return {KernelDeviceNumber(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

// What one pass learns once for all the folders it looks up: which file
// systems can be protected, and which folders have a mount point below them.
class ListedFolders::Lookup {
public:
    explicit Lookup(const std::vector<MountEntry>& mounts) : mounts_(mounts) {}

    const std::vector<MountEntry>& Mounts() const { return mounts_; }

    // Why the folder must not be protected, or nothing: one of the system's
    // own folders, or a folder of a pseudo-file system.
    std::string Refusal(const struct stat& st, const char* path)
    {
        if (!systemKnown_) {
            for (const char* folder : kSystemFolders) {
                struct stat system {};
                if (stat(folder, &system) == 0)
                    system_.emplace(IdentityFrom(system), folder);
            }
            systemKnown_ = true;
        }
        if (const auto found = system_.find(IdentityFrom(st)); found != system_.end())
            return std::string(path) + ": " + found->second
                   + (found->second == std::string("/") ? " is the root folder: protecting it would refuse every "
                                                          "change on the machine"
                                                        : " is one of the system's own folders, which the system "
                                                          "changes all the time; it cannot be protected");
        auto kind = pseudo_.find(st.st_dev);
        if (kind == pseudo_.end()) {
            struct statfs fs {};
            const char* name = nullptr;
            if (statfs(path, &fs) == 0)
                for (const PseudoFileSystem& pseudo : kPseudoFileSystems)
                    if (fs.f_type == pseudo.magic)
                        name = pseudo.name;
            kind = pseudo_.emplace(st.st_dev, name).first;
        }
        if (kind->second != nullptr)
            return std::string(path) + ": a folder of the pseudo-file system " + kind->second
                   + ", which the kernel makes up; it cannot be protected";
        return {};
    }

    // False also when statfs fails: the thorough lookup then says why.
    bool Protectable(dev_t device, const char* path)
    {
        if (const auto known = protectable_.find(device); known != protectable_.end())
            return known->second;
        struct statfs fs {};
        if (statfs(path, &fs) != 0)
            return false;
        const bool ok = fs.f_type != kBtrfsMagic && fs.f_type != kOverlayMagic;
        protectable_.emplace(device, ok);
        return ok;
    }

    // Whether the folder may have a mount point below it: it is then one of
    // the folders on some mount point's path. A folder named so under
    // another path (a bind mount) is looked at the thorough way too.
    bool AboveAMount(const FileIdentity& folder)
    {
        if (!aboveKnown_) {
            for (const MountEntry& mount : mounts_) {
                for (std::size_t slash = mount.mountPoint.find('/'); slash != std::string::npos;
                     slash = mount.mountPoint.find('/', slash + 1)) {
                    const std::string above = slash == 0 ? "/" : mount.mountPoint.substr(0, slash);
                    struct stat st {};
                    if (stat(above.c_str(), &st) == 0)
                        above_.insert(IdentityFrom(st));
                }
            }
            aboveKnown_ = true;
        }
        return above_.contains(folder);
    }

private:
    const std::vector<MountEntry>& mounts_;
    std::map<dev_t, bool> protectable_;
    bool aboveKnown_ = false;
    std::set<FileIdentity> above_;
    bool systemKnown_ = false;
    std::map<FileIdentity, const char*> system_;
    std::map<dev_t, const char*> pseudo_;
};

bool ListedFolders::Entry::SameLookup(const Entry& other) const
{
    if (identity != other.identity || found != other.found)
        return false;
    if (!details || !other.details)
        return !details && !other.details;
    return *details == *other.details;
}

void ListedFolders::AppendPath(std::string& paths, std::string_view path, Entry& entry)
{
    entry.pathAt = static_cast<std::uint32_t>(paths.size());
    entry.pathLength = static_cast<std::uint32_t>(path.size());
    paths.append(path);
    paths.push_back('\0');
}

ListedFolders::Entry ListedFolders::AppendAndResolve(std::string& paths, std::string_view path, Lookup& lookup)
{
    Entry stored;
    AppendPath(paths, path, stored);
    Entry entry = Resolve(paths.c_str() + stored.pathAt, lookup);
    entry.pathAt = stored.pathAt;
    entry.pathLength = stored.pathLength;
    return entry;
}

ListedFolders::Entry ListedFolders::Resolve(const char* path, Lookup& lookup)
{
    Entry entry;
    // A relative path would be looked up from the daemon's working folder,
    // which is no one's choice.
    if (path[0] != '/') {
        entry.details = std::make_unique<Details>();
        entry.details->problem = std::string(path) + ": not an absolute path; refused";
        return entry;
    }
    // Opening follows symbolic links as realpath does and names the same
    // inode; the folder stays held while it is in force.
    entry.folder.Reset(open(path, O_PATH | O_CLOEXEC));
    struct stat st {};
    if (!entry.folder.Valid() || fstat(entry.folder.Get(), &st) != 0) {
        entry.details = std::make_unique<Details>();
        entry.details->problem = std::string(path) + ": " + std::strerror(errno);
        entry.folder.Reset();
        return entry;
    }
    if (std::string refusal = lookup.Refusal(st, path); !refusal.empty()) {
        entry.details = std::make_unique<Details>();
        entry.details->problem = std::move(refusal);
        entry.folder.Reset();
        return entry;
    }
    // Most folders lie on a file system that can be protected and have no
    // mount below them: the one look says all.
    const FileIdentity identity = IdentityFrom(st);
    if (lookup.Protectable(st.st_dev, path) && !lookup.AboveAMount(identity)) {
        entry.found = true;
        entry.identity = identity;
        return entry;
    }
    // The rest through the path with links resolved, which the mount table
    // names, and with the reason when it cannot be protected.
    entry.details = std::make_unique<Details>();
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr) {
        entry.details->problem = std::string(path) + ": " + std::strerror(errno);
        entry.folder.Reset();
        return entry;
    }
    try {
        entry.identity = IdentityOf(real);
        entry.found = true;
        for (const std::string& mountPoint : MountPointsBelow(lookup.Mounts(), real))
            entry.details->below.emplace_back(IdentityOf(mountPoint), mountPoint);
    } catch (const GuardError& e) {
        entry.details->problem = e.what();
    }
    if (!entry.found)
        entry.folder.Reset();
    return entry;
}

bool ListedFolders::Follow(Entry& entry, const char* path, Lookup& lookup, bool thorough)
{
    if (entry.found && entry.folder.Valid()) {
        struct stat st {};
        if (stat(path, &st) == 0 && IdentityFrom(st) == entry.identity) {
            // The usual case: the path still leads to the folder.
            const bool unusual = entry.details && (!entry.details->problem.empty() || !entry.details->moved.empty());
            if (!thorough && !unusual)
                return false;
        } else if (!HeldFileDeleted(entry.folder.Get())) {
            // The folder stays in force where it is now; the path's new
            // target is only reported, so that whoever can change the path
            // cannot choose what is protected either.
            std::string now = HeldFilePath(entry.folder.Get(), entry.identity);
            std::string moved = std::string(path) + " now leads " + WherePathLeads(path)
                                + ", not to the folder it was listed for, which stays protected "
                                + (now.empty() ? "out of reach of every path (a mount covers a folder above it "
                                                 "or took it away)"
                                               : "at " + now);
            if (!entry.details)
                entry.details = std::make_unique<Details>();
            if (entry.details->moved == moved && entry.details->now == now)
                return false;
            entry.details->moved = std::move(moved);
            entry.details->now = std::move(now);
            return true;
        }
    }
    Entry fresh = Resolve(path, lookup);
    if (fresh.SameLookup(entry))
        return false;
    fresh.pathAt = entry.pathAt;
    fresh.pathLength = entry.pathLength;
    entry = std::move(fresh);
    return true;
}

void ListedFolders::Update(const std::vector<std::string>& folders, const std::vector<MountEntry>& mounts,
                           bool everything)
{
    Update(FolderList(folders), mounts, everything);
}

void ListedFolders::Update(const PackedStrings& folders, const std::vector<MountEntry>& mounts, bool everything)
{
    // The kept entry of each listed folder. A changed list mostly runs in
    // the old order, so the two are walked side by side (a folder dropped
    // from the list is stepped over); what does not line up is matched by
    // its path afterwards.
    const std::size_t count = folders.Count();
    std::vector<std::uint32_t> from(count, kNone);
    std::vector<bool> taken(entries_.size(), false);
    std::vector<std::size_t> astray;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view folder = folders.At(i);
        for (std::size_t at : {next, next + 1}) {
            if (at < entries_.size() && PathOf(entries_[at]) == folder) {
                from[i] = static_cast<std::uint32_t>(at);
                taken[at] = true;
                next = at + 1;
                break;
            }
        }
        if (from[i] == kNone)
            astray.push_back(i);
    }
    // What is astray is one of the other kept entries, or new.
    std::vector<std::size_t> fresh;
    if (!astray.empty()) {
        std::unordered_map<std::string_view, std::uint32_t> left;
        for (std::size_t at = 0; at < entries_.size(); ++at)
            if (!taken[at])
                left.emplace(PathOf(entries_[at]), static_cast<std::uint32_t>(at));
        for (std::size_t i : astray) {
            if (const auto found = left.find(folders.At(i)); found != left.end()) {
                from[i] = found->second;
                left.erase(found);
            } else {
                fresh.push_back(i);
            }
        }
    }
    // A folder listed twice is kept once, where it comes first, with the
    // kept lookup if either had one. Every such pair has a new entry in it
    // (old entries are each taken once), so a few new ones are compared
    // with the list and many go through a table of the whole list.
    const auto keepFirst = [&](std::size_t first, std::size_t later) {
        if (from[first] == kNone && from[later] != kRepeat)
            from[first] = from[later];
        from[later] = kRepeat;
    };
    if (fresh.size() < 32) {
        for (std::size_t i : fresh) {
            if (from[i] == kRepeat)
                continue;
            std::size_t first = 0;
            while (folders.At(first) != folders.At(i))
                ++first;
            for (std::size_t k = first + 1; k < count; ++k)
                if (folders.At(k) == folders.At(i))
                    keepFirst(first, k);
        }
    } else {
        std::unordered_map<std::string_view, std::size_t> firstAt;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [it, added] = firstAt.emplace(folders.At(i), i);
            if (!added)
                keepFirst(it->second, i);
        }
    }

    Lookup lookup(mounts);
    if (!everything && UpdateInPlace(folders, from, lookup))
        return;

    // Entries move into a new store in the list's order; the paths go
    // after each other, each ending in a NUL for the system calls.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i)
        bytes += folders.At(i).size() + 1;
    // With room for a few more, so that a small change later finds it
    // there rather than moving everything into new memory.
    std::string paths;
    paths.reserve(bytes + kRoomForPaths);
    std::vector<Entry> entries;
    entries.reserve(count + kFew);
    for (std::size_t i = 0; i < count; ++i) {
        if (from[i] == kRepeat)
            continue;
        if (from[i] != kNone) {
            Entry entry = std::move(entries_[from[i]]);
            AppendPath(paths, folders.At(i), entry);
            if (everything)
                Follow(entry, paths.c_str() + entry.pathAt, lookup, true);
            entries.push_back(std::move(entry));
        } else {
            entries.push_back(AppendAndResolve(paths, folders.At(i), lookup));
        }
    }
    paths_ = std::move(paths);
    entries_ = std::move(entries);
    // The recheck goes on where it was, so that lists changed more often
    // than a round of rechecks takes are still gone through to the end.
}

bool ListedFolders::UpdateInPlace(const PackedStrings& folders, const std::vector<std::uint32_t>& from, Lookup& lookup)
{
    // Only for a few entries added or dropped with the rest in the old
    // order, and room for them: then the entries stay where they are,
    // dropped ones are taken out and new ones put in, and new paths go at
    // the end of paths_.
    std::size_t added = 0, kept = 0, addedBytes = 0;
    std::uint32_t last = 0;
    for (std::uint32_t at : from) {
        if (at >= kRepeat)
            added += at == kNone;
        else if (kept++ > 0 && at <= last)
            return false;
        else
            last = at;
    }
    const std::size_t dropped = entries_.size() - kept;
    if (added + dropped > kFew)
        return false;
    for (std::size_t i = 0; i < folders.Count(); ++i)
        if (from[i] == kNone)
            addedBytes += folders.At(i).size() + 1;
    if (kept + added > entries_.capacity() || paths_.size() + addedBytes > paths_.capacity())
        return false;

    std::vector<bool> stays(entries_.size(), false);
    for (std::uint32_t at : from)
        if (at < kRepeat)
            stays[at] = true;
    // Dropped entries' paths stay in paths_ until the next Update that
    // finds no room makes a new store.
    std::size_t out = 0;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        if (!stays[at])
            continue;
        if (out != at)
            entries_[out] = std::move(entries_[at]);
        ++out;
    }
    entries_.erase(entries_.begin() + out, entries_.end());
    std::size_t position = 0;
    for (std::size_t i = 0; i < folders.Count(); ++i) {
        if (from[i] == kRepeat)
            continue;
        if (from[i] == kNone) {
            entries_.insert(entries_.begin() + position, AppendAndResolve(paths_, folders.At(i), lookup));
        }
        ++position;
    }
    return true;
}

bool ListedFolders::Sweep(const std::vector<MountEntry>& mounts, std::size_t limit)
{
    Lookup lookup(mounts);
    bool changed = false;
    for (std::size_t n = 0; n < limit && n < entries_.size(); ++n) {
        if (cursor_ >= entries_.size())
            cursor_ = 0;
        Entry& entry = entries_[cursor_++];
        if (Follow(entry, paths_.data() + entry.pathAt, lookup, false))
            changed = true;
    }
    return changed;
}

void ListedFolders::Collect(IdentityPaths& inodes, std::vector<std::string>& problems) const
{
    inodes.reserve(inodes.size() + entries_.size());
    for (const Entry& entry : entries_) {
        if (entry.found)
            inodes.emplace_back(entry.identity, entry.details && !entry.details->now.empty()
                                                    ? std::string_view(entry.details->now)
                                                    : PathOf(entry));
        if (!entry.details)
            continue;
        if (entry.found)
            for (const auto& [identity, mountPoint] : entry.details->below)
                inodes.emplace_back(identity, mountPoint);
        if (!entry.details->problem.empty())
            problems.push_back(entry.details->problem);
    }
}

std::vector<std::string> ListedFolders::Moved() const
{
    std::vector<std::string> moved;
    for (const Entry& entry : entries_)
        if (entry.details && !entry.details->moved.empty())
            moved.push_back(entry.details->moved);
    return moved;
}
