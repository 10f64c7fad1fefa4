#pragma once
// Changing a profile file for the writer: take turns with other writers, read
// the current bytes, put new bytes in their place. Functions return false with
// errno set, and leave the old file as it was when they do.

#include <chrono>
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

// Waits for an exclusive (or shared) flock on fd until the deadline, polling;
// then fails with EWOULDBLOCK.
bool LockBefore(int fd, bool exclusive, std::chrono::steady_clock::time_point deadline);

// One read-change-write of one file, from Begin to Commit or destruction.
//
// Turns: writers of a file hold two advisory locks. The first is on
// "<path>.lock", which exists even while the file does not; it is never
// removed, because taking it away would let two writers lock two different
// files of the same name. The second is on the file itself, taken once the
// path is seen to name the locked file; it covers writers that cannot create
// the lock file (a folder they may not write, where only the file may be
// written) and writers that reach the same file through another hard link.
// Readers take the file's lock shared, so they never see a rewrite in place
// half done.
//
// Writing: normally the new bytes go to a new file beside the old one, which
// is then renamed over it: readers and a crash see the old file or the new
// one, never a mix. Where a rename would lose something, the file is
// rewritten in place instead (see Commit).
class FileUpdate {
public:
    FileUpdate() = default;
    ~FileUpdate();
    FileUpdate(const FileUpdate&) = delete;
    FileUpdate& operator=(const FileUpdate&) = delete;

    // Takes both turns, waiting about five seconds at most (then EWOULDBLOCK),
    // clears away what writers killed halfway through left, and reads the
    // file. A path whose lock file cannot be created and whose file does not
    // exist fails with the lock file's error.
    bool Begin(const std::string& path);
    const CurrentFile& Current() const { return current_; }

    // Puts bytes in place of the file that Begin read.
    bool Commit(std::string_view bytes);

private:
    bool OpenWritable();
    bool RewriteInPlace(std::string_view bytes);
    bool UndoInterruptedRewrite();

    std::string path_;
    std::string folder_;
    std::string name_;
    int lockFd_ = -1;
    int fd_ = -1;      // the current file, locked
    int writeFd_ = -1; // the same file opened for writing, when needed
    CurrentFile current_;
};

} // namespace win32
