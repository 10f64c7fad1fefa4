/*
 * Gives files the identity the kernel programs use and keeps sorted lists of identities with their
 * paths. Device numbers are converted so that those from stat, the kernel and the mount table can
 * be compared. The lists hold only views of the paths, whose strings must outlive them.
 */
#include "FileIdentity.h"

#include "GuardError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kOverlayMagic = 0x794c7630;

} // namespace

std::uint32_t KernelDeviceNumber(dev_t statDevice)
{
    // Major 8, minor 1 becomes 8 << 20 | 1 = 8388609, which MountTableDevice writes as "8:1".
    return (static_cast<std::uint32_t>(major(statDevice)) << 20) | (minor(statDevice) & 0xFFFFF);
}

std::string MountTableDevice(std::uint32_t kernelDevice)
{
    return std::to_string(kernelDevice >> 20) + ":" + std::to_string(kernelDevice & 0xFFFFF);
}

FileIdentity IdentityOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        throw GuardError(path + ": " + std::strerror(errno));
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0)
        throw GuardError(path + ": " + std::strerror(errno));
    if (fs.f_type == kBtrfsMagic)
        throw GuardError(path
                         + ": folders on btrfs cannot be protected yet (its subvolumes share inode numbers, "
                           "so the guard could protect the wrong folder)");
    if (fs.f_type == kOverlayMagic)
        throw GuardError(path
                         + ": folders on overlayfs cannot be protected (the kernel checks the layers' "
                           "inodes, which stat does not show)");
    return {KernelDeviceNumber(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void SortAndKeepFirst(IdentityPaths& paths)
{
    // Has to be stable: unique keeps the first of equal identities, which is then the one added
    // first. The daemon adds listed folders before its own files, so a listed folder's path wins.
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    paths.erase(
        std::unique(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        paths.end());
    // Room left by many entries that named the same file goes back; a
    // little is kept for the next pass.
    if (paths.capacity() > 2 * paths.size() + 64)
        paths.shrink_to_fit();
}

// Searches by halves, so paths must have been through SortAndKeepFirst. The pointer leads into the
// vector and is good only until that changes.
const std::string_view* FindPath(const IdentityPaths& paths, const FileIdentity& identity)
{
    const auto found = std::lower_bound(paths.begin(), paths.end(), identity,
                                        [](const auto& entry, const FileIdentity& id) { return entry.first < id; });
    // lower_bound gives the first entry not less than identity, which may be another file's.
    return found != paths.end() && found->first == identity ? &found->second : nullptr;
}
