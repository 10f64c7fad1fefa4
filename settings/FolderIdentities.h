#pragma once
// Which folder each listed entry stood for: its device and inode, and its
// real path for messages, remembered when the entry is added and when a
// protected run first protects it. An entry is a path, so whoever may
// rename a parent folder or re-point a symbolic link can make the same
// entry lead to another folder; comparing with what was remembered shows
// it.
//
// Kept in $XDG_STATE_HOME/dudezadez/identities (else
// ~/.local/state/dudezadez/identities): for each entry, "DEVICE INODE
// ENTRY", a NUL, the real path and a NUL.

#include "StringLists.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string realPath;
};

using FolderIdentities = std::map<std::string, FolderIdentity>;

std::string FolderIdentitiesPath();

// Makes the folder that holds the file at path, and those above it, where
// missing; false with error set to the reason when one cannot be made.
bool MakeFolderIdentitiesFolder(const std::string& path, std::string& error);

// The folder entry leads to now (symbolic links followed), or nothing when
// there is none.
std::optional<FolderIdentity> CurrentIdentity(const std::string& entry);

// The remembered identities; none when the file is missing or unreadable,
// and records that are not well formed are left out.
FolderIdentities ReadFolderIdentities(const std::string& path);

// The same, but false with error set to the reason when the file is there
// and cannot be read (a missing file is an empty record).
bool ReadFolderIdentities(const std::string& path, FolderIdentities& identities, std::string& error);

// Remembers the identity of each listed entry that has none and whose folder
// exists, and forgets entries no longer listed; the others keep what was
// remembered. The file is replaced whole (a new file of a name of its own
// renamed over it). False with error set to the reason when it cannot be
// read or written (a record that cannot be read is never replaced: the
// identities in it would be lost); nothing is written when nothing
// changes.
bool RememberFolderIdentities(const std::string& path, const std::vector<std::string>& listed, std::string& error);

// Remembers the identities of the entries in remember that have none and
// whose folder exists, and forgets those in forget; every other record
// stays. For a command that changes a few entries of what may be a long
// list: only those entries are looked at. Errors as above.
bool ChangeFolderIdentities(const std::string& path, const std::vector<std::string>& remember,
                            const std::vector<std::string>& forget, std::string& error);

// The same for a saved list, in the usual file; for the window's Save, which
// has nowhere to show a failure (the list itself is saved all the same).
void RememberFolderIdentities(const TStrings& listed);
