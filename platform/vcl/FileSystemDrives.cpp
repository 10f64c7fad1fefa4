#include "FileSystemDrives.h"

#include "FolderListing.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace {

// File systems that hold files of their own rather than kernel state. Anything
// else counts only when it is backed by a block device (see IsStorage).
const std::set<std::string, std::less<>> kStorageTypes = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "bcachefs", "zfs", "f2fs", "jfs",
    "reiserfs", "nilfs2", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk",
    "hfs", "hfsplus", "apfs", "iso9660", "udf", "squashfs", "erofs", "ufs", "minix",
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs", "fuse.glusterfs",
    "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "afs", "ocfs2", "gfs2",
    "9p", "virtiofs", "vboxsf", "drvfs",
};

// Kernel and memory file systems, never volumes even when their source looks like
// a device.
const std::set<std::string, std::less<>> kPseudoTypes = {
    "proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "overlay",
    "autofs", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "mqueue",
    "hugetlbfs", "fusectl", "configfs", "binfmt_misc", "nsfs", "ramfs", "rpc_pipefs",
    "efivarfs", "selinuxfs", "nfsd", "rootfs", "fuse.gvfsd-fuse", "fuse.portal",
    "fuse.lxcfs", "shiftfs", "aufs", "zonefs",
};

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

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view field)
{
    const auto octal = [&](size_t i, char max) { return field[i] >= '0' && field[i] <= max; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7')
            && octal(i + 3, '7')) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8
                                            + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

struct Mount {
    std::string device;      // major:minor
    std::string root;        // the part of the volume shown at mountPoint
    std::string mountPoint;
    std::string type;
    std::string source;
    std::string superOptions;
};

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
bool ParseLine(const std::string& line, Mount* mount)
{
    std::vector<std::string_view> fields;
    const std::string_view view(line);
    for (size_t pos = 0; pos < view.size();) {
        const size_t end = std::min(view.find(' ', pos), view.size());
        if (end > pos)
            fields.push_back(view.substr(pos, end - pos));
        pos = end + 1;
    }
    // The optional fields end at a lone "-"; type and source follow it.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    if (dash + 2 >= fields.size())
        return false;
    mount->device = std::string(fields[2]);
    mount->root = Unescape(fields[3]);
    mount->mountPoint = Unescape(fields[4]);
    mount->type = Unescape(fields[dash + 1]);
    mount->source = Unescape(fields[dash + 2]);
    mount->superOptions = dash + 3 < fields.size() ? Unescape(fields[dash + 3]) : std::string();
    return !mount->mountPoint.empty() && mount->mountPoint[0] == '/';
}

// A btrfs subvolume mounted on its own shows its subvolume path as root; that is a
// volume in its own right, unlike a bind mount of some folder.
bool IsSubvolumeMount(const Mount& mount)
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

}  // namespace

std::vector<DriveInfo> ListDrives(const std::string& mountInfoPath)
{
    std::vector<Mount> mounts;
    {
        std::ifstream in(mountInfoPath);
        for (std::string line; in && std::getline(in, line);) {
            Mount mount;
            if (ParseLine(line, &mount))
                mounts.push_back(std::move(mount));
        }
    }

    std::vector<std::string> points;
    std::set<std::string> wholeVolumes;  // devices listed with their top folder
    for (const Mount& mount : mounts) {
        points.push_back(ExpandFileName(mount.mountPoint));
        const bool listed = points.back() == "/"
            || (!IsHiddenLocation(points.back()) && IsStorage(mount.type, mount.source));
        if (listed && mount.root == "/")
            wholeVolumes.insert(mount.device);
    }

    // Later lines are mounted on top of earlier ones at the same place, so the last
    // one seen is what the path shows.
    std::string rootType;
    std::map<std::string, std::string> volumes;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const Mount& mount = mounts[i];
        const std::string& point = points[i];
        if (point == "/") {
            rootType = mount.type;
            continue;
        }
        if (IsHiddenLocation(point))
            continue;
        const bool bindOfListedVolume = mount.root != "/" && !IsSubvolumeMount(mount)
            && wholeVolumes.count(mount.device);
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
