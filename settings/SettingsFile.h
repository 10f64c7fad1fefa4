#pragma once
// Where the programs keep their settings, and the lists kept there: the
// protected-folder list is value "folderList" of section "Dudezadez" in
// Dudezadez.ini in the Windows directory. The system settings file
// (SystemPaths.h), which dudezadezd keeps in force, holds its lists in the
// same section with the same format, lock and entry rules.

#include <string>

#include "ListStore.h"
#include "SystemPaths.h"

// Raises Exception (with the reason, in Chinese) when the Windows directory
// cannot be had.
std::string SettingsFilePath();

// The user's protected-folder list, in SettingsFilePath(). Raises as
// SettingsFilePath does.
TListStore FolderListStore();

// The system file's protected folders, and the programs the guard lets
// change them; path is the system settings file.
TListStore SystemFolderListStore(const std::string& path = SystemSettingsPath());
TListStore AllowedProgramsStore(const std::string& path = SystemSettingsPath());

// The key beside them that holds the guard's mode ("enforce" or "audit").
inline constexpr char kGuardModeKey[] = "guardMode";
inline constexpr char kSettingsSection[] = "Dudezadez";

// What the guard keeps in force, from one read of the system settings file:
// the lists and the mode of one version of the file, whichever writer
// replaces it meanwhile.
struct SystemListsAndMode {
    TStringList folders;   // as SystemFolderListStore(path).ReadOrRaise() gives them
    TStringList programs;  // as AllowedProgramsStore(path).ReadOrRaise() gives them
    std::string guardMode; // "enforce" when the file or the key is not there
};

// Raises ESettingsReadError as ReadOrRaise does.
SystemListsAndMode ReadSystemListsAndMode(const std::string& path = SystemSettingsPath());
