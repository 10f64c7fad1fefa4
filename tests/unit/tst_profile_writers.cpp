// WritePrivateProfileStringA when writers die, collide, meet readers or hit
// the limits of the file system: real processes, real files, real mounts.

#include "IniTestSupport.h"
#include "windows.h"

#include <chrono>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace {

using initest::WindirTest;
using Names = std::vector<std::string>;

class ProfileWritersTest : public WindirTest {};

std::string FolderValue(char letter, int entries)
{
    std::string value;
    for (int i = 0; i < entries; ++i)
        value += "/home/user/" + std::string(1 + i % 40, letter) + "/folder " + std::to_string(i) + ";";
    return value;
}

std::string FileWith(const std::string& value)
{
    return "; keep me\r\n[Dudezadez]\r\nfolderList=" + value + "\r\n[Other]\r\nx=1";
}

struct NamesCase {
    const char* name;
    bool linked; // a second hard link, so the file is rewritten in place

    friend void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }
};

const auto kNamesCases = ::testing::Values(NamesCase{"Renamed", false}, NamesCase{"RewrittenInPlace", true});
const auto kNamesCaseName = [](const auto& info) { return std::string(info.param.name); };

class KilledWriterTest : public initest::WindirTest, public ::testing::WithParamInterface<NamesCase> {};

// A child saves two versions in turn, without end, and is killed at a random
// moment. Whenever that was, the file is one whole version, or (rewritten in
// place) the record to undo the rewrite is there; the next save succeeds, puts
// right and clears away whatever the killed one left.
TEST_P(KilledWriterTest, LeavesAWholeFileOrTheMeansToMendIt)
{
    const std::string path = dir / "Dudezadez.ini";
    const std::string undo = dir / ".Dudezadez.ini.undo";
    const std::string a = FolderValue('a', 300), b = FolderValue('b', 120), c = FolderValue('c', 200);
    const std::set<std::string> whole{FileWith(a), FileWith(b), FileWith(c)};
    initest::WriteBytes(path, FileWith(c));
    Names names{"Dudezadez.ini"};
    if (GetParam().linked) {
        ASSERT_EQ(link(path.c_str(), (dir / "linked.ini").c_str()), 0);
        names.push_back("linked.ini");
    }

    std::mt19937 random(7);
    const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int rounds = 0, killedMidWrite = 0;
    while (rounds < 300 && std::chrono::steady_clock::now() < budget) {
        ++rounds;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                WritePrivateProfileStringA("Dudezadez", "folderList", b.c_str(), path.c_str());
                WritePrivateProfileStringA("Dudezadez", "folderList", a.c_str(), path.c_str());
            }
        }
        usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        ASSERT_TRUE(whole.count(initest::ReadBytes(path)) == 1 || initest::Exists(undo)) << "round " << rounds;
        if (initest::FolderEntries(dir.Path()) != names)
            ++killedMidWrite;
        ASSERT_TRUE(WritePrivateProfileStringA("Dudezadez", "folderList", c.c_str(), path.c_str()))
            << "round " << rounds << ", last error " << GetLastError();
        ASSERT_EQ(initest::ReadBytes(path), FileWith(c)) << "round " << rounds;
        ASSERT_EQ(initest::FolderEntries(dir.Path()), names) << "round " << rounds;
    }
    if (GetParam().linked) {
        EXPECT_EQ(initest::ReadBytes(dir / "linked.ini"), FileWith(c));
    }
    RecordProperty("rounds", rounds);
    RecordProperty("killedMidWrite", killedMidWrite);
}

INSTANTIATE_TEST_SUITE_P(Profile, KilledWriterTest, kNamesCases, kNamesCaseName);

struct UndoCase {
    const char* name;
    std::string old, now; // what the killed rewrite went from and to
    std::string found;    // the file as the next writer finds it
    std::string kept;     // what that writer takes as the current file
    bool ofThisFile;      // the record names this file's inode

