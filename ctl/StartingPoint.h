#pragma once
// Where the command of dudezadezctl run starts: the caller's working folder
// and descriptors 0-2. Both were opened outside, on the mounts underneath
// the read-only binds, and from inside they would still lead there: a
// relative path from a listed folder or from above it, /proc/self/fd/0
// opened again for writing, fchmod or openat on the descriptor itself. So
// run notes them outside (FindStartingPoint); bwrap gets /dev/null in place
// of the descriptors on protected files, so that nothing in the sandbox
// holds them; and the step inside, once every bind is made, enters the
// folder again by its path and opens each of those files again through the
// read-only view (TakeStartingPoint), each compared with what run found by
// device and inode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PlacedFile {
    int fd = -1; // 0, 1 or 2; -1 for the working folder
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int accessMode = 0;       // O_RDONLY, O_WRONLY or O_RDWR, as the caller opened it
    std::int64_t offset = -1; // where reading or writing goes on; -1 where there is no such place
    std::string path;         // absolute, as the kernel names it
};

struct StartingPoint {
    PlacedFile workingFolder;
    std::vector<PlacedFile> onProtected; // those of descriptors 0-2 on a protected file or folder
};

// The path the kernel gives for descriptor fd of this process; empty when
// it has none (or one longer than a page).
std::string DescriptorPath(int fd);

// The working folder, and those of descriptors 0-2 whose file is one of
// readOnly or below one of them (real paths). Nothing, with error set, when
// the working folder has no path (it was removed).
std::optional<StartingPoint> FindStartingPoint(const std::vector<std::string>& readOnly, std::string& error);

// As bytes for the step inside ("FD DEVICE INODE MODE OFFSET PATH" and a NUL
// each, the working folder first), and back; nothing when the bytes are not
// such a list.
std::string EncodeStartingPoint(const StartingPoint& start);
std::optional<StartingPoint> DecodeStartingPoint(std::string_view bytes);

// Inside, after the binds: opens each file of onProtected again by its path
// through the read-only view (read-only for files and folders, as before
// for anything else, such as a named pipe) onto its descriptor, then enters
// the working folder by its path. The first failure as a sentence, or
// nothing when the command may start.
std::optional<std::string> TakeStartingPoint(const StartingPoint& start);
