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

// The same for each of realPaths, each folder once: the folders a path
// shares with one before it are not looked at again. Given in tree order
// (SelectFolders), each chain's new folders come right after the folder
// they hang from, which is how FindChangedPath walks them best.
bool AddChecksOfChains(const std::vector<std::string>& realPaths, std::vector<PathCheck>& checks, std::string& error);

// The checks as bytes for the step inside ("DEVICE INODE NAMEINODE PATH" and a NUL
// each), and back; nothing when the bytes are not such a list.
std::string EncodePathChecks(const std::vector<PathCheck>& checks);
std::optional<std::vector<PathCheck>> DecodePathChecks(std::string_view bytes);

// Walks each path from "/" a folder at a time, never following a symbolic
// link, and compares what it reaches with the check; the first difference as
// a sentence, or nothing when all agree. A path one name below a folder
// just checked is opened from that folder's descriptor; a descriptor is
// held for each folder on the way down to the last path checked.
std::optional<std::string> FindChangedPath(const std::vector<PathCheck>& checks);
