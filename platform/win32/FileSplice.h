#pragma once
// Changing a few places of a large file without holding it in memory: the new
// bytes are the old file with some stretches replaced (splices), and are
// written out by copying the stretches that stay from file to file, in the
// kernel where it can.
//
// All of these fail with errno set. Reads go through a buffer the caller
// gives (and reuses); a file that ends before the bytes it had when it was
// read fails with EWOULDBLOCK: someone wrote it without taking turns.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace win32 {

// [begin, end) of the old bytes give way to text. The text is a view: whoever
// makes the splice keeps its bytes alive until the splice is used.
struct Splice {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string_view text;
};

// The first size bytes of the file open as fd (-1 for no file, size 0) with
// the splices applied. Splices are in file order and do not overlap; several
// at one place go in in their order.
struct SplicedBytes {
    int fd = -1;
    std::uint64_t size = 0;
    std::span<const Splice> splices;
};

bool WriteAll(int fd, std::string_view bytes);
// Writes bytes at offset at, leaving where fd stands alone.
bool WriteAllAt(int fd, std::string_view bytes, off_t at);

// Hands fd's bytes from its start to its end to take, a piece at a time, and
// counts them in size; EFBIG past limit bytes.
bool ReadPieces(int fd, std::uint64_t limit, std::span<char> buffer, const std::function<void(std::string_view)>& take,
                std::uint64_t& size);

// Whether fd holds text at offset at; nothing when it cannot be read.
std::optional<bool> HoldsAt(int fd, std::uint64_t at, std::string_view text, std::span<char> buffer);

// Writes the spliced bytes to to, from where it stands.
bool WriteSpliced(const SplicedBytes& bytes, int to, std::span<char> buffer);

// The old bytes and the spliced ones in memory, for the few that need them
// whole.
bool ReadSpliced(const SplicedBytes& bytes, std::string& old, std::string& now);

} // namespace win32
