#include "WriterTurn.h"

#include "FileReplace.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace win32 {

// The turns this thread holds: lock file path and the descriptor holding its
// lock. A Begin under one of them shares that descriptor's open file
// description (dup), whose lock it already holds.
namespace {
thread_local std::vector<std::pair<std::string, int>> heldTurns;
} // namespace

int HeldTurn(const std::string& lockPath)
{
    for (const auto& [path, fd] : heldTurns)
        if (path == lockPath)
            return fd;
    return -1;
}

WriterTurn::~WriterTurn()
{
    if (lockFd_ < 0)
        return;
    std::erase_if(heldTurns, [&](const auto& held) { return held.second == lockFd_; });
    close(lockFd_);
}

bool WriterTurn::Take(const std::string& path)
{
    std::string target;
    if (lockFd_ >= 0 || !ResolveLinks(path, target)) {
        if (lockFd_ >= 0)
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
    int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno == EACCES)
        fd = open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (!LockBefore(fd, true, std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
        const int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    lockFd_ = fd;
    heldTurns.emplace_back(lockPath_, fd);
    return true;
}

} // namespace win32