    friend void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }
};

class InterruptedRewriteTest : public ::testing::TestWithParam<UndoCase> {
protected:
    testsupport::TempFolder dir;
};

// A rewrite in place killed halfway leaves the file and the record it wrote
// beside it first: "profile-undo 1 <inode> <old size> <new size>\n", the old
// bytes, the new bytes. The next writer puts the old bytes back when the file
// is a mix of the two, leaves any other file alone, and removes the record.
TEST_P(InterruptedRewriteTest, NextWriterUndoesOnlyAHalfDoneRewrite)
{
    const UndoCase& c = GetParam();
    const std::string path = dir / "test.ini";
    initest::WriteBytes(path, c.found);
    const auto inode = static_cast<unsigned long long>(initest::StatOf(path).st_ino) + (c.ofThisFile ? 0 : 1);
    initest::WriteBytes(dir / ".test.ini.undo", "profile-undo 1 " + std::to_string(inode) + " "
                                                    + std::to_string(c.old.size()) + " " + std::to_string(c.now.size())
                                                    + "\n" + c.old + c.now);

    ASSERT_TRUE(WritePrivateProfileStringA("s", "y", "2", path.c_str())) << "last error " << GetLastError();
    EXPECT_EQ(initest::ReadBytes(path), c.kept + "y=2\n");
    EXPECT_EQ(initest::FolderEntries(dir.Path()), Names{"test.ini"});
}

const std::string kOld = "[s]\nk=old value\nx=1\n";
const std::string kNew = "[s]\nk=new\nx=1\n";
const std::string kTorn = kNew + kOld.substr(kNew.size()); // not yet cut to its new length

INSTANTIATE_TEST_SUITE_P(Profile, InterruptedRewriteTest,
                         ::testing::Values(UndoCase{"ShrinkingCutShort", kOld, kNew, kTorn, kOld, true},
                                           UndoCase{"GrowingCutShort", kNew, kOld, kOld.substr(0, kNew.size() + 3),
                                                    kNew, true},
                                           UndoCase{"GrowingWithUnwrittenSpace", kNew, kOld,
                                                    kOld.substr(0, 10) + std::string(6, '\0'), kNew, true},
                                           UndoCase{"FinishedIsKept", kOld, kNew, kNew, kNew, true},
                                           UndoCase{"NotStartedIsKept", kOld, kNew, kOld, kOld, true},
                                           UndoCase{"WrittenSinceByOthersIsKept", kOld, kNew, "[s]\nk=theirs\nx=1\n",
                                                    "[s]\nk=theirs\nx=1\n", true},
                                           UndoCase{"RecordOfAnotherFileIsIgnored", kOld, kNew, kTorn, kTorn, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReadWhileWritingTest : public ::testing::TestWithParam<NamesCase> {
protected:
    testsupport::TempFolder dir{"dudezadez", initest::MemoryFolder()};
};

// One process saves two versions in turn without pause, another reads the
// value again and again: every read gives one version whole.
TEST_P(ReadWhileWritingTest, EveryReadGivesOneWholeVersion)
{
    const std::string path = dir / "Dudezadez.ini";
    const std::string a = FolderValue('a', 3000), b = FolderValue('b', 1200);
    initest::WriteBytes(path, FileWith(a));
    if (GetParam().linked) {
        ASSERT_EQ(link(path.c_str(), (dir / "linked.ini").c_str()), 0);
    }

    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (;;) {
            if (!WritePrivateProfileStringA("Dudezadez", "folderList", b.c_str(), path.c_str())
                || !WritePrivateProfileStringA("Dudezadez", "folderList", a.c_str(), path.c_str()))
                _exit(1);
        }
    }
    // The key after the value shows a file cut short or with old bytes left
    // at its end.
    constexpr int kReads = 1500;
    int readsOfA = 0, readsOfB = 0;
    std::vector<std::string> others;
    std::string buffer(a.size() + 2, '\0');
    for (int i = 0; i < kReads; ++i) {
        const DWORD n = GetPrivateProfileStringA("Dudezadez", "folderList", "<none>", buffer.data(),
                                                 DWORD(buffer.size()), path.c_str());
        const std::string value(buffer.data(), n);
        char after[16];
        GetPrivateProfileStringA("Other", "x", "<none>", after, sizeof after, path.c_str());
        if (std::string(after) != "1")
            others.push_back("x=" + std::string(after));
        else if (value == a)
            ++readsOfA;
        else if (value == b)
            ++readsOfB;
        else
            others.push_back(value.substr(0, 100) + "...");
    }
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the writer failed";
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);

    EXPECT_EQ(readsOfA + readsOfB, kReads) << others.size() << " reads of neither, the first: " << others[0];
    RecordProperty("readsOfA", readsOfA);
    RecordProperty("readsOfB", readsOfB);
}

INSTANTIATE_TEST_SUITE_P(Profile, ReadWhileWritingTest, kNamesCases, kNamesCaseName);

struct FileSystemCase {
    const char* name;
    const char* options; // of the tmpfs the file is on
    bool unprivileged;   // written as nobody
    bool linked;         // a second hard link: rewritten in place
    bool readOnly;       // remounted read-only before the write
    int newEntries;      // the new value's length in entries; the old one has 200
    DWORD error;
    int err;

    friend void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.name; }
};

