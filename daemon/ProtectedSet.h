#pragma once
// From the system list to what the kernel programs look up: the identities
// of the protected folders (with the roots of file systems mounted below
// them, which hooks that see only a dentry cannot reach from above) and of
// the allowed executables.

#include "FileIdentity.h"
#include "MountsBelow.h"
#include "SystemSettings.h"

#include <map>
#include <string>
#include <vector>

struct ProtectedSet {
    // Each identity with the path it was found at, for events.
    std::map<FileIdentity, std::string> inodes;
    std::map<FileIdentity, std::string> programs;
    // Entries left out, each with its reason.
    std::vector<std::string> problems;
};

// extraFiles are protected too but need not exist (the guard's own files).
ProtectedSet BuildProtectedSet(const SystemSettings& settings, const std::vector<MountEntry>& mounts,
                               const std::vector<std::string>& extraFiles);
