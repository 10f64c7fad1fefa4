// FileUpdate from the turns taken to the new bytes in place: reading the file
// it holds, and choosing how the new bytes go in. The jobs themselves are in
// WriterLocks.cpp, ReplaceByRename.cpp, RewriteInPlace.cpp and UndoRecord.cpp.

#include "FileUpdateInternal.h"

#include <cerrno>
#include <unistd.h>

namespace win32 {

namespace {

// What the file is read and copied through, reused: fresh memory is costly to
// touch, and a large value needs many pieces.
constexpr std::size_t kPieceSize = 64 * 1024;

} // namespace

// Closing the descriptors releases the locks.
FileUpdate::~FileUpdate() = default;

std::span<char> FileUpdate::Buffer()
{
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(kPieceSize);
    return {buffer_.get(), kPieceSize};
}

bool FileUpdate::Read(const std::function<void(std::string_view)>& take)
{
    current_.size = 0;
    return !current_.exists || ReadPieces(fd_.Get(), std::uint64_t(kMaxRewriteSize), Buffer(), take, current_.size);
}

std::optional<bool> FileUpdate::Holds(std::uint64_t at, std::string_view text)
{
    return HoldsAt(fd_.Get(), at, text, Buffer());
}

bool FileUpdate::Commit(std::span<const Splice> splices)
{
    const SplicedBytes bytes{current_.exists ? fd_.Get() : -1, current_.size, splices};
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

} // namespace win32