class FileSystemLimitTest : public ::testing::TestWithParam<FileSystemCase> {
protected:
    testsupport::TempFolder dir;
};

// On a small file system of its own (a tmpfs mounted by a child process, in a
// mount namespace of its own where possible), filled to the brim or made
// read-only, the write fails with the reason, and every byte and name on it
// stays as it was. Needs root for the mount, and skips without.
TEST_P(FileSystemLimitTest, WriteFailsAndLeavesEverythingAsItWas)
{
    const FileSystemCase& c = GetParam();
    const std::string folder = dir / "fs";
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);

    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        const std::string why = initest::MountTmpfs(folder, c.options);
        if (!why.empty())
            return report.Skip(why);
        struct Unmount {
            const std::string& folder;
            ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
        } unmount{folder};
        if (chmod(folder.c_str(), 0777) != 0 || (c.unprivileged && !initest::BecomeUnprivileged()))
            return report.Skip(std::string("cannot set up the user: ") + std::strerror(errno));

        const std::string path = folder + "/Dudezadez.ini";
        const std::string value = FolderValue('a', 200);
        report.Check(WritePrivateProfileStringA("Dudezadez", "folderList", value.c_str(), path.c_str()),
                     "first write failed: " + std::to_string(GetLastError()));
        if (c.linked)
            report.Check(link(path.c_str(), (folder + "/linked.ini").c_str()) == 0, "link failed");
        if (c.readOnly) {
            report.Check(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, c.options) == 0,
                         std::string("remount failed: ") + std::strerror(errno));
        } else {
            const int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'f');
            while (write(filler, block.data(), block.size()) > 0) {}
            report.Check(errno == c.err, std::string("filling stopped with ") + std::strerror(errno));
            close(filler);
        }
        const std::string before = initest::ReadBytes(path);
        const Names entries = initest::FolderEntries(folder);

        const std::string newValue = FolderValue('b', c.newEntries);
        errno = 0;
        report.Check(!WritePrivateProfileStringA("Dudezadez", "folderList", newValue.c_str(), path.c_str()),
                     "the write succeeded");
        report.Check(GetLastError() == c.error, "last error " + std::to_string(GetLastError()));
        report.Check(errno == c.err, std::string("errno: ") + std::strerror(errno));
        report.Check(initest::ReadBytes(path) == before, "the file changed");
        report.Check(initest::FolderEntries(folder) == entries, "names were added or removed");
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Profile, FileSystemLimitTest,
    ::testing::Values(
        FileSystemCase{"DiskFull", "size=64k", false, false, false, 400, ERROR_DISK_FULL, ENOSPC},
        FileSystemCase{"DiskFullShorterValue", "size=64k", false, false, false, 50, ERROR_DISK_FULL, ENOSPC},
        FileSystemCase{"DiskFullInPlace", "size=64k", false, true, false, 400, ERROR_DISK_FULL, ENOSPC},
        FileSystemCase{"DiskFullInPlaceShorterValue", "size=64k", false, true, false, 50, ERROR_DISK_FULL, ENOSPC},
        FileSystemCase{"QuotaExceeded", "size=1m,usrquota,usrquota_block_hardlimit=64k", true, false, false, 400,
                       ERROR_DISK_FULL, EDQUOT},
        FileSystemCase{"ReadOnlyFileSystem", "size=64k", false, false, true, 400, ERROR_WRITE_PROTECT, EROFS},
        FileSystemCase{"ReadOnlyFileSystemInPlace", "size=64k", false, true, true, 400, ERROR_WRITE_PROTECT, EROFS}),
    [](const auto& info) { return std::string(info.param.name); });

