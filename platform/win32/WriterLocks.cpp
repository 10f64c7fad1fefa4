// Writers' turns on a file: the two locks a FileUpdate takes in Begin (see
// FileReplace.h), and the writer's turn a thread may hold across several
// updates (WriterTurn.h), which those updates then share.

#include "FileUpdateInternal.h"
#include "WriterTurn.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace win32 {

namespace {

// The turns this thread holds: lock file path and the descriptor holding its
// lock. A Begin under one of them shares that descriptor's open file
// description (dup), whose lock it already holds.
thread_local std::vector<std::pair<std::string, int>> heldTurns;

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

} // namespace

bool LockBefore(int fd, bool exclusive, std::chrono::steady_clock::time_point deadline)
{
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (flock(fd, operation) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        usleep(5000);
    }
    return true;
}

// ---------------------------------------------------------------- held turns

int HeldTurn(const std::string& lockPath)
{
    for (const auto& [path, fd] : heldTurns)
        if (path == lockPath)
            return fd;
    return -1;
}

WriterTurn::~WriterTurn()
{
    if (lockFd_.Valid())
        std::erase_if(heldTurns, [&](const auto& held) { return held.second == lockFd_.Get(); });
}

bool WriterTurn::Take(const std::string& path)
{
    std::string target;
    if (lockFd_.Valid() || !ResolveLinks(path, target)) {
        if (lockFd_.Valid())
            errno = EBUSY;
        return false;
    }
    lockPath_ = target + ".lock";
    if (HeldTurn(lockPath_) >= 0) {
        errno = EDEADLK; // this thread holds it already
        return false;
    }
    struct stat st;
    const mode_t mode = stat(target.c_str(), &st) == 0 ? ((st.st_mode & 0666) | 0600) : 0600;
    UniqueFd fd(open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.Valid() && errno == EACCES)
        fd.Reset(open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid() || !LockBefore(fd.Get(), true, std::chrono::steady_clock::now() + std::chrono::seconds(5)))
        return false;
    lockFd_ = std::move(fd);
    heldTurns.emplace_back(lockPath_, lockFd_.Get());
    return true;
}

// ---------------------------------------------------------------- an update's turns

bool FileUpdate::Begin(const std::string& path)
{
    IgnoreFileSizeSignal();
    path_ = path;
    folder_ = FolderOf(path);
    name_ = NameOf(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);

    // Whoever may read the settings file may take turns writing it.
    const std::string lockPath = path + ".lock";
    struct stat st;
    const mode_t mode = stat(path.c_str(), &st) == 0 ? ((st.st_mode & 0666) | 0600) : 0600;
    const int held = HeldTurn(lockPath);
    lockFd_.Reset(held >= 0 ? fcntl(held, F_DUPFD_CLOEXEC, 0)
                            : open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!lockFd_.Valid() && held < 0 && errno == EACCES) {
        lockFd_.Reset(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)); // flock needs no write access
        if (!lockFd_.Valid())
            errno = EACCES;
    }
    int lockError = 0;
    if (!lockFd_.Valid()) {
        // A folder that may not be written: the file itself may still be.
        if (errno != EACCES && errno != EPERM)
            return false;
        lockError = errno;
    } else if (!LockBefore(lockFd_.Get(), true, deadline)) {
        return false;
    }

    for (;;) {
        fd_.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd_.Valid()) {
            if (errno != ENOENT)
                return false;
            if (!lockFd_.Valid()) {
                errno = lockError;
                return false;
            }
            break; // a new file, covered by the lock file alone
        }
        if (fstat(fd_.Get(), &current_.status) != 0)
            return false;
        if (!S_ISREG(current_.status.st_mode)) {
            errno = S_ISDIR(current_.status.st_mode) ? EISDIR : EACCES;
            return false;
        }
        // Some file systems lock only files open for writing (NFS: EBADF);
        // there the lock file has to do on its own.
        if (!LockBefore(fd_.Get(), true, deadline) && (errno == EWOULDBLOCK || !lockFd_.Valid()))
            return false;
        // A writer that renamed a new file into place while we waited leaves
        // us holding the lock of a file nobody reads any more.
        if (stat(path.c_str(), &st) == 0 && SameFile(st, current_.status)) {
            current_.exists = true;
            break;
        }
        fd_.Reset();
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
    }

    if (lockFd_.Valid()) {
        if (DIR* dir = opendir(folder_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                if (IsTempFileOf(entry->d_name, name_))
                    unlinkat(dirfd(dir), entry->d_name, 0);
            }
            closedir(dir);
        }
    }
    if (!current_.exists)
        return true;
    if (current_.status.st_size > kMaxRewriteSize) {
        errno = EFBIG;
        return false;
    }
    return !lockFd_.Valid() || UndoInterruptedRewrite();
}

} // namespace win32
