#pragma once
// The folders a protected path was made of when run resolved it outside, so
// that the step inside can see that its binds are on the same folders: a
// parent renamed or exchanged in between would have made the path lead
// elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PathCheck {
    std::string path; // absolute, without symbolic links
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // For a protected folder: the inode of its name in its parent (below any
    // mount on it), which must be the one under the read-only bind; 0 when
    // not checked.
    std::uint64_t nameInode = 0;
};

// "/" and every folder from there down to realPath, as lstat sees each now;
// false with error naming the path when one cannot be looked at.
bool AddChecksOfChain(const std::string& realPath, std::vector<PathCheck>& checks, std::string& error);

// The checks as bytes for the step inside ("DEVICE INODE NAMEINODE PATH" and a NUL
// each), and back; nothing when the bytes are not such a list.
std::string EncodePathChecks(const std::vector<PathCheck>& checks);
std::optional<std::vector<PathCheck>> DecodePathChecks(std::string_view bytes);

// Walks each path from "/" a folder at a time, never following a symbolic
// link, and compares what it reaches with the check; the first difference as
// a sentence, or nothing when all agree. One descriptor is open at a time.
std::optional<std::string> FindChangedPath(const std::vector<PathCheck>& checks);