// In a child process: from now on copy_file_range fails with err, as on a
// kernel, file system or sandbox that does not offer it. Empty when done,
// else why not.
std::string RefuseCopyFileRange(int err)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (std::uint32_t(err) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return std::string("cannot filter system calls here: ") + std::strerror(errno);
    return {};
}

struct RefusedCopyCase {
    const char* name;
    int err;     // copy_file_range's answer
    DWORD error; // ERROR_SUCCESS: written all the same

    friend void PrintTo(const RefusedCopyCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedCopyTest : public ::testing::TestWithParam<RefusedCopyCase> {
protected:
    testsupport::TempFolder dir;
};

// The new file is made by copying the old one's unchanged bytes around the
// new value. Where the kernel declines to copy between the two files, those
// bytes go through memory instead, exactly; a copy that fails for any other
// reason fails the write, and leaves the old file and nothing beside it.
TEST_P(RefusedCopyTest, CopiesThroughMemoryOrFailsCleanly)
{
    const RefusedCopyCase& c = GetParam();
    const std::string path = dir / "Dudezadez.ini";
    const std::string filler = FolderValue('f', 3000); // more than one read of the file
    const std::string before = "[Before]\r\nfolders=" + filler + "\r\n";
    const std::string after = "\r\n[After]\r\nfolders=" + filler;
    const std::string oldFile = before + "[Dudezadez]\r\nfolderList=" + FolderValue('a', 300) + after;
    const std::string value = FolderValue('b', 200);
    initest::WriteBytes(path, oldFile);
    const ino_t oldInode = initest::StatOf(path).st_ino;

    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([&](initest::Report& report) {
        const std::string why = RefuseCopyFileRange(c.err);
        if (!why.empty())
            return report.Skip(why);
        errno = 0;
        const BOOL ok = WritePrivateProfileStringA("Dudezadez", "folderList", value.c_str(), path.c_str());
        report.Check(ok == (c.error == ERROR_SUCCESS ? TRUE : FALSE), "unexpected result " + std::to_string(ok));
        if (c.error != ERROR_SUCCESS) {
            report.Check(GetLastError() == c.error, "last error " + std::to_string(GetLastError()));
            report.Check(errno == c.err, std::string("errno ") + std::strerror(errno));
        }
    }));

    const std::string expected
        = c.error == ERROR_SUCCESS ? before + "[Dudezadez]\r\nfolderList=" + value + after : oldFile;
    EXPECT_TRUE(initest::ReadBytes(path) == expected) << "the file is not as expected";
    // Replaced by a new file, not rewritten in place (which EPERM would ask for).
    EXPECT_EQ(initest::StatOf(path).st_ino != oldInode, c.error == ERROR_SUCCESS);
    EXPECT_EQ(initest::FolderEntries(dir.Path()), Names{"Dudezadez.ini"});
}

INSTANTIATE_TEST_SUITE_P(Profile, RefusedCopyTest,
                         ::testing::Values(RefusedCopyCase{"NoSuchCall", ENOSYS, ERROR_SUCCESS},
                                           RefusedCopyCase{"AcrossFileSystems", EXDEV, ERROR_SUCCESS},
                                           RefusedCopyCase{"InvalidForTheseFiles", EINVAL, ERROR_SUCCESS},
                                           RefusedCopyCase{"NotSupported", EOPNOTSUPP, ERROR_SUCCESS},
                                           RefusedCopyCase{"RefusedBySandbox", EPERM, ERROR_SUCCESS},
                                           RefusedCopyCase{"InputOutputError", EIO, ERROR_GEN_FAILURE},
                                           RefusedCopyCase{"DiskFull", ENOSPC, ERROR_DISK_FULL}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each process changes its own key many times. Without turns, one writer's
// read-change-write would undo another's.
TEST_F(ProfileWritersTest, ConcurrentWritersLoseNoChange)
{
    const std::string path = dir / "shared.ini";
    const std::string head = "; other program's notes\n[Other]\nx=1\n";
    initest::WriteBytes(path, head);
    constexpr int kWriters = 4, kChanges = 40;

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string key = "writer" + std::to_string(w);
            for (int i = 0; i < kChanges; ++i) {
                const std::string value = std::to_string(w) + "-" + std::to_string(i);
                if (!WritePrivateProfileStringA("Shared", key.c_str(), value.c_str(), path.c_str()))
                    _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    for (int w = 0; w < kWriters; ++w) {
        char buffer[32];
        GetPrivateProfileStringA("Shared", ("writer" + std::to_string(w)).c_str(), "<lost>", buffer, sizeof buffer,
                                 path.c_str());
        EXPECT_EQ(std::string(buffer), std::to_string(w) + "-" + std::to_string(kChanges - 1));
    }
    const std::string bytes = initest::ReadBytes(path);
    EXPECT_EQ(bytes.compare(0, head.size(), head), 0);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4 + kWriters);
    EXPECT_EQ(initest::FolderEntries(dir.Path()), Names{"shared.ini"});
}

TEST_F(ProfileWritersTest, WriterGivesUpWhenTheLockIsNeverFree)
{
    const std::string path = dir / "busy.ini";
    initest::WriteBytes(path, "[s]\nk=old\n");
    const int holder = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    errno = 0;
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "new", path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(initest::ReadBytes(path), "[s]\nk=old\n");

    close(holder);
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "new", path.c_str()));
    EXPECT_EQ(initest::ReadBytes(path), "[s]\nk=new\n");
}

// A file size limit (which binds root too) makes the write fail halfway
// through the new file: the write reports it, the process lives on, the old
// file stays and the half-written one goes.
TEST_F(ProfileWritersTest, FileSizeLimitFailsTheWriteAndKillsNothing)
{
    const std::string path = dir / "limited.ini";
    initest::WriteBytes(path, "[s]\nk=old\n");
    const int status = initest::RunInChild([&] {
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        const std::string big(20000, 'x');
        errno = 0;
        if (WritePrivateProfileStringA("s", "k", big.c_str(), path.c_str()))
            return 11;
        if (GetLastError() != ERROR_FILE_TOO_LARGE)
            return 12;
        return errno == EFBIG ? 0 : 13;
    });
    EXPECT_EQ(status, 0) << "128 + " << SIGXFSZ << " would be death by SIGXFSZ";
    EXPECT_EQ(initest::ReadBytes(path), "[s]\nk=old\n");
    EXPECT_EQ(initest::FolderEntries(dir.Path()), Names{"limited.ini"});
}

} // namespace
