#pragma once
// The listed folders' identities, kept from one pass to the next. A change
// to the list looks up only the entries it adds; a sweep looks again at the
// kept ones, one stat each, so that a folder removed or made again is
// followed without resolving the whole list every few seconds.
//
// Each folder in force is held open (O_PATH) and stays in force while it
// exists, wherever its path leads later: a folder above it renamed, a mount
// over a folder above it, its file system unmounted lazily, a listed link
// pointed elsewhere. Only once it is deleted is its path looked up anew. An
// inode number alone would not do: a deleted folder's number is handed out
// again, while an open folder's is not.

#include "FileIdentity.h"
#include "MountsBelow.h"
#include "PackedStrings.h"
#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ListedFolders {
public:
    // Makes the entries those of folders. Entries kept from the last call are
    // not looked up again unless everything is (when the mount table
    // changed, since the mounts below a folder come from its resolved path).
    void Update(const PackedStrings& folders, const std::vector<MountEntry>& mounts, bool everything);
    void Update(const std::vector<std::string>& folders, const std::vector<MountEntry>& mounts, bool everything);

    // Looks again at up to limit entries, from where the last sweep stopped:
    // one stat for a folder that was found, a new lookup for one that was
    // not or now names another inode. True when any entry changed.
    bool Sweep(const std::vector<MountEntry>& mounts, std::size_t limit);

    // Adds each identity with the path events show (the first entry's when
    // two name the same; SortAndKeepFirst to finish), and the entries left
    // out with their reasons, in the list's order. The views point into this
    // object and hold until the next Update or a Sweep that returns true.
    void Collect(IdentityPaths& inodes, std::vector<std::string>& problems) const;

    // For each listed path that no longer leads to the folder in force for
    // it: what it leads to now and where that folder is, in the list's order.
    std::vector<std::string> Moved() const;

    std::size_t Size() const { return entries_.size(); }

private:
    // What few entries have, kept apart so that the usual entry is small.
    struct Details {
        // The roots of file systems mounted below the folder.
        std::vector<std::pair<FileIdentity, std::string>> below;
        // Why the entry, or a mount below it, is left out.
        std::string problem;
        // Set when the path no longer leads to the folder in force: what it
        // leads to and where the folder is now.
        std::string moved;
        // Where the folder is now, for events; empty when out of reach.
        std::string now;
        bool operator==(const Details&) const = default;
    };
    // The path lies in paths_, so that a long list costs one allocation
    // rather than one or two an entry.
    struct Entry {
        FileIdentity identity;
        std::uint32_t pathAt = 0;
        std::uint32_t pathLength = 0;
        bool found = false;
        // The folder in force, held open while found.
        UniqueFd folder;
        std::unique_ptr<Details> details;
        bool SameLookup(const Entry& other) const;
    };

    class Lookup;
    static Entry Resolve(const char* path, Lookup& lookup);
    // Looks at entry again (thorough: as a fresh lookup would, for the
    // mounts below it), keeping the folder in force while it exists. True
    // when what it puts in force or says changed.
    static bool Follow(Entry& entry, const char* path, Lookup& lookup, bool thorough);
    // Puts path at the end of paths, ending in a NUL for the system calls,
    // and tells entry where it is.
    static void AppendPath(std::string& paths, std::string_view path, Entry& entry);
    // Puts path at the end of paths and looks it up there, where it ends in
    // the NUL that the lookup's system calls need.
    static Entry AppendAndResolve(std::string& paths, std::string_view path, Lookup& lookup);
    // True when it could make the change where the entries are; from names
    // each folder's kept entry.
    bool UpdateInPlace(const PackedStrings& folders, const std::vector<std::uint32_t>& from, Lookup& lookup);
    std::string_view PathOf(const Entry& entry) const { return {paths_.data() + entry.pathAt, entry.pathLength}; }

    std::string paths_;
    // In the list's order, each path once.
    std::vector<Entry> entries_;
    std::size_t cursor_ = 0;
};
