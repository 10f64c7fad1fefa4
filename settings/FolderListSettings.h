#pragma once
// Where the protected-folder list is kept, and reading and writing it there:
// value "folderList" of section "Dudezadez" in Dudezadez.ini in the Windows
// directory.

#include <string>

#include "StringLists.h"

// Raises Exception (with the reason, in Chinese) when the Windows directory
// cannot be had.
std::string SettingsFilePath();

// A missing file, section or key is the empty list.
TStringList ReadFolderList();

// Raises EIniFileException "Unable to write to <path>" when the write fails.
void WriteFolderList(const TStrings& entries);

// What tells the settings file's versions apart cheaply (file, size, times),
// for noticing that it changed: equal stamps, the same content. Empty when
// there is no file.
std::string SettingsFileStamp();
