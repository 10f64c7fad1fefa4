#pragma once
// A file descriptor that closes itself: one owner, moved and never copied.
// Plain POSIX, so that every layer above can hold its descriptors in it.
//
// Closing keeps errno as it was: a descriptor is often closed on the way out
// of a failed call, whose caller still has to read why it failed.

#include <cerrno>
#include <unistd.h>
#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }

    // Closes the descriptor held, if any, and holds fd instead.
    void Reset(int fd = -1) noexcept
    {
        if (fd_ >= 0 && fd_ != fd) {
            const int err = errno;
            ::close(fd_);
            errno = err;
        }
        fd_ = fd;
    }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

    // Closes now and says whether close succeeded (a write's last error can
    // show only here); errno is close's.
    bool Close() noexcept
    {
        const int fd = Release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};
