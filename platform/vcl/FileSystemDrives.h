#pragma once
// The "drives" of the folder browser: the root of the tree and the mount points
// of the storage volumes a person would want to pick from a drive selector.

#include <string>
#include <vector>

struct DriveInfo {
    std::string root;   // "/" or a mount point, never with a trailing '/'
    std::string fsType; // as the kernel names it ("ext4", "vfat", "fuse.sshfs"...); "" if unknown

    friend bool operator==(const DriveInfo&, const DriveInfo&) = default;
};

// "/" first, then the storage volumes mounted elsewhere, sorted by path, each path
// once. Pseudo file systems, mounts below /proc, /sys, /dev, /run (except removable
// media under /run/media) and /snap, and bind mounts that only show again a part of
// a volume that is already mounted whole are left out. When the file cannot be read
// the answer is just "/".
std::vector<DriveInfo> ListDrives(const std::string& mountInfoPath = "/proc/self/mountinfo");

// The root of the drive holding path: the longest drive root that is a whole-component
// prefix of it ("/mnt/a" holds "/mnt/a/x" but not "/mnt/ab"). The path is normalised
// first (see ExpandFileName); "/" when no drive holds it.
std::string DriveOf(const std::string& path, const std::vector<DriveInfo>& drives);
