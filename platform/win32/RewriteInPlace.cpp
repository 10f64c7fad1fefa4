// Rewriting a file in place, for when a new file cannot take its place
// without loss (the scheme is in the comment on FileUpdate::RewriteInPlace).

#include "FileUpdateInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace win32 {

bool FileUpdate::OpenWritable()
{
    if (writeFd_.Valid())
        return true;
    writeFd_.Reset(open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!writeFd_.Valid())
        return false;
    struct stat st;
    if (fstat(writeFd_.Get(), &st) != 0)
        return false;
    if (!SameFile(st, current_.status)) {
        errno = EWOULDBLOCK; // replaced by someone who does not take turns
        return false;
    }
    return true;
}

// For a file that cannot be replaced by a new one without loss: several hard
// links, a folder this process may not write, an owner or group it could not
// keep. The same file then gets the new bytes, and keeps its inode, links,
// owner, mode, attributes and extended attributes.
//
// The scheme, under both locks (so no writer of ours interleaves, and readers
// of ours, who take the file's lock shared, wait rather than see a mix):
//  1. Only the bytes from the first difference on are written (to the last
//     difference when the size stays), so a torn write spoils as little as
//     possible; the old and new bytes are complete in memory first.
//  2. Whatever can fail without touching the file is done first: the file
//     size limit is checked and the space the file grows by is reserved
//     (fallocate, FALLOC_FL_KEEP_SIZE), so a full disk or quota (ENOSPC,
//     EDQUOT) and EFBIG fail with the file untouched.
//  3. When the folder may be written, an undo record with the old and new
//     bytes is written and synced beside the file before the first byte
//     changes; the next writer puts the old bytes back if the rewrite was
//     killed halfway (process or machine), and removes the record once the
//     rewrite is synced.
//  4. pwrite, then ftruncate when the file shrinks, then fsync.
//  5. On a failure in step 4 the old bytes are written back at once.
// What remains: where the folder may not be written there is nowhere to keep
// the undo record, so a crash during step 4 (or an I/O error that step 5
// cannot mend) can leave a mix of old and new bytes; and programs that read
// the file without taking its lock can see the rewrite half done. Where space
// cannot be reserved (a file system without fallocate), a full disk shows
// only in step 4 and is mended by step 5.
bool FileUpdate::RewriteInPlace(const SplicedBytes& spliced)
{
    if (!OpenWritable())
        return false;
    std::string oldBytes, newBytes;
    if (!ReadSpliced(spliced, oldBytes, newBytes))
        return false;
    const std::string_view old = oldBytes;
    const std::string_view bytes = newBytes;
    std::size_t from = 0;
    while (from < old.size() && from < bytes.size() && old[from] == bytes[from])
        ++from;
    std::size_t to = bytes.size();
    if (bytes.size() == old.size()) {
        while (to > from && old[to - 1] == bytes[to - 1])
            --to;
        if (to == from)
            return true;
    }

    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    if (bytes.size() > old.size()
        && fallocate(writeFd_.Get(), FALLOC_FL_KEEP_SIZE, off_t(old.size()), off_t(bytes.size() - old.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        (void)!ftruncate(writeFd_.Get(), off_t(old.size())); // gives back what was reserved
        errno = err;
        return false;
    }

    UndoRecord undo;
    if (!undo.Write(folder_, name_, current_.status.st_ino, old, bytes)) {
        const int err = errno;
        (void)!ftruncate(writeFd_.Get(), off_t(old.size()));
        errno = err;
        return false;
    }
    const int fd = writeFd_.Get();
    if (WriteAllAt(fd, bytes.substr(from, to - from), off_t(from))
        && (bytes.size() >= old.size() || ftruncate(fd, off_t(bytes.size())) == 0) && fsync(fd) == 0)
        return true;

    const int err = errno;
    if (!(WriteAllAt(fd, old.substr(from), off_t(from)) && ftruncate(fd, off_t(old.size())) == 0 && fsync(fd) == 0))
        undo.Keep();
    errno = err;
    return false;
}

} // namespace win32
