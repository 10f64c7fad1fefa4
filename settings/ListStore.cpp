#include "ListStore.h"

#include "IniFiles.h"
#include "ListFormat.h"
#include "ListMerge.h"
#include "WriterTurn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ReadProblem {
    std::string reason;
    int errorCode;
};

// Whether the file can be read as a settings file; the reason when not.
// A file that does not exist is fine: it holds the empty list.
std::optional<ReadProblem> FindReadProblem(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        return err == ENOENT ? std::nullopt : std::optional<ReadProblem>({std::strerror(err), err});
    }
    std::optional<ReadProblem> problem;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            problem = ReadProblem{std::strerror(err), err};
            break;
        }
        if (n == 0)
            break;
        if (std::memchr(buffer, '\0', static_cast<std::size_t>(n))) {
            problem = ReadProblem{"it is not a text file (it holds NUL bytes)", 0};
            break;
        }
    }
    close(fd);
    return problem;
}

[[noreturn]] void RaiseReadError(const std::string& path, const std::string& reason, int errorCode)
{
    throw ESettingsReadError("cannot read " + path + ": " + reason, errorCode);
}

} // namespace

TListStore::TListStore(std::string fileName, std::string section, std::string key)
    : fileName_(std::move(fileName)), section_(std::move(section)), key_(std::move(key))
{
}

TStringList TListStore::ReadOrEmpty() const
{
    TIniFile ini(fileName_);
    return SplitListValue(ini.ReadString(section_, key_, ""));
}

TStringList TListStore::ReadOrRaise() const
{
    if (const auto problem = FindReadProblem(fileName_))
        RaiseReadError(fileName_, problem->reason, problem->errorCode);
    return ReadOrEmpty();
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
