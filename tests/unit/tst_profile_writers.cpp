// WritePrivateProfileStringA when writers die, collide or hit limits: real
// processes, real files.

#include "IniTestSupport.h"
#include "windows.h"

#include <chrono>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>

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

// A child saves two versions in turn, without end, and is killed at a random
// moment. Whenever that was, the file is one whole version, and the next save
// succeeds and clears away what the killed one left.
TEST_F(ProfileWritersTest, KilledWriterLeavesTheOldOrTheNewFile)
{
    const std::string path = dir / "Dudezadez.ini";
    const std::string a = FolderValue('a', 300), b = FolderValue('b', 120), c = FolderValue('c', 200);
    const std::set<std::string> whole{FileWith(a), FileWith(b), FileWith(c)};
    initest::WriteBytes(path, FileWith(c));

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

        ASSERT_EQ(whole.count(initest::ReadBytes(path)), 1u) << "round " << rounds;
        if (initest::FolderEntries(dir.Path()).size() > 1)
            ++killedMidWrite;
        ASSERT_TRUE(WritePrivateProfileStringA("Dudezadez", "folderList", c.c_str(), path.c_str()))
            << "round " << rounds << ", last error " << GetLastError();
        ASSERT_EQ(initest::FolderEntries(dir.Path()), Names{"Dudezadez.ini"}) << "round " << rounds;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("killedMidWrite", killedMidWrite);
}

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
