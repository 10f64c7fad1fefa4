#include "FileSystemDrives.h"

#include "FolderListing.h"
#include "MountTable.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace {

// File systems that hold files of their own rather than kernel state. Anything
// else counts only when it is backed by a block device (see IsStorage).
const std::set<std::string, std::less<>> kStorageTypes = {"ext2",       "ext3",
                                                          "ext4",       "xfs",
                                                          "btrfs",      "bcachefs",
                                                          "zfs",        "f2fs",
                                                          "jfs",        "reiserfs",
                                                          "nilfs2",     "vfat",
                                                          "msdos",      "exfat",
                                                          "ntfs",       "ntfs3",
                                                          "fuseblk",    "hfs",
                                                          "hfsplus",    "apfs",
                                                          "iso9660",    "udf",
                                                          "squashfs",   "erofs",
                                                          "ufs",        "minix",
                                                          "nfs",        "nfs4",
                                                          "cifs",       "smb3",
                                                          "smbfs",      "ceph",
                                                          "glusterfs",  "fuse.glusterfs",
                                                          "fuse.sshfs", "fuse.rclone",
                                                          "fuse.s3fs",  "afs",
                                                          "ocfs2",      "gfs2",
                                                          "9p",         "virtiofs",
                                                          "vboxsf",     "drvfs"};

// Kernel and memory file systems, never volumes even when their source looks like
// a device.
const std::set<std::string, std::less<>> kPseudoTypes
    = {"proc",    "sysfs",    "tmpfs",           "devtmpfs",    "devpts",     "cgroup",     "cgroup2",  "overlay",
       "autofs",  "debugfs",  "tracefs",         "securityfs",  "pstore",     "bpf",        "mqueue",   "hugetlbfs",
       "fusectl", "configfs", "binfmt_misc",     "nsfs",        "ramfs",      "rpc_pipefs", "efivarfs", "selinuxfs",
       "nfsd",    "rootfs",   "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "shiftfs",    "aufs",     "zonefs"};

bool IsStorage(std::string_view type, std::string_view source)
{
    if (kPseudoTypes.count(type))
        return false;
    return kStorageTypes.count(type) || source.substr(0, 5) == "/dev/";
}

// Kernel state and per-session plumbing live below these; removable media mounted
// by udisks under /run/media stay visible.
bool IsHiddenLocation(const std::string& mountPoint)
{
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
        if (IsPathWithin(mountPoint, system)) {
            return !(IsPathWithin(mountPoint, "/run/media") && mountPoint != "/run/media");
        }
    }
    return false;
}

// A btrfs subvolume mounted on its own shows its subvolume path as root; that is a
// volume in its own right, unlike a bind mount of some folder.
bool IsSubvolumeMount(const MountEntry& mount)
{
    if (mount.type != "btrfs")
        return false;
    std::stringstream options(mount.superOptions);
    for (std::string option; std::getline(options, option, ',');) {
        if (option == "subvol=" + mount.root)
            return true;
    }
    return false;
}

} // namespace

std::vector<DriveInfo> ListDrives(const std::string& mountInfoPath)
{
    const std::vector<MountEntry> mounts = ReadMountTable(mountInfoPath);

    std::vector<std::string> points;
    std::set<std::string> wholeVolumes; // devices listed with their top folder
    for (const MountEntry& mount : mounts) {
        points.push_back(ExpandFileName(mount.mountPoint));
        const bool listed
            = points.back() == "/" || (!IsHiddenLocation(points.back()) && IsStorage(mount.type, mount.source));
        if (listed && mount.root == "/")
            wholeVolumes.insert(mount.device);
    }

    // Later lines are mounted on top of earlier ones at the same place, so the last
    // one seen is what the path shows.
    std::string rootType;
    std::map<std::string, std::string> volumes;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& mount = mounts[i];
        const std::string& point = points[i];
        if (point == "/") {
            rootType = mount.type;
            continue;
        }
        if (IsHiddenLocation(point))
            continue;
        const bool bindOfListedVolume
            = mount.root != "/" && !IsSubvolumeMount(mount) && wholeVolumes.count(mount.device);
        if (!IsStorage(mount.type, mount.source) || bindOfListedVolume)
            volumes.erase(point);
        else
            volumes[point] = mount.type;
    }

    std::vector<DriveInfo> drives{{"/", rootType}};
    for (auto& [point, type] : volumes)
        drives.push_back({point, type});
    return drives;
}

std::string DriveOf(const std::string& path, const std::vector<DriveInfo>& drives)
{
    const std::string target = ExpandFileName(path);
    std::string best = "/";
    for (const DriveInfo& drive : drives) {
        if (drive.root.size() > best.size() && IsPathWithin(target, drive.root))
            best = drive.root;
    }
    return best;
}
