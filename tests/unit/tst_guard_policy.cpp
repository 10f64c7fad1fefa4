// The guard's user-space half, natively: from the system settings file and
// the mount table to the identities the kernel programs look up, and from
// a kernel event back to words.

#include "EventText.h"
#include "FileIdentity.h"
#include "GuardError.h"
#include "KernelSupport.h"
#include "ListStore.h"
#include "MountsBelow.h"
#include "ProtectedSet.h"
#include "SettingsFile.h"
#include "SystemSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// Copies each entry into a string of its own, so a packed list can be compared with a plain vector
// and the result does not depend on the list staying alive.
std::vector<std::string> Entries(const PackedStrings& list)
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < list.Count(); ++i)
        entries.emplace_back(list.At(i));
    return entries;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read back at once. An existing file is truncated, and text is written by its length, NUL
// bytes included.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(KernelDeviceNumber, ReencodesStatDevicesTheWayTheKernelKeepsThem)
{
    struct Case {
        unsigned major, minor;
        std::uint32_t kernel;
    };
    // The kernel form is the major shifted left by 20 with the minor in the low bits, while
    // makedev on Linux puts the major at bit 8. So 8:1 is 0x801 from stat but 0x800001 here. For
    // 253:300, stat keeps the low byte 44 at the bottom and moves the remaining 256 up past the
    // major; the conversion has to join them to 300 again.
    const Case cases[] = {
        {0, 45, 45},                    // tmpfs and other anonymous devices: the same number
        {8, 1, (8u << 20) | 1},         // /dev/sda1
        {259, 3, (259u << 20) | 3},     // NVMe partitions
        {253, 300, (253u << 20) | 300}, // a minor past 255, which stat splits
    };
    for (const Case& c : cases)
        EXPECT_EQ(KernelDeviceNumber(makedev(c.major, c.minor)), c.kernel) << c.major << ":" << c.minor;
}

