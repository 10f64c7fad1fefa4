#pragma once
// The system list that the guard keeps in force: section [Dudezadez] of the
// system settings file (SystemPaths.h), with the same format as the user's
// list.

#include "PackedStrings.h"

#include <string>
#include <vector>

enum class GuardMode {
    Enforce,
    Audit
};

struct SystemSettings {
    // folderList, in the memory it was read into: a long list is not copied
    // entry by entry on every change of the file.
    PackedStrings folders;
    std::vector<std::string> programs; // allowedPrograms
    GuardMode mode = GuardMode::Enforce;
    // Set when guardMode holds something else than "enforce" or "audit";
    // the guard then enforces, the safe choice.
    std::string modeProblem;
};

// A missing file, section or key gives empty lists and enforce mode. Raises
// ESettingsReadError when the file exists and cannot be read or is not text:
// the guard then keeps what it has in force.
SystemSettings ReadSystemSettings(const std::string& path);

// The folders given one by one, as folderList would hold them.
PackedStrings FolderList(const std::vector<std::string>& folders);
