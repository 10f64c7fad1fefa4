#include "SettingsFile.h"

#include "ListFormat.h"
#include "SettingsStrings.h"
#include "SysUtils.h"
#include "windows.h"

#include <cerrno>
#include <cstring>

namespace {

std::string Reason(DWORD code)
{
    switch (code) {
    case ERROR_ENVVAR_NOT_FOUND: return SNoFolderFromEnvironment;
    case ERROR_PATH_NOT_FOUND: return SPathPartNotAFolder;
    case ERROR_ACCESS_DENIED: return SNoRightToFolder;
    case ERROR_WRITE_PROTECT: return SReadOnlyDisk;
    case ERROR_DISK_FULL: return SDiskFull;
    case ERROR_FILENAME_EXCED_RANGE: return SPathTooLong;
    case ERROR_CANT_RESOLVE_FILENAME: return SLinkLoop;
    case ERROR_NOT_ENOUGH_MEMORY: return SOutOfMemory;
    default: return SUnknownError;
    }
}

[[noreturn]] void RaiseNoWindowsDirectory()
{
    const DWORD code = GetLastError();
    const int err = errno;
    throw Exception(SNoSettingsFolder + Reason(code) + SErrorCode + std::to_string(code) + SErrorCodeSeparator
                    + std::strerror(err) + SErrorCodeEnd);
}

} // namespace

std::string SettingsFilePath()
{
    // Asked first with the room the program has always given it; a longer
    // directory is then asked for again with the size the call reports.
    UINT size = 50;
    for (;;) {
        std::string buffer(size, '\0');
        const UINT n = GetWindowsDirectoryA(buffer.data(), size);
        if (n == 0)
            RaiseNoWindowsDirectory();
        if (n < size) {
            buffer.resize(n);
            return buffer + "/Dudezadez.ini";
        }
        size = n; // the directory may change between the calls: ask until it fits
    }
}

namespace {

constexpr char kFolderListKey[] = "folderList";
constexpr char kAllowedProgramsKey[] = "allowedPrograms";

} // namespace

TListStore FolderListStore() { return TListStore(SettingsFilePath(), kSettingsSection, kFolderListKey); }

TListStore SystemFolderListStore(const std::string& path) { return TListStore(path, kSettingsSection, kFolderListKey); }

TListStore AllowedProgramsStore(const std::string& path)
{
    return TListStore(path, kSettingsSection, kAllowedProgramsKey);
}

SystemListsAndMode ReadSystemListsAndMode(const std::string& path)
{
    const std::string_view keys[] = {kFolderListKey, kAllowedProgramsKey, kGuardModeKey};
    std::vector<std::optional<std::string>> values = ReadValuesOrRaise(path, kSettingsSection, keys);
    SystemListsAndMode read;
    read.folders = SplitListValue(std::move(values[0]).value_or(std::string()));
    read.programs = SplitListValue(std::move(values[1]).value_or(std::string()));
    // A copy, so that the memory the mode was read into goes now.
    read.guardMode = values[2] ? std::string(*values[2]) : std::string("enforce");
    return read;
}