TEST(IdentityOf, NamesTheFileFollowingLinksAndSaysWhyItCannot)
{
    testsupport::TempFolder temp;
    const std::string folder = temp.Path() + "/data";
    mkdir(folder.c_str(), 0755);
    // The link and the folder have inodes of their own, so the comparison further down holds only
    // if the identity is taken from the link's target.
    ASSERT_EQ(symlink(folder.c_str(), (temp.Path() + "/link").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);

    const FileIdentity identity = IdentityOf(folder);
    EXPECT_EQ(identity.ino, st.st_ino);
    // The identity holds the kernel's form of the device number, not st_dev. The two differ for
    // disk partitions, and a lookup with the raw value would miss.
    EXPECT_EQ(identity.dev, KernelDeviceNumber(st.st_dev));
    EXPECT_EQ(IdentityOf(temp.Path() + "/link"), identity);

    try {
        IdentityOf(temp.Path() + "/missing");
        // Reached only when nothing was thrown, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "a missing path has an identity";
    } catch (const GuardError& e) {
        EXPECT_NE(std::string(e.what()).find("/missing: No such file or directory"), std::string::npos) << e.what();
    }
}

// Each line has a trap for the parser: optional fields vary in number before the lone "-", a space
// in a path is written as the octal escape \040, and the last two lines are malformed, one being
// plain words and the other lacking the separator.
const char kMountInfo[] = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                          "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "41 30 0:45 / /srv/data/cache rw shared:20 master:3 - tmpfs tmpfs rw\n"
                          "42 30 8:1 /srv/data/sub /mnt/with\\040space rw - ext4 /dev/sda1 rw\n"
                          "43 30 0:46 / /srv/database rw - tmpfs tmpfs rw\n"
                          "this line is not a mount\n"
                          "44 30 0:47 / /srv/data/a/b rw no-separator tmpfs\n";

TEST(MountTable, ReadsMountinfoAndSkipsWhatItCannot)
{
    const std::vector<MountEntry> table = ParseMountTable(kMountInfo);
    // Seven lines less the two malformed ones. Fatal on failure, since the checks below index up
    // to entry 3.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[2].mountPoint, "/srv/data/cache");
    EXPECT_EQ(table[2].parentId, 30);
    // This mount has two optional fields, shared:20 and master:3, so the type is right only if it
    // is found by way of the separator and not at a fixed column.
    EXPECT_EQ(table[2].type, "tmpfs");
    EXPECT_EQ(table[3].root, "/srv/data/sub");
    EXPECT_EQ(table[3].mountPoint, "/mnt/with space");
}

TEST(MountTable, FindsMountsStrictlyBelowAFolder)
{
    const std::vector<MountEntry> table = ParseMountTable(kMountInfo);
    struct Case {
        const char* folder;
        std::vector<std::string> below;
    };
    // The expected lists follow the order of the table. For "/" that is each entry except the root
    // mount itself, and it is the case where adding a slash to the folder before comparing would
    // give "//" and match nothing.
    const Case cases[] = {
        {"/srv/data", {"/srv/data/cache"}}, // not /srv/database, which only shares the prefix
        {"/srv/data/cache", {}},            // a mount point is not below itself
        {"/mnt", {"/mnt/with space"}},
        {"/", {"/proc", "/srv/data/cache", "/mnt/with space", "/srv/database"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MountPointsBelow(table, c.folder), c.below) << c.folder;
}

TEST(SystemSettings, ReadsBothListsAndTheMode)
{
    testsupport::TempFolder temp;
    const std::string ini = temp.Path() + "/Dudezadez.ini";
    struct Case {
        const char* text;
        std::vector<std::string> folders, programs;
        GuardMode mode;
        bool modeProblem;
    };
    const Case cases[] = {
        {"[Dudezadez]\nfolderList=/srv/a;/srv/b;\nallowedPrograms=/usr/bin/rsync;\nguardMode=audit\n",
         {"/srv/a", "/srv/b"},
         {"/usr/bin/rsync"},
         GuardMode::Audit,
         false},
        {"[Dudezadez]\nfolderList=/srv/a;\n", {"/srv/a"}, {}, GuardMode::Enforce, false},
        {"[Dudezadez]\nguardMode=enforce\n", {}, {}, GuardMode::Enforce, false},
        // An unknown mode enforces, and says so.
        {"[Dudezadez]\nguardMode=off\n", {}, {}, GuardMode::Enforce, true},
        {"[Other]\nfolderList=/srv/a;\n", {}, {}, GuardMode::Enforce, false},
        // Keys in any order and case; a later section of the name does not count.
        {"[Dudezadez]\nGUARDMODE = audit\nallowedprograms=/usr/bin/rsync;\n[Dudezadez]\nfolderList=/srv/late;\n",
         {},
         {"/usr/bin/rsync"},
         GuardMode::Audit,
         false},
    };
    // The same path is rewritten for each case, so nothing of an earlier case may survive in what
    // is read next.
    for (const Case& c : cases) {
        WriteText(ini, c.text);
        const SystemSettings settings = ReadSystemSettings(ini);
        EXPECT_EQ(Entries(settings.folders), c.folders) << c.text;
        EXPECT_EQ(settings.programs, c.programs) << c.text;
        EXPECT_EQ(settings.mode, c.mode) << c.text;
        // Only whether a problem is reported is compared, not its wording. For "off" the mode is
        // still Enforce, so a misspelt mode cannot switch the guard to something weaker.
        EXPECT_EQ(!settings.modeProblem.empty(), c.modeProblem) << c.text;
    }

    // A missing file is a valid state: no folders, enforce, and no exception. The damaged file
    // below must throw instead, so the two cases have to stay apart.
    const SystemSettings none = ReadSystemSettings(temp.Path() + "/missing.ini");
    EXPECT_EQ(none.folders.Count(), 0u);
    EXPECT_EQ(none.mode, GuardMode::Enforce);

    // A damaged file is not an empty list: that would lift the protection.
    WriteText(ini, std::string("[Dudezadez]\nfolderList=/srv/a;\0\n", 32));
    EXPECT_THROW(ReadSystemSettings(ini), ESettingsReadError);

    // Raised as the lists' own read raises it, whichever list it is for.
    const std::string folder = temp.Path() + "/folder.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The s suffix builds the string with the literal's full length, so the closing NUL reaches
    // the file. Without it the text would be cut there and the file would be a good one.
    WriteText(ini, "[Dudezadez]\nfolderList=/srv/a;\nallowedPrograms=/usr/bin/rsync;\n\0"s);
    // Two ways to fail: a file whose content is damaged, and a directory that cannot be read as a
    // file at all.
    for (const std::string& path : {ini, folder}) {
        std::string expected, got;
        // The starting values differ on purpose of the comparison: if neither reader threw, -1 and
        // -2 would still make the last check fail.
        int expectedCode = -1, gotCode = -2;
        try {
            // The allowed programs' own store supplies the expected message and code, so no
            // wording is fixed here and both readers have to change together.
            AllowedProgramsStore(path).ReadOrRaise();
        } catch (const ESettingsReadError& e) {
            expected = e.Message;
            expectedCode = e.ErrorCode();
        }
        try {
            ReadSystemSettings(path);
        } catch (const ESettingsReadError& e) {
            got = e.Message;
            gotCode = e.ErrorCode();
        }
        EXPECT_FALSE(expected.empty()) << path;
        EXPECT_EQ(got, expected) << path;
        EXPECT_EQ(gotCode, expectedCode) << path;
    }
}

TEST(ProtectedSet, ResolvesFoldersProgramsAndMountsBelow)
{
    testsupport::TempFolder temp;
    const std::string root = temp.Path();
    // The parent comes before its child, because mkdir creates a single level.
    for (const char* folder : {"/data", "/data/cache", "/other"})
        mkdir((root + folder).c_str(), 0755);
    ASSERT_EQ(symlink((root + "/data").c_str(), (root + "/alias").c_str()), 0);
    WriteText(root + "/tool", "#!/bin/sh\n");
    // The stream creates files without an execute bit, so the tool needs this to count as a
    // program; notes.txt goes without it.
    chmod((root + "/tool").c_str(), 0755);
    WriteText(root + "/notes.txt", "text");

    // /data/cache stands for a file system mounted below /data.
    const std::vector<MountEntry> mounts = ParseMountTable("50 1 0:60 / " + root + "/data/cache rw - tmpfs t rw\n");
    SystemSettings settings;
    settings.folders = FolderList({root + "/alias", root + "/missing", root + "/other"});
    // One good program and two refused for different reasons: notes.txt lacks the execute bit, and
    // data has execute bits but is a directory.
    settings.programs = {root + "/tool", root + "/notes.txt", root + "/data"};
    const ProtectedSet set = BuildProtectedSet(settings, mounts, {root + "/notes.txt", root + "/absent"});

    EXPECT_TRUE(set.inodes.contains(IdentityOf(root + "/data"))) << "a folder listed through a link";
    EXPECT_TRUE(set.inodes.contains(IdentityOf(root + "/data/cache"))) << "the root of a mount below it";
    EXPECT_TRUE(set.inodes.contains(IdentityOf(root + "/other")));
    EXPECT_TRUE(set.inodes.contains(IdentityOf(root + "/notes.txt"))) << "an extra file that exists";
    // The four are data, data/cache, other and notes.txt. The missing folder adds nothing, and the
    // extra file that is absent adds neither an entry nor, by the count of problems below, a
    // complaint.
    EXPECT_EQ(set.inodes.size(), 4u);
    EXPECT_EQ(set.inodes.at(IdentityOf(root + "/data")), root + "/alias") << "events show the path as listed";

    ASSERT_EQ(set.programs.size(), 1u);
    EXPECT_TRUE(set.programs.contains(IdentityOf(root + "/tool")));

    // The missing folder and the two programs that are not executable files.
    ASSERT_EQ(set.problems.size(), 3u);
    EXPECT_NE(set.problems[0].find("/missing: No such file or directory"), std::string::npos) << set.problems[0];
    EXPECT_NE(set.problems[1].find("/notes.txt: not an executable file"), std::string::npos) << set.problems[1];
    EXPECT_NE(set.problems[2].find("/data: not an executable file"), std::string::npos) << set.problems[2];
}

TEST(KernelSupport, FindsBpfAmongTheActiveLsms)
{
    struct Case {
        const char* list;
        bool bpf;
    };
    // The name has to match a whole entry between commas, at the start, in the middle or at the
    // end: "bpffoo" begins with it and must not count.
    const Case cases[] = {
        {"lockdown,capability,landlock,yama,apparmor,tomoyo,bpf", true},
        {"bpf", true},
        {"capability,bpf,yama", true},
        {"capability,yama,apparmor", false},
        {"capability,bpffoo", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListHasBpf(c.list), c.bpf) << c.list;
}

// Names go from the file up towards the protected folder, so {"new", "b", "a"} stands for a/b/new.
// The depth is passed separately because it can exceed the number of names. Callers must not give
// more names than the event has room for, as nothing here checks it.
guard_event MakeEvent(std::initializer_list<const char*> names, unsigned depth)
{
    guard_event event{};
    event.pid = 42;
    event.uid = 1000;
    event.operation = GUARD_OP_MKDIR;
    event.denied = 1;
    event.depth = depth;
    std::strcpy(event.comm, "mkdir");
    int i = 0;
    // Copying at most one byte less than the field leaves its last byte as the zero set above, so
    // the name stays terminated whatever its length.
    for (const char* name : names)
        std::strncpy(event.names[i++], name, GUARD_NAME_LEN - 1);
    return event;
}

TEST(EventText, PutsThePathBackTogetherFromTheProtectedFolderDown)
{
    // Depth 0 means the event concerns the protected folder itself, so its path comes back with
    // nothing added.
    EXPECT_EQ(EventPath(MakeEvent({}, 0), "/srv/data"), "/srv/data");
    EXPECT_EQ(EventPath(MakeEvent({"new", "b", "a"}, 3), "/srv/data"), "/srv/data/a/b/new");
    // A folder of "/" already ends in the separator, and the result must not become "//x".
    EXPECT_EQ(EventPath(MakeEvent({"x"}, 1), "/"), "/x");
    // Deeper than the names an event carries: the levels left out are marked.
    const guard_event deep = MakeEvent({"f", "7", "6", "5", "4", "3", "2", "1"}, 12);
    EXPECT_EQ(EventPath(deep, "/srv"), "/srv/…/1/2/3/4/5/6/7/f");
}

// The executable as the kernel recorded it: names from the file up, and
// whether they reach its file system's root.
guard_exe MakeExe(dev_t device, std::initializer_list<const char*> names, bool complete)
{
    guard_exe exe{};
    // Stored in the kernel's form, as in a real record, while the mount table gives the device as
    // text such as "8:1". ExecutablePath has to bring the two together.
    exe.file.dev = KernelDeviceNumber(device);
    exe.file.ino = 1234;
    exe.complete = complete ? 1 : 0;
    for (const char* name : names)
        std::strncpy(exe.names[exe.levels++], name, GUARD_NAME_LEN - 1);
    return exe;
}

// Sets only the three fields the expected paths depend on: the device to match, the folder of the
// file system that is shown, and where it is shown.
MountEntry Mount(const char* device, const char* root, const char* mountPoint)
{
    MountEntry mount;
    mount.device = device;
    mount.root = root;
    mount.mountPoint = mountPoint;
    return mount;
}

TEST(EventText, PutsTheExecutableUnderWhereItsFileSystemIsMounted)
{
    // A path is found by taking the mount's root off the path within the file system and putting
    // the mount point in its place: /@root/bin/x on 0:41 loses /@root and becomes /opt/root/bin/x.
    // For /database/run on 0:42 the /data mount comes first in the table, and a bare prefix
    // comparison would wrongly settle on it.
    const std::vector<MountEntry> mounts = {
        Mount("8:1", "/", "/"),
        Mount("0:40", "/", "/home"),
        // Two mounts of one file system, each showing a folder of it.
        Mount("0:41", "/@home", "/srv/home"),
        Mount("0:41", "/@root", "/opt/root"),
        // A root that is only the start of a name does not hold the file.
        Mount("0:42", "/data", "/mnt/data"),
        Mount("0:42", "/", "/mnt/all"),
    };
    const dev_t sda1 = makedev(8, 1);
    struct Case {
        guard_exe exe;
        std::string path;
    } cases[] = {
        {MakeExe(sda1, {"touch", "bin", "usr"}, true), "/usr/bin/touch"},
        {MakeExe(makedev(0, 40), {"tool", "bin", "alice"}, true), "/home/alice/bin/tool"},
        {MakeExe(makedev(0, 41), {"x", "bin", "@root"}, true), "/opt/root/bin/x"},
        {MakeExe(makedev(0, 42), {"run", "database"}, true), "/mnt/all/database/run"},
        // At the root of the file system itself.
        {MakeExe(sda1, {"init"}, true), "/init"},
        // Deeper than the names an event carries.
        {MakeExe(sda1, {"p", "c", "b", "a"}, false), "…/a/b/c/p"},
        // A file system this mount table does not show.
        {MakeExe(makedev(0, 99), {"touch", "bin"}, true), "…/bin/touch"},
    };
    // Where the way up to the root or the mount is unknown, the known names are still given after
    // "…", so the result cannot be mistaken for an absolute path.
    for (const Case& c : cases)
        EXPECT_EQ(ExecutablePath(c.exe, mounts), c.path) << c.path;

    // A kernel thread has no executable.
    EXPECT_EQ(ExecutablePath(guard_exe{}, mounts), "");
}

TEST(EventText, SaysWhatWasDeniedOrOnlyRecorded)
{
    // One event gives both wordings. Changing denied alone turns "denied" into "audit: would
    // deny", and walk_limit_hit adds the remark in brackets after the path.
    guard_event event = MakeEvent({"new"}, 1);
    EXPECT_EQ(EventLine(event, "/srv/data/new", "/usr/bin/mkdir"),
              "denied mkdir /srv/data/new: pid 42 uid 1000 /usr/bin/mkdir (mkdir)");
    event.denied = 0;
    event.walk_limit_hit = 1;
    // An empty executable, which is what ExecutablePath gives for a kernel thread, is shown as "?"
    // so that the fields of the line keep their places.
    EXPECT_EQ(EventLine(event, "/deep/x", ""),
              "audit: would deny mkdir /deep/x (too deep to tell whether it is protected): pid 42 uid 1000 ? (mkdir)");
}

} // namespace
