#pragma once
// What the guard needs of the mount table: the table read whole, with the
// cause when it cannot be, and the mounts below a protected folder. The
// table's lines are parsed by platform/rtl's MountTable.

#include <string>
#include <vector>

#include "MountTable.h"

// Raises GuardError with the cause.
std::string ReadMountInfo(const std::string& path = "/proc/self/mountinfo");

// Mount points strictly below folder (both absolute, without trailing "/").
std::vector<std::string> MountPointsBelow(const std::vector<MountEntry>& table, const std::string& folder);
