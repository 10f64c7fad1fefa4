#include "FileReplace.h"
#include "ProfileParser.h"
#include "Win32Internal.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace win32::profile;

// The value of the first key of that name in the first section of that name.
class ValueLookup : public LineSink {
public:
    ValueLookup(std::string_view section, std::string_view key, ValueRoom room)
        : section_(section), key_(key), room_(room) {}

    ValueRoom RoomForValue(const std::string& name, bool tooLong) override
    {
        if (!inSection_ || found_ || tooLong || !SameName(name, key_))
            return {};
        found_ = true;
        return room_;
    }

    bool OnLine(const Line& line) override
    {
        if (line.kind == LineKind::Section) {
            if (inSection_)
                return false; // later sections of the same name do not count
            inSection_ = !line.nameTooLong && SameName(line.name, section_);
            return true;
        }
        if (found_ && line.kind == LineKind::Key) {
            value_ = line;
            return false;
        }
        return true;
    }

    bool Found() const { return found_; }
    const Line& Value() const { return value_; }

private:
    std::string_view section_;
    std::string_view key_;
    ValueRoom room_;
    bool inSection_ = false;
    bool found_ = false;
    Line value_;
};

// Section names, or the key names of the first section of a name; each name
// once, spelled as it first appears. Stops once the list cannot fit anyway.
class NameList : public LineSink {
public:
    NameList(const char* sectionOrNull, std::uint64_t room)
        : section_(sectionOrNull ? TrimBlanks(sectionOrNull) : std::string_view()),
          listKeys_(sectionOrNull != nullptr), room_(room) {}

    bool OnLine(const Line& line) override
    {
        if (!listKeys_)
            return line.kind != LineKind::Section || Add(line);
        if (line.kind == LineKind::Section) {
            if (inSection_)
                return false;
            inSection_ = !line.nameTooLong && SameName(line.name, section_);
            return true;
        }
        if (inSection_ && line.kind == LineKind::Key)
            return Add(line);
        return true;
    }

    const std::string& List() const { return list_; }

private:
    bool Add(const Line& line)
    {
        if (line.nameTooLong || line.name.empty() || line.name.find('\0') != std::string::npos)
            return true; // cannot be asked for by name, and would break the list
        std::string folded = line.name;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
        if (!seen_.insert(std::move(folded)).second)
            return true;
        list_ += line.name;
        list_ += '\0';
        return list_.size() + 1 <= room_;
    }

    std::string_view section_;
    bool listKeys_;
    std::uint64_t room_;
    bool inSection_ = false;
    std::set<std::string> seen_;
    std::string list_;
};

DWORD CopyText(std::string_view text, LPSTR out, DWORD nSize)
{
    const std::size_t n = std::min<std::size_t>(text.size(), nSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    SetLastError(n < text.size() ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return static_cast<DWORD>(n);
}

DWORD CopyList(const std::string& list, LPSTR out, DWORD nSize)
{
    if (nSize < 2) {
        out[0] = '\0';
        SetLastError(list.empty() ? ERROR_SUCCESS : ERROR_MORE_DATA);
        return 0;
    }
    if (list.size() + 1 <= nSize) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        if (list.empty())
            out[1] = '\0';
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(list.size());
    }
    std::memcpy(out, list.data(), nSize - 2);
    out[nSize - 2] = '\0';
    out[nSize - 1] = '\0';
    SetLastError(ERROR_MORE_DATA);
    return nSize - 2;
}

// The default, without trailing blanks. Allocates nothing, so that it can
// still answer when memory ran out.
DWORD CopyDefault(LPCSTR lpDefault, LPSTR out, DWORD nSize, DWORD error)
{
    std::string_view text = TrimTrailingBlanks(lpDefault ? lpDefault : "");
    const DWORD n = CopyText(text, out, nSize);
    if (GetLastError() == ERROR_SUCCESS)
        SetLastError(error);
    return n;
}

// Feeds the file to the parser. False with errno set when it cannot be read;
// what is not a regular file (a folder, a pipe, a device) counts as unreadable.
bool ParseFile(const std::string& path, Parser& parser)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return false;
    }
    // Waits for a rewrite in place to finish (see FileUpdate). A lock that
    // stays taken, by whatever program, only delays the read: it is made
    // all the same.
    win32::LockBefore(fd, false, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        if (n == 0) {
            parser.Finish();
            break;
        }
        if (!parser.Feed(buffer.data(), static_cast<std::size_t>(n)))
            break;
    }
    close(fd);
    return true;
}

} // namespace

extern "C" DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName)
{
    if (lpReturnedString == nullptr || nSize == 0) {
        win32::FailWith(EINVAL, ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::string path;
        if (!win32::ProfilePath(lpFileName, path))
            return CopyDefault(lpDefault, lpReturnedString, nSize, GetLastError());

        if (lpAppName == nullptr || lpKeyName == nullptr) {
            NameList names(lpAppName, nSize);
            Parser parser(names);
            if (!ParseFile(path, parser)) {
                const int err = errno;
                const DWORD n = CopyList(std::string(), lpReturnedString, nSize);
                win32::FailWith(err);
                return n;
            }
            return CopyList(names.List(), lpReturnedString, nSize);
        }

        // The value is copied straight into the caller's buffer as it is read:
        // nSize bytes hold the quote that may come off and nSize - 1 more.
        ValueLookup lookup(TrimBlanks(lpAppName), TrimBlanks(lpKeyName), ValueRoom{lpReturnedString, nSize});
        Parser parser(lookup);
        if (!ParseFile(path, parser)) {
            const int err = errno;
            const DWORD n = CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_SUCCESS);
            win32::FailWith(err);
            return n;
        }
        if (!lookup.Found())
            return CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_FILE_NOT_FOUND);

        const Line& value = lookup.Value();
        std::uint64_t skip = 0;
        std::uint64_t length = value.valueEnd - value.valueStart;
        if (length >= 2 && (value.valueFirst == '"' || value.valueFirst == '\'')
            && value.valueLast == value.valueFirst) {
            skip = 1;
            length -= 2;
        }
        const std::uint64_t available = value.captured > skip ? value.captured - skip : 0;
        const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>({length, available, std::uint64_t(nSize) - 1}));
        if (skip > 0)
            std::memmove(lpReturnedString, lpReturnedString + skip, n);
        lpReturnedString[n] = '\0';
        SetLastError(n < length ? ERROR_MORE_DATA : ERROR_SUCCESS);
        return n;
    } catch (const std::exception&) { // only allocation can throw here
        const DWORD n = CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_SUCCESS);
        win32::FailWith(ENOMEM);
        return n;
    }
}
