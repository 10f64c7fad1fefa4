#include "FileSplice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace win32 {

namespace {

// As many bytes as there are at at, up to the buffer's size; 0 at the end.
ssize_t ReadAt(int fd, std::span<char> buffer, std::uint64_t at)
{
    for (;;) {
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), off_t(at));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool ReadExactlyAt(int fd, std::span<char> buffer, std::uint64_t at)
{
    while (!buffer.empty()) {
        const ssize_t n = ReadAt(fd, buffer, at);
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        buffer = buffer.subspan(std::size_t(n));
        at += std::uint64_t(n);
    }
    return true;
}

// Whether copy_file_range failed only because the kernel does not copy
// between these files, so that the bytes must come through our buffer.
bool KernelCannotCopy(int err)
{
    switch (err) {
    case ENOSYS: // a kernel older than the call
    case EXDEV:  // two file systems it does not copy between
    case EINVAL: // a file system or kind of file it does not copy
    case EOPNOTSUPP:
    case EPERM: // a sandbox that refuses calls it does not know with EPERM
        return true;
    default: return false;
    }
}

// Copies stretches of from to where to stands. Once the kernel has declined,
// the rest goes through the buffer without asking it again.
class StretchCopy {
public:
    StretchCopy(int from, int to, std::span<char> buffer) : from_(from), to_(to), buffer_(buffer) {}

    bool Copy(std::uint64_t at, std::uint64_t length)
    {
        loff_t offset = loff_t(at);
        while (length > 0 && inKernel_) {
            const ssize_t n = copy_file_range(from_, &offset, to_, nullptr, length, 0);
            if (n > 0) {
                length -= std::uint64_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && !KernelCannotCopy(errno))
                return false;
            // Also for 0: the end of from, or a file system that copies
            // nothing of what it cannot; reading tells the two apart.
            inKernel_ = false;
        }
        while (length > 0) {
            const std::span<char> piece = buffer_.first(std::min<std::uint64_t>(length, buffer_.size()));
            if (!ReadExactlyAt(from_, piece, std::uint64_t(offset)) || !WriteAll(to_, {piece.data(), piece.size()}))
                return false;
            offset += loff_t(piece.size());
            length -= piece.size();
        }
        return true;
    }

private:
    int from_;
    int to_;
    std::span<char> buffer_;
    bool inKernel_ = true;
};

} // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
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

bool ReadPieces(int fd, std::uint64_t limit, std::span<char> buffer, const std::function<void(std::string_view)>& take,
                std::uint64_t& size)
{
    size = 0;
    for (;;) {
        const ssize_t n = ReadAt(fd, buffer, size);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (size + std::uint64_t(n) > limit) {
            errno = EFBIG;
            return false;
        }
        take({buffer.data(), std::size_t(n)});
        size += std::uint64_t(n);
    }
}

std::optional<bool> HoldsAt(int fd, std::uint64_t at, std::string_view text, std::span<char> buffer)
{
    // From the end backwards: a list changed by adding or editing its last
    // entry then shows the difference in the first piece.
    while (!text.empty()) {
        const std::span<char> piece = buffer.first(std::min(text.size(), buffer.size()));
        const std::size_t from = text.size() - piece.size();
        if (!ReadExactlyAt(fd, piece, at + from))
            return std::nullopt;
        if (std::memcmp(piece.data(), text.data() + from, piece.size()) != 0)
            return false;
        text.remove_suffix(piece.size());
    }
    return true;
}

bool WriteSpliced(const SplicedBytes& bytes, int to, std::span<char> buffer)
{
    StretchCopy copy(bytes.fd, to, buffer);
    std::uint64_t at = 0;
    for (const Splice& splice : bytes.splices) {
        if (!copy.Copy(at, splice.begin - at) || !WriteAll(to, splice.text))
            return false;
        at = splice.end;
    }
    return copy.Copy(at, bytes.size - at);
}

bool ReadSpliced(const SplicedBytes& bytes, std::string& old, std::string& now)
{
    old.resize(bytes.size);
    if (!ReadExactlyAt(bytes.fd, {old.data(), old.size()}, 0))
        return false;
    std::uint64_t size = bytes.size;
    for (const Splice& splice : bytes.splices)
        size = size - (splice.end - splice.begin) + splice.text.size();
    now.clear();
    now.reserve(size);
    std::uint64_t at = 0;
    for (const Splice& splice : bytes.splices) {
        now.append(old, at, splice.begin - at);
        now += splice.text;
        at = splice.end;
    }
    now.append(old, at);
    return true;
}

} // namespace win32
