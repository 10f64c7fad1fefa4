#pragma once
// Where the programs keep their settings, and the lists kept there: the
// protected-folder list is value "folderList" of section "Dudezadez" in
// Dudezadez.ini in the Windows directory.

#include <string>

#include "ListStore.h"

// Raises Exception (with the reason, in Chinese) when the Windows directory
// cannot be had.
std::string SettingsFilePath();

// The user's protected-folder list, in SettingsFilePath(). Raises as
// SettingsFilePath does.
TListStore FolderListStore();
