#pragma once
// Changing a profile file for the writer: take turns with other writers, read
// the current bytes, put new bytes in their place. Functions return false with
// errno set, and leave the old file as it was when they do.

#include "FileSplice.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace win32 {

struct CurrentFile {
    bool exists = false;
    struct stat status {};
    std::uint64_t size = 0; // as Read found it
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
    // and clears away what writers killed halfway through left. A path whose
    // lock file cannot be created and whose file does not exist fails with
    // the lock file's error.
    bool Begin(const std::string& path);
    const CurrentFile& Current() const { return current_; }

    // Hands the current file to take, a piece at a time from start to end
    // (nothing when there is no file), and notes its size. The file is never
    // held whole: it may be large.
    bool Read(const std::function<void(std::string_view)>& take);
    // Whether the current file holds text at offset at; nothing when it
    // cannot be read.
    std::optional<bool> Holds(std::uint64_t at, std::string_view text);

    // Puts in place of the file the bytes Read found, with the splices
    // applied.
    bool Commit(std::span<const Splice> splices);

private:
    bool OpenWritable();
    bool RewriteInPlace(const SplicedBytes& spliced);
    bool UndoInterruptedRewrite();
    std::span<char> Buffer();

    std::string path_;
    std::string folder_;
    std::string name_;
    // Destroyed in reverse order: the lock file's descriptor, whose lock the
    // others wait behind, is closed last.
    UniqueFd lockFd_;
    UniqueFd fd_;      // the current file, locked
    UniqueFd writeFd_; // the same file opened for writing, when needed
    CurrentFile current_;
    std::unique_ptr<char[]> buffer_; // for every read and copy of this update
};

} // namespace win32
