#pragma once
// Holding the writers' turn on a profile file across several calls: for a
// read-change-write of a value, which Win32 has no call for.

#include "UniqueFd.h"

#include <string>

namespace win32 {

// A writer's turn on a file, held across several reads and writes: one
// read-change-write of a value that spans a read and a separate write.
// While this thread holds it, FileUpdate::Begin on the same file takes the
// turn it holds instead of waiting for one of its own (which it would never
// get). It takes the lock file's lock alone: the writes made under it take
// the file's own lock as usual.
class WriterTurn {
public:
    WriterTurn() = default;
    ~WriterTurn();
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

    // Waits like a writer, about five seconds at most (then EWOULDBLOCK);
    // false with errno set when the turn cannot be had. path is the file
    // as named: symbolic links are followed as the writer follows them.
    bool Take(const std::string& path);

private:
    std::string lockPath_;
    UniqueFd lockFd_;
};

// The descriptor holding this thread's turn on the lock file lockPath, or
// -1: the writer shares it rather than wait for its own turn.
int HeldTurn(const std::string& lockPath);

} // namespace win32
