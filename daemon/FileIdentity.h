#pragma once
// A file as the kernel programs know it: the superblock's device number in
// the kernel's own encoding and the inode number.

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

struct FileIdentity {
    std::uint32_t dev = 0;
    std::uint64_t ino = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// Identities, each with the path events show for it: sorted and each once,
// so that a long list takes a third of the memory a map would.
using IdentityPaths = std::vector<std::pair<FileIdentity, std::string_view>>;

// The value a map entry gets where it is not an allowed program's or a
// listed folder's (GUARD_RIGHT_PROGRAM): a right from GuardAbi.h, with
// GUARD_COVERS_CONTENTS for a file whose contents alone are protected.
using IdentityRights = std::map<FileIdentity, std::uint32_t>;

// Sorts paths and keeps the first of each identity.
void SortAndKeepFirst(IdentityPaths& paths);

// The path kept for identity, or nullptr.
const std::string_view* FindPath(const IdentityPaths& paths, const FileIdentity& identity);

// stat's st_dev as the kernel's s_dev (major << 20 | minor). The two agree
// for anonymous devices (tmpfs, major 0) and differ for block devices.
std::uint32_t KernelDeviceNumber(dev_t statDevice);
// The other way: the kernel's s_dev as the mount table writes a device
// ("major:minor").
std::string MountTableDevice(std::uint32_t kernelDevice);

// What the guard would protect for path (symbolic links followed). Raises
// GuardError, with the cause, when path cannot be looked at or lies on a
// file system whose stat does not name the inode the kernel sees (btrfs
// subvolumes, overlayfs), where protecting it could protect another folder.
FileIdentity IdentityOf(const std::string& path);
