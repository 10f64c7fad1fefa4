/*
 * Checks how text in the mountinfo layout becomes MountEntry values, from a single field up to a
 * whole table. Literal strings go straight to UnescapeMountField and ParseMountLine, while
 * ReadMountTable is run on a file written to a temporary folder and, without an argument, on the
 * table of the running system. The tests share no state and can run in any order.
 */
#include "MountTable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct EscapeCase {
    const char* field;
    std::string expected;
};

class UnescapeMountFieldTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(UnescapeMountFieldTest, TurnsOnlyWholeOctalEscapesIntoBytes)
{
    EXPECT_EQ(UnescapeMountField(GetParam().field), GetParam().expected);
}

// The doubled backslash is C++ spelling: the field holds a backslash and three digits. Octal 040
// is 32, a space; 377 is 255, the largest byte, while 400 would be 256 and stays as text.
INSTANTIATE_TEST_SUITE_P(
    Fields, UnescapeMountFieldTest,
    testing::Values(EscapeCase{"/mnt/plain", "/mnt/plain"}, EscapeCase{"/media/U\\040DISK", "/media/U DISK"},
                    EscapeCase{"/a\\011b\\012c\\134d", "/a\tb\nc\\d"}, EscapeCase{"/hi\\377", "/hi\xff"},
                    // Not an escape: kept byte for byte.
                    EscapeCase{"/a\\400b", "/a\\400b"},                                   // above one byte
                    EscapeCase{"/a\\08b", "/a\\08b"},                                     // 8 is no octal digit
                    EscapeCase{"/a\\9xy", "/a\\9xy"}, EscapeCase{"/end\\04", "/end\\04"}, // cut short at the end
                    EscapeCase{"/end\\", "/end\\"}, EscapeCase{"\\040\\040", "  "}));

TEST(ParseMountLine, ReadsTheFieldsAroundTheOptionalOnes)
{
    MountEntry entry;
    // Three optional fields stand before the lone dash here, so type, source and super options
    // cannot be found at a fixed position.
    ASSERT_TRUE(ParseMountLine(
        "101 100 254:1 /sub /mnt/a\\040b rw shared:1 master:2 propagate_from:3 - btrfs /dev/v\\040db rw,subvol=/sub",
        entry));
    EXPECT_EQ(entry.device, "254:1");
    EXPECT_EQ(entry.root, "/sub");
    EXPECT_EQ(entry.mountPoint, "/mnt/a b");
    EXPECT_EQ(entry.type, "btrfs");
    EXPECT_EQ(entry.source, "/dev/v db");
    EXPECT_EQ(entry.superOptions, "rw,subvol=/sub");
}

TEST(ParseMountLine, RefusesLinesThatAreNotMounts)
{
    for (const char* line : {"", "garbage", "1 2 3:4 / /mnt rw shared:1", "1 2 3:4 / relative rw - ext4 /dev/x rw",
                             "1 2 3:4 / /mnt rw - ext4"}) {
        MountEntry entry;
        EXPECT_FALSE(ParseMountLine(line, entry)) << line;
    }
    // Unlike the last refused line, this one has a source after the type; ending there is
    // accepted.
    MountEntry noOptions;
    EXPECT_TRUE(ParseMountLine("1 2 3:4 / /mnt rw - ext4 /dev/x", noOptions));
    EXPECT_EQ(noOptions.superOptions, "");
}

TEST(ReadMountTable, KeepsTheFileOrderAndSkipsBadLines)
{
    testsupport::TempFolder dir{"mounttable"};
    const std::string file = dir.Path() + "/mountinfo";
    // The unnamed stream is closed at the end of this statement, so the text is on file before
    // ReadMountTable opens it.
    std::ofstream(file) << "29 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                           "not a mount line\n"
                           "50 29 8:17 / /media/U\\040DISK rw - exfat /dev/sdb1 rw\n"
                           "51 29 8:17 / /media/U\\040DISK rw - vfat /dev/sdc1 rw"; // no final newline
    const std::vector<MountEntry> mounts = ReadMountTable(file);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[1].mountPoint, "/media/U DISK");
    // Two mounts share one mount point and both are kept; the later one comes last, even without a
    // final newline.
    EXPECT_EQ(mounts[2].type, "vfat");

    EXPECT_TRUE(ReadMountTable(dir.Path() + "/missing").empty());
}

TEST(ReadMountTable, ReadsThisSystemsTableWithTheRootInIt)
{
    bool root = false;
    for (const MountEntry& mount : ReadMountTable())
        root = root || mount.mountPoint == "/";
    EXPECT_TRUE(root);
}

} // namespace
