#include "ListedFolders.h"

#include "GuardError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kOverlayMagic = 0x794c7630;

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

    // False also when statfs fails: the thorough lookup then says why.
    bool Protectable(dev_t device, const std::string& path)
    {
        if (const auto known = protectable_.find(device); known != protectable_.end())
            return known->second;
        struct statfs fs {};
        if (statfs(path.c_str(), &fs) != 0)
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
};

bool ListedFolders::Entry::operator==(const Entry& other) const
{
    if (identity != other.identity || found != other.found)
        return false;
    if (!details || !other.details)
        return !details && !other.details;
    return *details == *other.details;
}

ListedFolders::Entry ListedFolders::Resolve(const std::string& path, Lookup& lookup)
{
    Entry entry;
    // stat follows symbolic links as realpath does and names the same inode.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        entry.details = std::make_unique<Details>();
        entry.details->problem = path + ": " + std::strerror(errno);
        return entry;
    }
    // Most folders lie on a file system that can be protected and have no
    // mount below them: the one stat says all.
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
    if (realpath(path.c_str(), real) == nullptr) {
        entry.details->problem = path + ": " + std::strerror(errno);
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
    return entry;
}

bool ListedFolders::StillNames(const std::string& path, const Entry& entry)
{
    if (!entry.found || (entry.details && !entry.details->problem.empty()))
        return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    return IdentityFrom(st) == entry.identity;
}

void ListedFolders::Update(const std::vector<std::string>& folders, const std::vector<MountEntry>& mounts,
                           bool everything)
{
    // Entries stay where they are (the paths events show point into them);
    // those no longer listed go at the end.
    Lookup lookup(mounts);
    const std::uint32_t update = ++updates_;
    std::vector<Entries::const_iterator> order;
    order.reserve(folders.size());
    for (const std::string& folder : folders) {
        const auto [it, added] = entries_.try_emplace(folder);
        Entry& entry = it->second;
        if (!added && entry.seen == update)
            continue;
        if (added || everything)
            entry = Resolve(folder, lookup);
        entry.seen = update;
        order.push_back(it);
    }
    std::erase_if(entries_, [update](const auto& kept) { return kept.second.seen != update; });
    // The recheck goes on where it was, so that lists changed more often
    // than a round of rechecks takes are still gone through to the end.
    order_ = std::move(order);
}

bool ListedFolders::Sweep(const std::vector<MountEntry>& mounts, std::size_t limit)
{
    Lookup lookup(mounts);
    bool changed = false;
    for (std::size_t n = 0; n < limit && n < order_.size(); ++n) {
        if (cursor_ >= order_.size())
            cursor_ = 0;
        const auto it = order_[cursor_++];
        if (StillNames(it->first, it->second))
            continue;
        Entry now = Resolve(it->first, lookup);
        if (now == it->second)
            continue;
        // order_ holds const iterators; the entry itself is ours to change.
        entries_.find(it->first)->second = std::move(now);
        changed = true;
    }
    return changed;
}

void ListedFolders::Collect(IdentityPaths& inodes, std::vector<std::string>& problems) const
{
    inodes.reserve(inodes.size() + order_.size());
    for (const auto& it : order_) {
        const Entry& entry = it->second;
        if (entry.found)
            inodes.emplace_back(entry.identity, it->first);
        if (!entry.details)
            continue;
        if (entry.found)
            for (const auto& [identity, mountPoint] : entry.details->below)
                inodes.emplace_back(identity, mountPoint);
        if (!entry.details->problem.empty())
            problems.push_back(entry.details->problem);
    }
}
