#pragma once
// Which folders the stored list can hold. The value separates entries with
// ";" and lives on one line of the settings file, so a path holding ";" or a
// control character would come back as other folders at the next start.

#include <string>

bool IsStorableFolder(const std::string& path);

// The message shown when a folder cannot be stored.
std::string UnstorableFolderMessage(const std::string& path);
