#include "FolderEntry.h"

#include "SettingsStrings.h"
#include "SysUtils.h"

namespace {

// The name as it can be shown on one line: control characters as '?'.
std::string Printable(const std::string& path)
{
    std::string shown;
    for (unsigned char c : path)
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return shown;
}

} // namespace

bool IsStorableFolder(const std::string& path)
{
    if (path.empty())
        return false;
    for (unsigned char c : path)
        if (c == ';' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string UnstorableFolderMessage(const std::string& path)
{
    // Ends with ")" so that the error box adds no "." after the Chinese text.
    return std::string(SUnstorableFolder) + " (" + Printable(path) + ")";
}

std::string UnstorableFolderMessageInEnglish(const std::string& path)
{
    return "cannot protect this folder: its name holds a semicolon (;) or a control character, "
           "and would be split into other folders when saved ("
           + Printable(path) + ")";
}

bool IsFileSystemRoot(const std::string& path) { return path == "/"; }

std::string NormalizeFolderPath(const std::string& path, const std::string& folder)
{
    return ExpandFileName(path, folder);
}
