#pragma once
// The protected-folder list read for acting on it, under the name the
// protected run still calls it by; new code uses FolderListStore().

#include "SettingsFile.h"

inline TStringList ReadStoredFolderList()
{
    return FolderListStore().ReadOrRaise();
}
