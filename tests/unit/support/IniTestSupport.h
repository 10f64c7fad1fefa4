#pragma once
// Helpers for the tests of the settings file and the profile functions: a
// fresh folder per test (with WINDIR pointing at it), environment variables
// put back afterwards, and files as bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"

namespace initest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

// Each test gets its own Windows directory.
class WindirTest : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    ScopedEnv windir{"WINDIR", dir.Path().c_str()};
};

// A folder in memory (/dev/shm) where there is one: there, syncing to disk
// costs nothing, so the moments a test aims at are not lost among the syncs.
inline std::string MemoryFolder()
{
    struct stat st;
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                                                     : "/tmp";
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::string ReadBytes(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
        return {};
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, std::size_t(n));
    close(fd);
    return bytes;
}

// Bytes this process has had from read(), as the kernel counts them; 0
// where the kernel does not say (no /proc/self/io).
inline std::uint64_t BytesRead()
{
    if (!Exists("/proc/self/io"))
        return 0;
    const std::string io = ReadBytes("/proc/self/io");
    const std::size_t at = io.find("rchar:");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

// Bytes as C++ source would spell them, so that a failed comparison shows
// NULs, line ends and high bytes.
inline std::string Printable(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// A UTF-16 file's bytes: its byte order mark, then the text.
inline std::string Utf16File(std::u16string_view text, bool bigEndian = false)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0600)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

inline mode_t ModeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// Names in a folder, sorted, without "." and ".." and without the writers'
// lock files ("<file>.lock", which stay by design): what a test compares to
// show that no temporary file was left behind.
inline std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
            if (name != "." && name != ".." && !lock)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether this process can create a file in the folder despite its mode
// (true for root): a permission test cannot bite then.
inline bool CanCreateIn(const std::string& folder)
{
    const std::string probe = folder + "/.probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Runs body in a child process and returns its exit status; a child that has
// not finished after limitSeconds is killed and reported as hung (-1). This is
// a guard against hangs, not a measure of speed.
template <typename Body> int RunInChild(Body body, int limitSeconds = 30)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 99;
        }
        _exit(status);
    }
    if (pid < 0)
        return -2;
    for (int waited = 0; waited < limitSeconds * 100; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline struct stat StatOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        ADD_FAILURE() << "cannot stat " << path << ": " << std::strerror(errno);
    return st;
}

// What a check in a child process found; the child cannot report through
// GoogleTest. An empty report is a pass; one starting with "skip: " says why
// the case cannot be made here.
class Report {
public:
    void Check(bool ok, const std::string& what)
    {
        if (!ok)
            text_ += what + "\n";
    }
    void Skip(const std::string& why) { text_ = "skip: " + why; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Runs body(report) in a child process and gives back the report, or what
// stopped the child from making one.
template <typename Body> std::string RunCheckedInChild(Body body, int limitSeconds = 30)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const int status = RunInChild(
        [&] {
            close(fds[0]);
            Report report;
            body(report);
            const std::string text = report.Text().substr(0, 4000);
            if (write(fds[1], text.data(), text.size()) < 0)
                return 2;
            return 0;
        },
        limitSeconds);
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    close(fds[0]);
    if (status != 0)
        text += "child ended with status " + std::to_string(status);
    return text;
}

// Reports a child's findings to GoogleTest; a skip becomes a skip.
#define INITEST_EXPECT_CHILD_REPORT(text)                                                                              \
    do {                                                                                                               \
        const std::string initestReport = (text);                                                                      \
        if (initestReport.rfind("skip: ", 0) == 0) {                                                                   \
            GTEST_SKIP() << initestReport.substr(6);                                                                   \
        }                                                                                                              \
        EXPECT_EQ(initestReport, "");                                                                                  \
    } while (false)

constexpr uid_t kNobody = 65534;

// In a child process: gives up root's right to ignore file modes by becoming
// nobody. A process that is not root has no such right and stays who it is.
inline bool BecomeUnprivileged()
{
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// In a child process: mounts a tmpfs with the given options on folder, in a
// mount namespace of the child's own where the system allows one, so that the
// mount goes with the child. Empty when mounted, else why not.
inline std::string MountTmpfs(const std::string& folder, const std::string& options)
{
    if (geteuid() != 0)
        return "mounting a file system needs root";
    if (unshare(CLONE_NEWNS) == 0)
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "cannot mount a tmpfs (" + options + ") here: " + std::strerror(errno);
    return {};
}

} // namespace initest
