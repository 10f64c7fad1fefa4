#include "FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

namespace win32 {

namespace {

// A settings file is small; anything bigger than this is not one we should
// go through in order to change a line.
constexpr off_t kMaxRewriteSize = off_t(1) << 30;

// What the file is read and copied through, reused: fresh memory is costly to
// touch, and a large value needs many pieces.
constexpr std::size_t kPieceSize = 64 * 1024;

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

bool WriteAllAt(int fd, std::string_view bytes, off_t at)
{
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

// The whole of fd, for the rare paths that need a file in memory; EFBIG past
// limit bytes.
bool ReadWhole(int fd, std::uint64_t limit, std::span<char> buffer, std::string& bytes)
{
    std::uint64_t size = 0;
    return ReadPieces(fd, limit, buffer, [&](std::string_view piece) { bytes.append(piece); }, size);
}

void SyncFolder(const std::string& folder)
{
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Writes the spliced bytes to a new file beside path and renames it over path.
// The new file gets the old one's permission bits, owner and group, or mode
// 0600. EACCES or EPERM mean that nothing was replaced and that a rewrite in
// place may still do: the folder may not be written, the rename is refused (a
// sticky folder), or the owner or group could not be kept.
bool ReplaceFile(const std::string& path, const std::string& folder, const std::string& name,
                 const SplicedBytes& bytes, const CurrentFile& old, std::span<char> buffer)
{
    TempFile temp;
    if (!temp.Create(folder, name))
        return false;
    if (!WriteSpliced(bytes, temp.Fd(), buffer))
        return false;
    mode_t mode = 0600;
    if (old.exists) {
        mode = old.status.st_mode & 07777;
        const bool othersFile = old.status.st_uid != geteuid() || old.status.st_gid != getegid();
        if (othersFile && fchown(temp.Fd(), old.status.st_uid, old.status.st_gid) != 0) {
            errno = EPERM; // the file would change hands: only root may give it back
            return false;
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
    SyncFolder(folder);
    return true;
}

// What a rewrite in place needs to be undone after a crash halfway through:
// the file's inode number and its bytes before and after. Kept beside the
// file as "." name ".undo" from just before the first byte changes until the
// new bytes are synced.
class UndoRecord {
public:
    static std::string PathFor(const std::string& folder, const std::string& name)
    {
        return folder + "/." + name + ".undo";
    }

    ~UndoRecord() { Discard(); }

    // True without a record when the folder may not be written: the rewrite
    // goes ahead unprotected then. Any other failure stops it.
    bool Write(const std::string& folder, const std::string& name, ino_t inode, std::string_view old,
               std::string_view now)
    {
        TempFile temp;
        if (!temp.Create(folder, name))
            return errno == EACCES || errno == EPERM;
        char header[96];
        std::snprintf(header, sizeof header, "profile-undo 1 %llu %zu %zu\n",
                      static_cast<unsigned long long>(inode), old.size(), now.size());
        const std::string path = PathFor(folder, name);
        if (!WriteAll(temp.Fd(), header) || !WriteAll(temp.Fd(), old) || !WriteAll(temp.Fd(), now)
            || fsync(temp.Fd()) != 0 || !temp.Close() || rename(temp.Path().c_str(), path.c_str()) != 0)
            return false;
        temp.Keep();
        SyncFolder(folder);
        path_ = path;
        folder_ = folder;
        return true;
    }

    // Once the rewrite is synced, or undone.
    void Discard()
    {
        if (path_.empty())
            return;
        const int err = errno;
        unlink(path_.c_str());
        SyncFolder(folder_);
        path_.clear();
        errno = err;
    }

    // Keeps the record for the next writer: the rewrite could not be undone.
    void Keep() { path_.clear(); }

    struct Contents {
        unsigned long long inode = 0;
        std::string_view old;
        std::string_view now;
    };

    static bool Parse(std::string_view record, Contents& contents)
    {
        const std::size_t eol = record.find('\n');
        if (eol == std::string_view::npos || eol > 90)
            return false;
        const std::string header(record.substr(0, eol + 1));
        std::size_t oldSize = 0, newSize = 0;
        int consumed = 0;
        if (std::sscanf(header.c_str(), "profile-undo 1 %llu %zu %zu\n%n", &contents.inode, &oldSize, &newSize,
                        &consumed) != 3
            || std::size_t(consumed) != header.size())
            return false;
        record.remove_prefix(eol + 1);
        if (oldSize > record.size() || record.size() - oldSize != newSize)
            return false;
        contents.old = record.substr(0, oldSize);
        contents.now = record.substr(oldSize);
        return true;
    }

private:
    std::string path_;
    std::string folder_;
};

// What a rewrite from old to now can leave when it stops halfway: at every
// place the old byte, the new byte, or a zero (space the file had grown by
// that was never written). Anything else means someone else wrote the file.
bool IsHalfway(std::string_view file, std::string_view old, std::string_view now)
{
    if (file == old || file == now || file.size() < std::min(old.size(), now.size())
        || file.size() > std::max(old.size(), now.size()))
        return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (!(c == '\0' || (i < old.size() && c == old[i]) || (i < now.size() && c == now[i])))
            return false;
    }
    return true;
}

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

FileUpdate::~FileUpdate()
{
    // Closing releases the locks.
    for (const int fd : {writeFd_, fd_, lockFd_}) {
        if (fd >= 0)
            close(fd);
    }
}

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
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (lockFd_ < 0 && errno == EACCES) {
        lockFd_ = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // flock needs no write access
        if (lockFd_ < 0)
            errno = EACCES;
    }
    int lockError = 0;
    if (lockFd_ < 0) {
        // A folder that may not be written: the file itself may still be.
        if (errno != EACCES && errno != EPERM)
            return false;
        lockError = errno;
    } else if (!LockBefore(lockFd_, true, deadline)) {
        return false;
    }

    for (;;) {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            if (errno != ENOENT)
                return false;
            if (lockFd_ < 0) {
                errno = lockError;
                return false;
            }
            break; // a new file, covered by the lock file alone
        }
        if (fstat(fd_, &current_.status) != 0)
            return false;
        if (!S_ISREG(current_.status.st_mode)) {
            errno = S_ISDIR(current_.status.st_mode) ? EISDIR : EACCES;
            return false;
        }
        // Some file systems lock only files open for writing (NFS: EBADF);
        // there the lock file has to do on its own.
        if (!LockBefore(fd_, true, deadline) && (errno == EWOULDBLOCK || lockFd_ < 0))
            return false;
        // A writer that renamed a new file into place while we waited leaves
        // us holding the lock of a file nobody reads any more.
        if (stat(path.c_str(), &st) == 0 && SameFile(st, current_.status)) {
            current_.exists = true;
            break;
        }
        close(fd_);
        fd_ = -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
    }

    if (lockFd_ >= 0) {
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
    return lockFd_ < 0 || UndoInterruptedRewrite();
}

std::span<char> FileUpdate::Buffer()
{
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(kPieceSize);
    return {buffer_.get(), kPieceSize};
}

bool FileUpdate::Read(const std::function<void(std::string_view)>& take)
{
    current_.size = 0;
    return !current_.exists || ReadPieces(fd_, std::uint64_t(kMaxRewriteSize), Buffer(), take, current_.size);
}

std::optional<bool> FileUpdate::Holds(std::uint64_t at, std::string_view text)
{
    return HoldsAt(fd_, at, text, Buffer());
}

// A rewrite in place that was killed halfway through left its undo record
// behind: put the old bytes back, as if it had never started. A file that is
// whole (old or new) or that someone else has written since stays as it is.
bool FileUpdate::UndoInterruptedRewrite()
{
    const std::string recordPath = UndoRecord::PathFor(folder_, name_);
    const int fd = open(recordPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return true;
    std::string record;
    const bool whole = ReadWhole(fd, 2 * std::uint64_t(kMaxRewriteSize) + 128, Buffer(), record);
    close(fd);
    UndoRecord::Contents contents;
    if (whole && UndoRecord::Parse(record, contents) && contents.inode == current_.status.st_ino) {
        std::string bytes;
        bytes.reserve(std::size_t(current_.status.st_size));
        if (!ReadWhole(fd_, std::uint64_t(kMaxRewriteSize), Buffer(), bytes))
            return false;
        if (IsHalfway(bytes, contents.old, contents.now)) {
            if (!OpenWritable())
                return false;
            if (!WriteAllAt(writeFd_, contents.old, 0) || ftruncate(writeFd_, off_t(contents.old.size())) != 0
                || fsync(writeFd_) != 0)
                return false; // the record stays for the next writer
            fstat(writeFd_, &current_.status);
        }
    }
    unlink(recordPath.c_str());
    SyncFolder(folder_);
    return true;
}

bool FileUpdate::OpenWritable()
{
    if (writeFd_ >= 0)
        return true;
    writeFd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (writeFd_ < 0)
        return false;
    struct stat st;
    if (fstat(writeFd_, &st) != 0)
        return false;
    if (!SameFile(st, current_.status)) {
        errno = EWOULDBLOCK; // replaced by someone who does not take turns
        return false;
    }
    return true;
}

bool FileUpdate::Commit(std::span<const Splice> splices)
{
    const SplicedBytes bytes{current_.exists ? fd_ : -1, current_.size, splices};
    if (current_.exists) {
        // A file this process may not write is not replaced either.
        if (!OpenWritable())
            return false;
        // A new file would take the place of only one of the names.
        if (current_.status.st_nlink > 1)
            return RewriteInPlace(bytes);
    }
    if (ReplaceFile(path_, folder_, name_, bytes, current_, Buffer()))
        return true;
    if (current_.exists && (errno == EACCES || errno == EPERM))
        return RewriteInPlace(bytes);
    return false;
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

    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    if (bytes.size() > old.size()
        && fallocate(writeFd_, FALLOC_FL_KEEP_SIZE, off_t(old.size()), off_t(bytes.size() - old.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        (void)!ftruncate(writeFd_, off_t(old.size())); // gives back what was reserved
        errno = err;
        return false;
    }

    UndoRecord undo;
    if (!undo.Write(folder_, name_, current_.status.st_ino, old, bytes)) {
        const int err = errno;
        (void)!ftruncate(writeFd_, off_t(old.size()));
        errno = err;
        return false;
    }
    if (WriteAllAt(writeFd_, bytes.substr(from, to - from), off_t(from))
        && (bytes.size() >= old.size() || ftruncate(writeFd_, off_t(bytes.size())) == 0) && fsync(writeFd_) == 0)
        return true;

    const int err = errno;
    if (!(WriteAllAt(writeFd_, old.substr(from), off_t(from)) && ftruncate(writeFd_, off_t(old.size())) == 0
          && fsync(writeFd_) == 0))
        undo.Keep();
    errno = err;
    return false;
}

} // namespace win32
