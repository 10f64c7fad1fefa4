/*
 * Checks how ListDrives turns a mountinfo table into a sorted list of storage volumes, and how
 * DriveOf picks the volume a path lies on. The table-driven tests write each fixture to a
 * temporary file and compare the whole resulting list, so an extra, missing or misplaced entry
 * fails. One further test reads the running system's own table and can therefore check only
 * general properties. DriveOf is given a fixed list and needs none of its paths to exist.
 */
#include "FileSystemDrives.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Kept outside the unnamed namespace because GoogleTest finds PrintTo through the namespace of the
// argument's type. PrintToString quotes the root and escapes control characters, so a tab or line
// end in a mount point shows up in a failure.
static void PrintTo(const DriveInfo& d, std::ostream* os)
{
    *os << '{' << testing::PrintToString(d.root) << ", " << d.fsType << '}';
}

namespace {

namespace fs = std::filesystem;

struct MountInfoCase {
    const char* name;
    const char* mountInfo;
    // In the order ListDrives must return them: by the bytes of the root, whatever the order of
    // the lines in the table.
    std::vector<DriveInfo> expected;
};

// Only the name, since a failure would otherwise print the whole table.
void PrintTo(const MountInfoCase& c, std::ostream* os) { *os << c.name; }

// In the bind mount case, a mount of part of a file system is dropped when the whole is listed
// elsewhere: /home/ming/photos shows /photos of 8:1, already at /mnt/usb. /home stays because its
// root /@home equals its subvol option, while /mnt/music, at /@home/ming/music, goes deeper than
// that subvolume. /mnt/part stays because the whole of 8:9 is mounted only at /run/hidden, which
// is itself left out.
class ListDrivesTest : public testing::TestWithParam<MountInfoCase> {};

TEST_P(ListDrivesTest, KeepsOnlyStorageVolumes)
{
    testsupport::TempFolder dir{"drives"};
    const std::string file = dir.Path() + "/mountinfo";
    // The unnamed stream is closed at the end of this statement, so the text is on file before
    // ListDrives opens it.
    std::ofstream(file) << GetParam().mountInfo;
    // Mounts stacked on one place count as the last one. At /mnt/y xfs covers ext4, so xfs is
    // reported; at /mnt/x a tmpfs covers ext4, so the place vanishes from the list instead of
    // falling back to the ext4 beneath it.
    EXPECT_EQ(ListDrives(file), GetParam().expected);
}

// A line holds mount id, parent id, device, root within the file system, mount point and options,
// then any number of optional fields up to a lone dash, then type, source and super options. Mount
// points escape bytes in octal: \040 in the file must come back as a space and \377 as the byte
// 0xFF. Location counts as well as type: squashfs is dropped under /snap but kept at /mnt/img, and
// /run/media is kept while /run/media2 is not. Where no line gives a root, "/" is still expected,
// with an empty type.
const MountInfoCase kMountInfoCases[] = {
    {"desktop",
     "22 29 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
     "23 29 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:14 - proc proc rw\n"
     "24 29 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8012345k,mode=755\n"
     "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620\n"
     "26 29 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,mode=755\n"
     "29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
     "30 22 0:6 / /sys/kernel/security rw,nosuid shared:8 - securityfs securityfs rw\n"
     "31 24 0:25 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64\n"
     "33 22 0:27 / /sys/fs/cgroup ro,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
     "34 22 0:28 / /sys/fs/pstore rw,nosuid shared:10 - pstore pstore rw\n"
     "35 22 0:29 / /sys/fs/bpf rw,nosuid shared:11 - bpf bpf rw,mode=700\n"
     "36 23 0:30 / /proc/sys/fs/binfmt_misc rw,relatime shared:12 - autofs systemd-1 rw,fd=29\n"
     "37 24 0:19 / /dev/mqueue rw,nosuid shared:13 - mqueue mqueue rw\n"
     "38 24 0:31 / /dev/hugepages rw,relatime shared:15 - hugetlbfs hugetlbfs rw,pagesize=2M\n"
     "39 22 0:7 / /sys/kernel/debug rw,nosuid shared:16 - debugfs debugfs rw\n"
     "40 29 7:0 / /snap/core20/1828 ro,nodev,relatime shared:20 - squashfs /dev/loop0 ro\n"
     "41 29 259:1 / /boot/efi rw,relatime shared:21 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
     "42 22 0:32 / /sys/fs/fuse/connections rw,relatime shared:22 - fusectl fusectl rw\n"
     "43 22 0:33 / /sys/kernel/config rw,relatime shared:23 - configfs configfs rw\n"
     "50 29 8:17 / /media/ming/U\\040DISK rw,nosuid,nodev shared:300 - exfat /dev/sdb1 rw\n"
     "51 26 0:48 / /run/user/1000 rw,nosuid,nodev shared:310 - tmpfs tmpfs rw,mode=700\n"
     "52 51 0:49 / /run/user/1000/gvfs rw,nosuid shared:320 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
     "53 29 0:50 / /tmp rw,nosuid,nodev shared:330 - tmpfs tmpfs rw\n"
     "54 29 0:51 / /mnt/nas rw,relatime shared:400 - nfs4 192.168.1.10:/export rw,vers=4.2\n"
     "55 29 0:52 / /mnt/share rw,relatime shared:401 - cifs //server/share rw,vers=3.1.1\n"
     "56 26 11:0 / /run/media/ming/CDROM ro,nosuid shared:402 - iso9660 /dev/sr0 ro\n"
     "57 29 0:53 / /home/ming/\xe8\xbf\x9c\xe7\xa8\x8b rw,nosuid shared:403 - fuse.sshfs "
     "ming@host:/srv rw,user_id=1000\n"
     "58 26 0:54 / /run/snapd/ns rw,nosuid shared:404 - tmpfs tmpfs rw\n"
     "59 23 0:55 / /proc/fs/nfsd rw,relatime shared:405 - nfsd nfsd rw\n",
     {{"/", "ext4"},
      {"/boot/efi", "vfat"},
      {"/home/ming/\xe8\xbf\x9c\xe7\xa8\x8b", "fuse.sshfs"},
      {"/media/ming/U DISK", "exfat"},
      {"/mnt/nas", "nfs4"},
      {"/mnt/share", "cifs"},
      {"/run/media/ming/CDROM", "iso9660"}}},

    {"escapes and optional fields",
     "100 80 0:40 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u\n"
     "101 100 254:1 / /mnt/a\\040b rw shared:1 master:2 propagate_from:3 - ext4 /dev/vdb rw\n"
     "102 100 254:2 / /mnt/back\\134slash rw - xfs /dev/vdc rw\n"
     "103 100 254:3 / /mnt/t\\011n\\012 rw unbindable - btrfs /dev/vdd rw,subvol=/\n"
     "104 100 254:4 / /mnt/bad\\377 rw - ext4 /dev/vde rw\n",
     {{"/", "overlay"},
      {"/mnt/a b", "ext4"},
      {"/mnt/back\\slash", "xfs"},
      {"/mnt/bad\xff", "ext4"},
      {"/mnt/t\tn\n", "btrfs"}}},

    {"duplicates and stacked mounts",
     "1 0 0:1 / / rw - rootfs rootfs rw\n"
     "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
     "60 27 8:1 / /data rw - ext4 /dev/sda1 rw\n"
     "61 60 8:1 / /data rw - ext4 /dev/sda1 rw\n"
     "62 27 8:2 / /mnt/x rw - ext4 /dev/sda2 rw\n"
     "63 62 0:60 / /mnt/x rw - tmpfs tmpfs rw\n"
     "64 27 8:3 / /mnt/y rw - ext4 /dev/sda3 rw\n"
     "65 64 8:4 / /mnt/y rw - xfs /dev/sda4 rw\n",
     {{"/", "ext4"}, {"/data", "ext4"}, {"/mnt/y", "xfs"}}},

    {"bind mounts and subvolumes",
     "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
     "70 27 254:0 /home/ming/projects /srv/projects rw - ext4 /dev/vda rw\n"
     "71 27 8:1 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
     "72 27 8:1 /photos /home/ming/photos rw - vfat /dev/sdb1 rw\n"
     "73 27 8:2 /@home /home rw - btrfs /dev/sdc2 rw,ssd,subvolid=257,subvol=/@home\n"
     "74 27 8:2 / /mnt/pool rw - btrfs /dev/sdc2 rw,ssd,subvolid=5,subvol=/\n"
     "75 27 8:2 /@home/ming/music /mnt/music rw - btrfs /dev/sdc2 rw,subvolid=257,subvol=/@home\n"
     "76 27 0:70 /exports/team /mnt/team rw - nfs4 server:/exports/team rw,vers=4.2\n"
     "77 27 8:9 / /run/hidden rw - ext4 /dev/sdd1 rw\n"
     "78 27 8:9 /part /mnt/part rw - ext4 /dev/sdd1 rw\n",
     {{"/", "ext4"},
      {"/home", "btrfs"},
      {"/mnt/part", "ext4"},
      {"/mnt/pool", "btrfs"},
      {"/mnt/team", "nfs4"},
      {"/mnt/usb", "vfat"}}},

    {"locations and unknown types",
     "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
     "80 27 8:1 / /snapshots rw - btrfs /dev/sdb1 rw,subvol=/\n"
     "81 27 7:3 / /snap/firefox/1 ro - squashfs /dev/loop3 ro\n"
     "82 27 8:2 / /run/media2/x rw - ext4 /dev/sdc1 rw\n"
     "83 27 8:3 / /run/media/li/\xe7\x9b\x98 rw - ntfs3 /dev/sdd1 rw\n"
     "84 27 8:4 / /devices rw - ext4 /dev/sde1 rw\n"
     "85 27 8:5 / /dev/disk/x rw - ext4 /dev/sdf rw\n"
     "86 27 7:5 / /mnt/img ro - squashfs /dev/loop5 ro\n"
     "87 27 8:6 / /mnt/newfs rw - somefs /dev/sdg1 rw\n"
     "88 27 0:82 / /mnt/memfs rw - somefs none rw\n"
     "89 27 0:83 / /mnt/ram rw - ramfs ramfs rw\n"
     "90 27 0:84 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw\n"
     "91 27 0:85 / /boot rw - ext2 /dev/sdh1 rw\n"
     "92 27 0:86 / /sysroot rw - xfs /dev/sdi1 rw\n",
     {{"/", "ext4"},
      {"/boot", "ext2"},
      {"/devices", "ext4"},
      {"/mnt/img", "squashfs"},
      {"/mnt/newfs", "somefs"},
      {"/run/media/li/\xe7\x9b\x98", "ntfs3"},
      {"/snapshots", "btrfs"},
      {"/sysroot", "xfs"}}},

    {"malformed lines are skipped",
     "\n"
     "garbage\n"
     "40 27 8:1 / /mnt/nodash rw ext4 /dev/sda1 rw\n"
     "41 27 8:1 / /mnt/short rw -\n"
     "42 27 8:2 / relative rw - ext4 /dev/sda2 rw\n"
     "43 27 8:3 / /mnt/ok rw - ext4 /dev/sda3 rw",
     {{"/", ""}, {"/mnt/ok", "ext4"}}},

    {"empty file", "", {{"/", ""}}},
};

// GoogleTest accepts only letters, digits and underscores in these names, so "empty file" becomes
// "empty_file". Names must also stay unique after the replacement: two cases differing only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Fixtures, ListDrivesTest, testing::ValuesIn(kMountInfoCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// The two paths fail at different points: a missing file cannot be opened, while a folder can be
// opened for reading and fails only when read.
TEST(ListDrives, UnreadableFileGivesOnlyRoot)
{
    testsupport::TempFolder dir{"drives"};
    const std::vector<DriveInfo> onlyRoot{{"/", ""}};
    EXPECT_EQ(ListDrives(dir.Path() + "/missing"), onlyRoot);
    EXPECT_EQ(ListDrives(dir.Path()), onlyRoot) << "a folder instead of a file";
}

TEST(ListDrives, ThisMachine)
{
    const std::vector<DriveInfo> drives = ListDrives();
    // Stops the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().root, "/");
    EXPECT_FALSE(drives.front().fsType.empty()) << "/ must appear in /proc/self/mountinfo";
    // Starts at 1 because each entry is compared with the one before it. Strictly rising
    // neighbours prove both the order and the absence of duplicates for the whole list.
    for (size_t i = 1; i < drives.size(); ++i) {
        EXPECT_LT(drives[i - 1].root, drives[i].root) << "sorted, no duplicates";
        EXPECT_TRUE(fs::is_directory(drives[i].root)) << drives[i].root;
        // rfind with position 0 returns 0 only when the root begins with the text. The added slash
        // keeps /devices from being taken for something under /dev.
        for (const char* hidden : {"/proc", "/sys", "/dev"})
            EXPECT_NE(drives[i].root.rfind(std::string(hidden) + "/", 0), 0u) << drives[i].root;
    }
}

struct DriveOfCase {
    std::string path;
    std::string expected;
};

void PrintTo(const DriveOfCase& c, std::ostream* os) { *os << testing::PrintToString(c.path); }

class DriveOfTest : public testing::TestWithParam<DriveOfCase> {};

TEST_P(DriveOfTest, LongestWholeComponentPrefix)
{
    // Deliberately out of order, so neither the first nor the last match will do: for /mnt/a/x the
    // first match is "/", and for /mnt/a/b/c the last is /mnt/a, while the longest is wanted in
    // both.
    const std::vector<DriveInfo> drives{
        {"/mnt/a/b", "ext4"}, {"/", "ext4"}, {"/mnt/a", "xfs"}, {"/media/u/x y", "vfat"}};
    EXPECT_EQ(DriveOf(GetParam().path, drives), GetParam().expected);
}

// /mnt/ab begins with the letters of /mnt/a but is another folder, so it belongs to "/". Paths are
// normalized before matching: /mnt/a/b/../c means /mnt/a/c and gives /mnt/a, not /mnt/a/b, and
// doubled slashes count as one.
INSTANTIATE_TEST_SUITE_P(Table, DriveOfTest,
                         testing::Values(DriveOfCase{"/mnt/a/x", "/mnt/a"}, DriveOfCase{"/mnt/ab", "/"},
                                         DriveOfCase{"/mnt/a", "/mnt/a"}, DriveOfCase{"/mnt/a/", "/mnt/a"},
                                         DriveOfCase{"/mnt/a/b/c", "/mnt/a/b"}, DriveOfCase{"/mnt/a/bc", "/mnt/a"},
                                         DriveOfCase{"/mnt/a/b/../c", "/mnt/a"}, DriveOfCase{"/mnt//a//b", "/mnt/a/b"},
                                         DriveOfCase{"/mnt", "/"}, DriveOfCase{"/", "/"},
                                         DriveOfCase{"/media/u/x y/z", "/media/u/x y"},
                                         DriveOfCase{"/media/u/x", "/"}));

// The answer is "/" even when the list has no entry for it, so a caller gets a usable root from an
// empty list.
TEST(DriveOf, NoDrivesMeansRoot) { EXPECT_EQ(DriveOf("/mnt/a", {}), "/"); }

} // namespace
