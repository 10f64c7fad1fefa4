// The undo record of a rewrite in place, and what the next writer does with
// one that a rewrite killed halfway through left behind.

#include "FileUpdateInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace win32 {

namespace {

// The whole of fd, for the rare paths that need a file in memory; EFBIG past
// limit bytes.
bool ReadWhole(int fd, std::uint64_t limit, std::span<char> buffer, std::string& bytes)
{
    std::uint64_t size = 0;
    return ReadPieces(
        fd, limit, buffer, [&](std::string_view piece) { bytes.append(piece); }, size);
}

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

std::string UndoRecord::PathFor(const std::string& folder, const std::string& name)
{
    return folder + "/." + name + ".undo";
}

bool UndoRecord::Write(const std::string& folder, const std::string& name, ino_t inode, std::string_view old,
                       std::string_view now)
{
    TempFile temp;
    if (!temp.Create(folder, name))
        return errno == EACCES || errno == EPERM;
    char header[96];
    std::snprintf(header, sizeof header, "profile-undo 1 %llu %zu %zu\n", static_cast<unsigned long long>(inode),
                  old.size(), now.size());
    const std::string path = PathFor(folder, name);
    if (!WriteAll(temp.Fd(), header) || !WriteAll(temp.Fd(), old) || !WriteAll(temp.Fd(), now) || fsync(temp.Fd()) != 0
        || !temp.Close() || rename(temp.Path().c_str(), path.c_str()) != 0)
        return false;
    temp.Keep();
    SyncFolder(folder);
    path_ = path;
    folder_ = folder;
    return true;
}

void UndoRecord::Discard()
{
    if (path_.empty())
        return;
    const int err = errno;
    unlink(path_.c_str());
    SyncFolder(folder_);
    path_.clear();
    errno = err;
}

bool UndoRecord::Parse(std::string_view record, Contents& contents)
{
    const std::size_t eol = record.find('\n');
    if (eol == std::string_view::npos || eol > 90)
        return false;
    const std::string header(record.substr(0, eol + 1));
    std::size_t oldSize = 0, newSize = 0;
    int consumed = 0;
    if (std::sscanf(header.c_str(), "profile-undo 1 %llu %zu %zu\n%n", &contents.inode, &oldSize, &newSize, &consumed)
            != 3
        || std::size_t(consumed) != header.size())
        return false;
    record.remove_prefix(eol + 1);
    if (oldSize > record.size() || record.size() - oldSize != newSize)
        return false;
    contents.old = record.substr(0, oldSize);
    contents.now = record.substr(oldSize);
    return true;
}

// A rewrite in place that was killed halfway through left its undo record
// behind: put the old bytes back, as if it had never started. A file that is
// whole (old or new) or that someone else has written since stays as it is.
bool FileUpdate::UndoInterruptedRewrite()
{
    const std::string recordPath = UndoRecord::PathFor(folder_, name_);
    UniqueFd recordFd(open(recordPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!recordFd.Valid())
        return true;
    std::string record;
    const bool whole = ReadWhole(recordFd.Get(), 2 * std::uint64_t(kMaxRewriteSize) + 128, Buffer(), record);
    recordFd.Reset();
    UndoRecord::Contents contents;
    if (whole && UndoRecord::Parse(record, contents) && contents.inode == current_.status.st_ino) {
        std::string bytes;
        bytes.reserve(std::size_t(current_.status.st_size));
        if (!ReadWhole(fd_.Get(), std::uint64_t(kMaxRewriteSize), Buffer(), bytes))
            return false;
        if (IsHalfway(bytes, contents.old, contents.now)) {
            if (!OpenWritable())
                return false;
            const int out = writeFd_.Get();
            if (!WriteAllAt(out, contents.old, 0) || ftruncate(out, off_t(contents.old.size())) != 0 || fsync(out) != 0)
                return false; // the record stays for the next writer
            fstat(out, &current_.status);
        }
    }
    unlink(recordPath.c_str());
    SyncFolder(folder_);
    return true;
}

} // namespace win32
