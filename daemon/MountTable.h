#pragma once
// The mount table as /proc/self/mountinfo gives it.

#include <string>
#include <vector>

struct MountEntry {
    int id = 0;
    int parentId = 0;
    std::string root;       // the folder of its file system that is mounted
    std::string mountPoint; // where, in this mount namespace
    std::string fsType;
};

// Lines that cannot be read are skipped; octal escapes (\040 for a space)
// are undone.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Raises GuardError with the cause.
std::string ReadMountInfo(const std::string& path = "/proc/self/mountinfo");

// Mount points strictly below folder (both absolute, without trailing "/").
std::vector<std::string> MountPointsBelow(const std::vector<MountEntry>& table, const std::string& folder);
