#include "FileReplace.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace win32 {

namespace {

// A settings file is small; anything bigger than this is not one we should
// load whole in order to change a line.
constexpr off_t kMaxRewriteSize = off_t(1) << 30;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTempMarker[] = ".tmp-";
constexpr std::size_t kSuffixLength = 6;

// A temporary file of ours for the file called name: "." name ".tmp-" and six
// letters or digits. The fixed length keeps "a" from claiming those of "a.b".
bool IsTempFileOf(const std::string& entry, const std::string& name)
{
    const std::size_t markerLength = sizeof kTempMarker - 1;
    if (entry.size() != 1 + name.size() + markerLength + kSuffixLength || entry[0] != '.'
        || entry.compare(1, name.size(), name) != 0
        || entry.compare(1 + name.size(), markerLength, kTempMarker) != 0)
        return false;
    for (std::size_t i = entry.size() - kSuffixLength; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A file growing past the process's file size limit would otherwise kill the
// whole program with SIGXFSZ; ignored, the write fails with EFBIG and the old
// file stays. A handler the program installed itself is left alone.
void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
            && !(current.sa_flags & SA_SIGINFO)) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

std::string RandomSuffix()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static thread_local std::uint64_t counter = 0;
        std::uint64_t mix = (std::uint64_t(getpid()) << 32) ^ ++counter
            ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string suffix;
    static_assert(sizeof bytes == kSuffixLength);
    for (unsigned char b : bytes)
        suffix += digits[b % (sizeof digits - 1)];
    return suffix;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Removes the half-written file on every way out that is not a success,
// without disturbing the errno that tells why.
class TempFile {
public:
    ~TempFile()
    {
        if (path_.empty())
            return;
        const int err = errno;
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
        errno = err;
    }

    bool Create(const std::string& folder, const std::string& name)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = folder + "/." + name + kTempMarker + RandomSuffix();
            fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd_ >= 0) {
                path_ = std::move(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

    void Keep() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace

bool ResolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // whatever is wrong with it shows when it is opened
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        std::string link(st.st_size > 0 ? std::size_t(st.st_size) + 1 : PATH_MAX, '\0');
        const ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (std::size_t(n) >= link.size()) {
            errno = ENAMETOOLONG; // the link changed while we looked; do not guess
            return false;
        }
        link.resize(std::size_t(n));
        if (!link.empty() && link[0] == '/')
            target = link;
        else
            target = FolderOf(target) + "/" + link;
    }
}

bool ReadCurrent(const std::string& path, CurrentFile& file)
{
    file = CurrentFile();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT;
    auto fail = [fd](int err) {
        close(fd);
        errno = err;
        return false;
    };
    if (fstat(fd, &file.status) != 0)
        return fail(errno);
    if (!S_ISREG(file.status.st_mode))
        return fail(S_ISDIR(file.status.st_mode) ? EISDIR : EACCES);
    if (file.status.st_size > kMaxRewriteSize)
        return fail(EFBIG);
    file.exists = true;
    file.bytes.reserve(static_cast<std::size_t>(file.status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        if (file.bytes.size() + std::size_t(n) > std::size_t(kMaxRewriteSize))
            return fail(EFBIG);
        file.bytes.append(buffer, std::size_t(n));
    }
    close(fd);
    return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, const CurrentFile& old)
{
    IgnoreFileSizeSignal();
    const std::string folder = FolderOf(path);
    TempFile temp;
    if (!temp.Create(folder, NameOf(path)))
        return false;
    if (!WriteAll(temp.Fd(), bytes))
        return false;
    mode_t mode = 0600;
    if (old.exists) {
        mode = old.status.st_mode & 07777;
        const bool othersFile = old.status.st_uid != geteuid() || old.status.st_gid != getegid();
        if (othersFile && fchown(temp.Fd(), old.status.st_uid, old.status.st_gid) != 0) {
            // Only root can give a file away (and so keep the owner when it
            // saves someone else's file); for anyone else this fails harmlessly.
        }
    }
    if (fchmod(temp.Fd(), mode) != 0)
        return false;
    if (fsync(temp.Fd()) != 0)
        return false;
    if (!temp.Close())
        return false;
    if (rename(temp.Path().c_str(), path.c_str()) != 0)
        return false;
    temp.Keep();

    // Makes the rename itself durable. The new file is in place already, so a
    // failure here is no reason to report the write as failed.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

WriterLock::~WriterLock()
{
    if (fd_ >= 0)
        close(fd_); // releases the lock
}

bool WriterLock::Acquire(const std::string& path)
{
    const std::string lockPath = path + ".lock";
    // Whoever may read the settings file may take turns writing it.
    struct stat st;
    const mode_t mode = stat(path.c_str(), &st) == 0 ? ((st.st_mode & 0666) | 0600) : 0600;
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0 && errno == EACCES) {
        fd_ = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // flock needs no write access
        if (fd_ < 0)
            errno = EACCES;
    }
    if (fd_ < 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        usleep(5000);
    }

    const std::string name = NameOf(path);
    const std::string folder = FolderOf(path);
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (IsTempFileOf(entry->d_name, name))
                unlinkat(dirfd(dir), entry->d_name, 0);
        }
        closedir(dir);
    }
    return true;
}

} // namespace win32
