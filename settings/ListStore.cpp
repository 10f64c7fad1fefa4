#include "ListStore.h"

#include "IniFiles.h"
#include "LargeBuffers.h"
#include "ListFormat.h"
#include "ListMerge.h"
#include "ProfileValueRead.h"
#include "WriterTurn.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Memory for a list read from the file: a long one's in one piece from the
// kernel, and a page more, so that an entry added to it does not move it.
std::string ListMemory(std::size_t size)
{
    constexpr std::size_t kRoomToGrow = 4096;
    return ZeroedString(size + kRoomToGrow);
}

[[noreturn]] void RaiseReadError(const std::string& path, const std::string& reason, int errorCode)
{
    throw ESettingsReadError("cannot read " + path + ": " + reason, errorCode);
}

} // namespace

TListStore::TListStore(std::string fileName, std::string section, std::string key)
    : fileName_(std::move(fileName)),
      section_(std::move(section)),
      key_(std::move(key))
{
}

TStringList TListStore::ReadOrEmpty() const
{
    TIniFile ini(fileName_);
    return SplitListValue(ini.ReadString(section_, key_, ""));
}

std::vector<std::optional<std::string>> ReadValuesOrRaise(const std::string& fileName, const std::string& section,
                                                          std::span<const std::string_view> keys)
{
    // One read tells whether the file can be acted on and gives the values.
    win32::ProfileValues read = win32::ReadProfileValues(fileName, section, keys, ListMemory);
    if (read.holdsNul)
        RaiseReadError(fileName, "it is not a text file (it holds NUL bytes)", 0);
    // A file that does not exist is fine: it holds no values.
    if (read.error != 0 && read.error != ENOENT)
        RaiseReadError(fileName, std::strerror(read.error), read.error);
    std::vector<std::optional<std::string>> values(read.values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        if (read.values[i].found)
            values[i] = std::move(read.values[i].value);
    return values;
}

TStringList TListStore::ReadOrRaise() const
{
    const std::string_view keys[] = {key_};
    std::vector<std::optional<std::string>> values = ReadValuesOrRaise(fileName_, section_, keys);
    return SplitListValue(std::move(values[0]).value_or(std::string()));
}

void TListStore::Overwrite(const TStrings& entries) const
{
    TIniFile ini(fileName_);
    // A list read from the file keeps its entries in the stored form already:
    // a long one is written from where it is, not copied first.
    if (const std::string* stored = entries.KeptText(';'))
        ini.WriteString(section_, key_, *stored);
    else
        ini.WriteString(section_, key_, JoinListValue(entries));
}

TStringList TListStore::LockedUpdate(const std::function<bool(TStringList& list)>& change) const
{
    win32::WriterTurn turn;
    if (!turn.Take(fileName_)) {
        const int err = errno;
        RaiseReadError(fileName_, err == EWOULDBLOCK ? "another program keeps it locked" : std::strerror(err), err);
    }
    TStringList list = ReadOrRaise();
    if (change(list))
        Overwrite(list);
    return list;
}

TStringList TListStore::LockedSaveMerging(const TStrings& base, const TStrings& mine) const
{
    win32::WriterTurn turn;
    if (!turn.Take(fileName_)) {
        const int err = errno;
        throw EIniFileException(Format("Unable to write to %s", fileName_), err);
    }
    TStringList theirs = ReadOrEmpty();
    if (!SameList(theirs, base)) {
        TStringList merged = MergeLists(base, mine, std::move(theirs));
        Overwrite(merged);
        return merged;
    }
    Overwrite(mine);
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

std::string TListStore::FileStamp() const
{
    struct stat st;
    if (stat(fileName_.c_str(), &st) != 0)
        return {};
    const auto number = [](auto n) { return std::to_string(n) + ":"; };
    return number(st.st_dev) + number(st.st_ino) + number(st.st_size) + number(st.st_mtim.tv_sec)
           + number(st.st_mtim.tv_nsec) + number(st.st_ctim.tv_sec) + number(st.st_ctim.tv_nsec);
}
