#pragma once
// The stored list as every writer changes it: one read-change-write under
// the writers' turn on the settings file (the turn WritePrivateProfileStringA
// takes), so that writers running at the same time (the window's Save, the
// command line, another copy of the program) never lose each other's change.

#include <functional>
#include <optional>

#include "StringLists.h"
#include "SysUtils.h"

// The settings file exists and cannot be read, or is not a text file: the
// message names the file and the reason. Nothing has been written.
class ESettingsReadError : public Exception {
public:
    using Exception::Exception;
};

// The stored list, with ESettingsReadError where ReadFolderList would see an
// empty list because the file cannot be read. A missing file, section or
// key is the empty list.
TStringList ReadStoredFolderList();

// Takes the writers' turn, reads the stored list and hands it to change,
// which edits it in place and says whether it changed anything; writes the
// changed list before giving the turn back. Returns what is stored
// afterwards.
// Raises ESettingsReadError when the turn cannot be had or the file cannot
// be read, and EIniFileException "Unable to write to <path>" when the write
// fails; the file is then as it was.
TStringList UpdateFolderList(const std::function<bool(TStringList& list)>& change);

// The window's Save, under the same turn: when the stored list is still
// base (what the window last loaded or saved), mine is written as it is;
// otherwise the list changed elsewhere gets the window's edits from base to
// mine (MergeFolderLists). Returns what was written. A stored list that
// cannot be read counts as empty, as at start-up. Raises EIniFileException
// "Unable to write to <path>" when the turn cannot be had or the write
// fails; the file is then as it was.
TStringList SaveFolderList(const TStrings& base, const TStrings& mine);
