#pragma once
// Whole-file replacement for the profile writer: read the current bytes, then
// put new bytes in their place so that a reader, or a crash, only ever sees
// the old file or the new one. Functions return false with errno set.

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace win32 {

struct CurrentFile {
    bool exists = false;
    std::string bytes;
    struct stat status {};
};

// The file a path finally names after following symbolic links; it need not
// exist yet (a dangling link names the file it would create).
bool ResolveLinks(const std::string& path, std::string& target);

bool ReadCurrent(const std::string& path, CurrentFile& file);

// Writes bytes to a new file beside path and renames it over path. The new
// file gets the old one's permission bits and owner, or mode 0600.
bool ReplaceFile(const std::string& path, std::string_view bytes, const CurrentFile& old);

// Writers of one file take turns through an advisory lock on "<path>.lock",
// held from reading the old bytes to the rename. The lock file stays: taking
// it away would let two writers lock two different files of the same name.
class WriterLock {
public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Waits about five seconds at most; then fails with EWOULDBLOCK. Once
    // held, removes what writers killed halfway through left behind.
    bool Acquire(const std::string& path);

private:
    int fd_ = -1;
};

} // namespace win32
