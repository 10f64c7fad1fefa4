#include "FolderListUpdate.h"

#include "FolderListMerge.h"
#include "FolderListSettings.h"
#include "IniFiles.h"
#include "UniqueFd.h"
#include "WriterTurn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether the file can be read as a settings file; the reason when not.
// A file that does not exist is fine: it holds the empty list.
std::optional<std::string> ReadProblem(const std::string& path)
{
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid())
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
    std::optional<std::string> problem;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        if (std::memchr(buffer, '\0', static_cast<std::size_t>(n))) {
            problem = "it is not a text file (it holds NUL bytes)";
            break;
        }
    }
    return problem;
}

[[noreturn]] void RaiseReadError(const std::string& path, const std::string& reason)
{
    throw ESettingsReadError("cannot read " + path + ": " + reason);
}

} // namespace

TStringList ReadStoredFolderList()
{
    const std::string path = SettingsFilePath();
    if (const auto problem = ReadProblem(path))
        RaiseReadError(path, *problem);
    return ReadFolderList();
}

TStringList UpdateFolderList(const std::function<bool(TStringList& list)>& change)
{
    const std::string path = SettingsFilePath();
    win32::WriterTurn turn;
    if (!turn.Take(path))
        RaiseReadError(path, errno == EWOULDBLOCK ? "another program keeps it locked" : std::strerror(errno));
    TStringList list = ReadStoredFolderList();
    if (change(list))
        WriteFolderList(list);
    return list;
}

TStringList SaveFolderList(const TStrings& base, const TStrings& mine)
{
    const std::string path = SettingsFilePath();
    win32::WriterTurn turn;
    if (!turn.Take(path))
        throw EIniFileException(Format("Unable to write to %s", path));
    TStringList theirs = ReadFolderList();
    if (!SameFolderList(theirs, base)) {
        TStringList merged = MergeFolderLists(base, mine, std::move(theirs));
        WriteFolderList(merged);
        return merged;
    }
    WriteFolderList(mine);
    // Copied into the memory the stored list was read into, which is at
    // hand: a copy of a long list into new memory costs a page fault a page.
    if (const PackedStrings* entries = mine.Packed()) {
        PackedStrings written = theirs.TakeStrings();
        written = *entries;
        return TStringList(std::move(written));
    }
    TStringList written;
    written.BeginUpdate();
    for (int i = 0, n = mine.Count(); i < n; ++i)
        written.Add(mine.Get(i));
    written.EndUpdate();
    return written;
}
