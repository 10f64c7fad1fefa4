#pragma once
// What may be an entry of the stored list, the same for every program that
// edits it. The value separates entries with ";" and lives on one line of
// the settings file, so a path holding ";" or a control character would
// come back as other folders at the next start.

#include <string>

bool IsStorableFolder(const std::string& path);

// The message shown when a folder cannot be stored: in Chinese for the
// window, in English for the command line.
std::string UnstorableFolderMessage(const std::string& path);
std::string UnstorableFolderMessageInEnglish(const std::string& path);

// The whole file system, which is never one protected folder.
bool IsFileSystemRoot(const std::string& path);

// path as an entry: made absolute against folder (an absolute path itself)
// when relative, with "." and ".." taken out lexically ("/.." is "/") and
// without doubled or trailing "/" except for the root. Symbolic links are
// not followed: a link is stored as the path given.
std::string NormalizeFolderPath(const std::string& path, const std::string& folder);
