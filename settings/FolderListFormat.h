#pragma once
// The stored form of the protected-folder list: every entry followed by ';'.

#include <string>
#include <vector>

// Entries up to the first empty one; text after the last ';' is ignored.
// Nothing is trimmed and duplicates stay.
std::vector<std::string> SplitFolderList(const std::string& value);

std::string JoinFolderList(const std::vector<std::string>& entries);
