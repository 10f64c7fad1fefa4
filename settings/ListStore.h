#pragma once
// A list kept in one value of one section of a settings file, entries each
// followed by ';' (ListFormat.h), with every way the programs read and change
// it. An instance names the file, section and key it works on; the lists the
// programs keep are made in SettingsFile.h.
//
// Writers change the value under the writers' turn on the file (the turn
// WritePrivateProfileStringA takes on <file>.lock), so that writers running
// at the same time (the window's Save, the command line, another copy of the
// program) never lose each other's change, whatever list each works on.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "StringLists.h"
#include "SysUtils.h"

// The settings file exists and cannot be read, or is not a text file: the
// message names the file and the reason. Nothing has been written.
class ESettingsReadError : public Exception {
public:
    ESettingsReadError(std::string message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    // errno of the call that failed; 0 when the file was read and holds NUL
    // bytes.
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// The values of several keys of one section of fileName from one read of
// it, nullopt for a key that is not there, with ReadOrRaise's rules: a
// missing file has no values, and ESettingsReadError is raised when the file
// exists and cannot be read or holds NUL bytes. A long value is returned in
// the memory it was read into, with a page to grow.
std::vector<std::optional<std::string>> ReadValuesOrRaise(const std::string& fileName, const std::string& section,
                                                          std::span<const std::string_view> keys);

class TListStore {
public:
    TListStore(std::string fileName, std::string section, std::string key);

    const std::string& FileName() const { return fileName_; }
    const std::string& Section() const { return section_; }
    const std::string& Key() const { return key_; }

    // A missing file, section or key is the empty list, and so is a file
    // that cannot be read: for showing what can be shown.
    TStringList ReadOrEmpty() const;

    // As ReadOrEmpty, but raises ESettingsReadError when the file exists and
    // cannot be read (what is not a regular file cannot) or holds NUL bytes:
    // for acting on the list. The file is read once.
    TStringList ReadOrRaise() const;

    // Stores entries as they are, whatever is stored now. Raises
    // EIniFileException "Unable to write to <file>" when the write fails;
    // the file is then as it was.
    void Overwrite(const TStrings& entries) const;

    // Takes the writers' turn, reads the stored list (as ReadOrRaise) and
    // hands it to change, which edits it in place and says whether it
    // changed anything; writes the changed list before giving the turn back.
    // Returns what is stored afterwards. Raises ESettingsReadError when the
    // turn cannot be had or the file cannot be read, and EIniFileException
    // when the write fails; the file is then as it was.
    TStringList LockedUpdate(const std::function<bool(TStringList& list)>& change) const;

    // The window's Save, under the writers' turn: when the stored list is
    // still base (what the window last loaded or saved), mine is written as
    // it is; otherwise the list changed elsewhere gets the edits from base to
    // mine (MergeLists). Returns what was written. A stored list that cannot
    // be read counts as empty, as in ReadOrEmpty. Raises EIniFileException
    // "Unable to write to <file>" when the turn cannot be had or the write
    // fails; the file is then as it was.
    TStringList LockedSaveMerging(const TStrings& base, const TStrings& mine) const;

    // What tells the file's versions apart cheaply (file, size, times), for
    // noticing that it changed: equal stamps, the same content. Empty when
    // there is no file.
    std::string FileStamp() const;

private:
    std::string fileName_;
    std::string section_;
    std::string key_;
};
