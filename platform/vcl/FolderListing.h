#pragma once
// Reading and naming folders for the folder browser. Paths are byte strings exactly
// as the file system gives them; names that are not valid text in the locale's
// encoding are kept byte for byte and are only ever decoded for display or sorting.

#include <string>
#include <vector>

#include "SysUtils.h" // ExpandFileName: folders are compared in that form

// Names of the visible subfolders of folder (symbolic links to folders included;
// ".", ".." and names starting with '.' left out), in the order a person expects:
// the locale's collation, ignoring case, runs of digits compared by value
// ("folder2" before "folder10"); names that collate equal are ordered by their
// bytes, so the order is total. Empty when folder cannot be read. Never throws.
std::vector<std::string> ListSubfolders(const std::string& folder);

// The ordering of ListSubfolders, applied in place to any list of names.
// collationLocale names the locale whose collation to follow ("zh_CN", "de-DE");
// empty means the user's.
void SortFolderNames(std::vector<std::string>& names, const std::string& collationLocale = {});

// folder + '/' + name without doubling the separator: ("/", "usr") -> "/usr".
std::string JoinPath(const std::string& folder, const std::string& name);

// The folders from driveRoot down to folder, both ends included:
// ("/", "/usr/share") -> {"/", "/usr", "/usr/share"}. Both are normalised first; when
// folder does not lie on the drive the chain starts at "/".
std::vector<std::string> FolderChain(const std::string& driveRoot, const std::string& folder);

// The name decoded in the locale's encoding for showing it, returned as UTF-8;
// every byte that is not part of a valid character becomes U+FFFD.
std::string DisplayName(const std::string& bytes);
