#include "FileReplace.h"
#include "ProfileParser.h"
#include "ProfileValueRead.h"
#include "Win32Internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace win32::profile;

// The value of each key asked for: that of the first key of its name in the
// first section of that name. Lines before the first header are the section
// "". The search ends once every key is found or the section has ended.
class ValueLookup : public LineSink {
public:
    // Where the value of the key asked for at that index goes, its bytes
    // being after valueAt in the file; asked for once, when a key of its
    // name is met in the section.
    using RoomFor = std::function<ValueRoom(std::size_t index, std::uint64_t valueAt)>;

    ValueLookup(std::string_view section, std::span<const std::string_view> keys, RoomFor roomFor)
        : section_(section),
          wanted_(keys.begin(), keys.end()),
          roomFor_(std::move(roomFor)),
          missing_(keys.size()),
          inSection_(section.empty())
    {
    }

    void OnTextStart(Encoding encoding, std::uint64_t) override
    {
        // Names in a UTF-16 file are valid UTF-8 as the parser gives them.
        if (encoding != Encoding::Bytes) {
            sectionText_ = ValidUtf8(section_);
            section_ = sectionText_;
            for (Wanted& wanted : wanted_) {
                wanted.text = ValidUtf8(wanted.name);
                wanted.name = wanted.text;
            }
        }
    }

    ValueRoom RoomForValue(const KeyStart& key) override
    {
        // A key after a header on its line is in the header's section. (Once
        // in the section looked for, any header ends the search.)
        const bool inSection
            = key.section ? !inSection_ && !key.sectionTooLong && SameName(*key.section, section_) : inSection_;
        candidates_.clear();
        if (!inSection || key.nameTooLong)
            return {};
        for (std::size_t i = 0; i < wanted_.size(); ++i)
            if (!wanted_[i].found && SameName(key.name, wanted_[i].name))
                candidates_.push_back(i);
        if (candidates_.empty())
            return {};
        // A key asked for twice is found on the same line: its value goes
        // into the room of the first.
        Wanted& first = wanted_[candidates_.front()];
        if (!first.hasRoom) {
            first.room = roomFor_(candidates_.front(), key.valueAt);
            first.hasRoom = true;
        }
        provisional_ = key.provisional;
        if (!provisional_)
            return first.room;
        // The key may still be unmade by a ']': its bytes must not reach the
        // caller's buffer before it is reported.
        scratch_.assign(static_cast<std::size_t>(first.room.size), '\0');
        return {scratch_.data(), first.room.size};
    }

    bool OnLine(const Line& line) override
    {
        if (line.kind == LineKind::Section) {
            if (inSection_)
                return false; // later sections of the same name do not count
            inSection_ = !line.nameTooLong && SameName(line.name, section_);
            return true;
        }
        // Every key line was asked for its room just before it is reported.
        if (!candidates_.empty() && line.kind == LineKind::Key) {
            const std::size_t first = candidates_.front();
            if (provisional_)
                std::memcpy(wanted_[first].room.data, scratch_.data(), static_cast<std::size_t>(line.captured));
            wanted_[first].value = line;
            for (const std::size_t i : candidates_) {
                wanted_[i].found = true;
                wanted_[i].foundWith = first;
            }
            missing_ -= candidates_.size();
            candidates_.clear();
            return missing_ != 0;
        }
        return true;
    }

    bool Found(std::size_t index) const { return wanted_[index].found; }
    // The key asked for first of those found on the same line as this one
    // (itself, unless it was asked for twice), whose room holds the value.
    std::size_t FoundWith(std::size_t index) const { return wanted_[index].foundWith; }
    // The line of a found key that is its own FoundWith.
    const Line& Value(std::size_t index) const { return wanted_[index].value; }

private:
    struct Wanted {
        explicit Wanted(std::string_view key) : name(key) {}
        std::string_view name;
        std::string text;
        ValueRoom room;
        bool hasRoom = false;
        bool found = false;
        std::size_t foundWith = 0;
        Line value;
    };

    std::string_view section_;
    std::string sectionText_;
    std::vector<Wanted> wanted_;
    RoomFor roomFor_;
    std::size_t missing_;
    std::vector<std::size_t> candidates_; // the keys the current key line is for
    std::string scratch_;
    bool inSection_;
    bool provisional_ = false;
};

// Section names (every header, in file order), or the key names of the first
// section of a name (every key line, empty names too, except those whose name
// starts with ';'). A key "" right after another key "" of the section, with
// only blank lines between, is left out: Win32 keeps no such repeat. Stops
// once the list cannot fit anyway.
class NameList : public LineSink {
public:
    NameList(const char* sectionOrNull, std::uint64_t room)
        : section_(sectionOrNull ? sectionOrNull : ""),
          listKeys_(sectionOrNull != nullptr),
          room_(room),
          inSection_(listKeys_ && section_.empty()),
          sectionFound_(inSection_)
    {
    }

    void OnTextStart(Encoding encoding, std::uint64_t) override
    {
        if (encoding != Encoding::Bytes) {
            sectionText_ = ValidUtf8(section_);
            section_ = sectionText_;
        }
    }

    bool OnLine(const Line& line) override
    {
        if (!listKeys_) {
            // An empty section name would end the list early.
            return line.kind != LineKind::Section || line.name.empty() || Add(line);
        }
        if (line.kind == LineKind::Section) {
            if (inSection_)
                return false;
            inSection_ = !line.nameTooLong && SameName(line.name, section_);
            sectionFound_ = sectionFound_ || inSection_;
            afterEmptyName_ = false;
            return true;
        }
        if (line.kind == LineKind::Other) {
            afterEmptyName_ = afterEmptyName_ && !line.holdsText;
            return true;
        }
        const bool repeat = afterEmptyName_ && line.name.empty();
        afterEmptyName_ = line.name.empty();
        if (inSection_ && !repeat && line.name.rfind(';', 0) != 0)
            return Add(line);
        return true;
    }

    const std::string& List() const { return list_; }
    // Whether the file has the section whose keys were asked for. The
    // section "" always is there: the lines before the first header, if none.
    bool SectionFound() const { return sectionFound_; }

private:
    bool Add(const Line& line)
    {
        if (line.nameTooLong)
            return true;
        list_ += line.name;
        list_ += '\0';
        return list_.size() + 1 <= room_;
    }

    std::string_view section_; // as given: a list's section name is not trimmed
    std::string sectionText_;
    bool listKeys_;
    std::uint64_t room_;
    bool inSection_;
    bool sectionFound_;
    bool afterEmptyName_ = false; // the section's last entry is a key ""
    std::string list_;
};

// Names, each ended by a NUL, and one more NUL; an empty list is one NUL. A
// list that does not fit is cut to nSize - 2 bytes and ended by two NULs.
DWORD CopyList(const std::string& list, LPSTR out, DWORD nSize)
{
    if (list.empty()) {
        out[0] = '\0';
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    if (list.size() + 1 <= nSize) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(list.size());
    }
    if (nSize < 2) {
        out[0] = '\0';
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    std::memcpy(out, list.data(), nSize - 2);
    out[nSize - 2] = '\0';
    out[nSize - 1] = '\0';
    SetLastError(ERROR_MORE_DATA);
    return nSize - 2;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// How a value with enclosing quotes is copied: without the opening quote,
// what fits of the rest (closing quote included) in nSize - 1 bytes, less its
// last byte when nSize is at least the length of that rest. Win32 copies
// them so, which cuts one real byte off a quoted value that just fills the
// buffer; callers that compare results with Win32's rely on it.
DWORD QuotedLength(std::uint64_t rest, DWORD nSize)
{
    const std::uint64_t copied = std::min<std::uint64_t>(rest, nSize - 1);
    return static_cast<DWORD>(nSize >= rest && copied > 0 ? copied - 1 : copied);
}

bool Quoted(std::string_view text) { return text.size() > 1 && IsQuote(text.front()) && text.back() == text.front(); }

// The default as a stored value is given back: for a value, trailing spaces
// removed (but not the last byte of a default of spaces only); for a key list,
// which Win32 copies without that step, as given. Then enclosing quotes.
// Allocates nothing, so that it can still answer when memory ran out.
DWORD CopyDefault(LPCSTR lpDefault, LPSTR out, DWORD nSize, DWORD error, bool keyList = false)
{
    std::string_view text = lpDefault ? lpDefault : "";
    while (!keyList && text.size() > 1 && text.back() == ' ')
        text.remove_suffix(1);
    DWORD n;
    std::uint64_t whole = text.size();
    if (Quoted(text)) {
        n = QuotedLength(text.size() - 1, nSize);
        whole -= 2;
        text.remove_prefix(1);
    } else {
        n = static_cast<DWORD>(std::min<std::uint64_t>(text.size(), nSize - 1));
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    SetLastError(n < whole ? ERROR_MORE_DATA : error);
    return n;
}

// A value in a pair of quotes is given back without them.
bool EnclosedInQuotes(const Line& value)
{
    return value.valueLength > 1 && IsQuote(value.valueFirst) && value.valueLast == value.valueFirst;
}

// The parser keeps a value's leading quote out of the room; a quote without
// its pair is part of the value and goes back in front of the n - 1 bytes
// that follow it there.
void PutBackLeadingQuote(const Line& value, char* out, std::uint64_t n)
{
    if (IsQuote(value.valueFirst) && n > 0) {
        std::memmove(out + 1, out, static_cast<std::size_t>(n - 1));
        out[0] = value.valueFirst;
    }
}

// The value found, whose bytes the parser put into the caller's buffer
// (after a leading quote).
DWORD FinishValue(const Line& value, LPSTR out, DWORD nSize)
{
    const std::uint64_t length = value.valueLength;
    std::uint64_t whole = length;
    DWORD n;
    if (EnclosedInQuotes(value)) {
        n = QuotedLength(length - 1, nSize);
        whole -= 2;
    } else {
        n = static_cast<DWORD>(std::min<std::uint64_t>(length, nSize - 1));
        PutBackLeadingQuote(value, out, n);
    }
    out[n] = '\0';
    SetLastError(n < whole ? ERROR_MORE_DATA : ERROR_SUCCESS);
    return n;
}

// Opens the file to be read once a rewrite in place has finished. -1 with
// errno set when it cannot be read; what is not a regular file (a folder, a
// pipe, a device) counts as unreadable.
int OpenToRead(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return -1;
    }
    // Waits for a rewrite in place to finish (see FileUpdate). A lock that
    // stays taken, by whatever program, only delays the read: it is made
    // all the same.
    win32::LockBefore(fd, false, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    return fd;
}

constexpr std::size_t kReadPiece = 64 * 1024;

// Feeds the file to the parser. False with errno set when it cannot be read.
bool ParseFile(const std::string& path, Parser& parser)
{
    const int fd = OpenToRead(path);
    if (fd < 0)
        return false;
    std::vector<char> buffer(kReadPiece);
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

// Whether the file, given its first bytes, is written in UTF-16.
bool Utf16Head(const char* head, std::size_t headSize)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(head[k]); };
    return headSize >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF));
}

// The longest a value held in that many bytes of the file can be: no longer,
// but for a UTF-16 file, whose two bytes of a character may be three in
// UTF-8.
std::uint64_t LongestValue(std::uint64_t bytes, bool utf16) { return utf16 ? bytes + bytes / 2 : bytes; }

std::string PlainMemory(std::size_t size) { return std::string(size, '\0'); }

// One pass over the file from its start, with room for each value of at
// least `least` bytes, or more if what follows the value's key in the file of
// fileSize bytes may hold a longer one. False when a value found did not
// fit, with `needed` set to its length: the file grew while it was read.
bool ReadValuePass(int fd, std::string_view section, std::span<const std::string_view> keys, std::uint64_t fileSize,
                   std::uint64_t least, win32::ValueMemory memory, win32::ProfileValues& result, std::uint64_t& needed)
{
    result.values.assign(keys.size(), {});
    std::vector<char> piece(kReadPiece);
    std::vector<std::string> rooms(keys.size());
    std::optional<ValueLookup> lookup;
    std::optional<Parser> parser;
    bool looking = true;
    for (;;) {
        const ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            return true;
        }
        if (n == 0) {
            if (parser && looking)
                parser->Finish();
            break;
        }
        const std::size_t size = static_cast<std::size_t>(n);
        result.holdsNul = result.holdsNul || std::memchr(piece.data(), '\0', size) != nullptr;
        if (!parser) {
            // Each room is made when its key is met, as large as what is left
            // of the file may need, once the first bytes show how the file is
            // written: a short value after a long one costs little.
            const bool utf16 = Utf16Head(piece.data(), size);
            lookup.emplace(section, keys, [&, utf16](std::size_t index, std::uint64_t valueAt) {
                const std::uint64_t rest = fileSize - std::min(valueAt, fileSize);
                const std::uint64_t longest = std::max(least, LongestValue(rest, utf16));
                rooms[index]
                    = memory(static_cast<std::size_t>(std::min<std::uint64_t>(longest, rooms[index].max_size())));
                return ValueRoom{rooms[index].data(), rooms[index].size()};
            });
            parser.emplace(*lookup);
        }
        if (looking)
            looking = parser->Feed(piece.data(), size);
        // The rest is read only to know whether it holds a NUL.
        if (!looking && result.holdsNul)
            break;
    }
    if (!lookup)
        return true;
    bool fits = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (lookup->Found(i) && lookup->FoundWith(i) == i && lookup->Value(i).valueLength > rooms[i].size()) {
            needed = std::max(needed, lookup->Value(i).valueLength);
            fits = false;
        }
    }
    if (!fits)
        return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!lookup->Found(i))
            continue;
        win32::ProfileValues::Value& out = result.values[i];
        out.found = true;
        const std::size_t first = lookup->FoundWith(i);
        if (first != i) {
            // The same key asked for again: the value in memory of its own.
            const std::string& value = result.values[first].value;
            out.value = memory(value.size());
            std::memcpy(out.value.data(), value.data(), value.size());
            out.value.resize(value.size());
            continue;
        }
        const Line& value = lookup->Value(i);
        std::string& room = rooms[i];
        std::uint64_t length = value.valueLength;
        if (EnclosedInQuotes(value))
            length -= 2;
        else
            PutBackLeadingQuote(value, room.data(), length);
        room.resize(static_cast<std::size_t>(length));
        out.value = std::move(room);
    }
    return true;
}

} // namespace

extern "C" DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                          DWORD nSize, LPCSTR lpFileName)
{
    if (lpReturnedString == nullptr || nSize == 0) {
        win32::FailWith(EINVAL, ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool keyList = lpAppName != nullptr && lpKeyName == nullptr;
    try {
        std::string path;
        if (!win32::ProfilePath(lpFileName, path))
            return CopyDefault(lpDefault, lpReturnedString, nSize, GetLastError(), keyList);

        if (lpAppName == nullptr || lpKeyName == nullptr) {
            // The keys of a section that is not there (in a file that may not
            // be there either) are the default, as a missing value is.
            NameList names(lpAppName, nSize);
            Parser parser(names);
            if (!ParseFile(path, parser)) {
                const int err = errno;
                const DWORD n = keyList ? CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_SUCCESS, true)
                                        : CopyList(std::string(), lpReturnedString, nSize);
                win32::FailWith(err);
                return n;
            }
            if (keyList && !names.SectionFound())
                return CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_FILE_NOT_FOUND, true);
            // Keys with no room for any of them: Win32 gives the default then.
            if (keyList && !names.List().empty() && nSize <= 2)
                return CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_MORE_DATA, true);
            return CopyList(names.List(), lpReturnedString, nSize);
        }

        // The value goes straight into the caller's buffer as it is read;
        // the last byte is the terminator's.
        const std::string_view keys[] = {TrimBlanks(lpKeyName)};
        ValueLookup lookup(TrimBlanks(lpAppName), keys, [&](std::size_t, std::uint64_t) {
            return ValueRoom{lpReturnedString, nSize - 1u};
        });
        Parser parser(lookup);
        if (!ParseFile(path, parser)) {
            const int err = errno;
            const DWORD n = CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_SUCCESS);
            win32::FailWith(err);
            return n;
        }
        if (!lookup.Found(0))
            return CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_FILE_NOT_FOUND);
        return FinishValue(lookup.Value(0), lpReturnedString, nSize);
    } catch (const std::exception&) { // only allocation can throw here
        const DWORD n = CopyDefault(lpDefault, lpReturnedString, nSize, ERROR_SUCCESS, keyList);
        win32::FailWith(ENOMEM);
        return n;
    }
}

namespace win32 {

ProfileValue ReadProfileValue(const std::string& fileName, std::string_view section, std::string_view key,
                              ValueMemory memory)
{
    const std::string_view keys[] = {key};
    ProfileValues read = ReadProfileValues(fileName, section, keys, memory);
    ProfileValue result;
    result.error = read.error;
    result.holdsNul = read.holdsNul;
    result.found = read.values[0].found;
    result.value = std::move(read.values[0].value);
    return result;
}

ProfileValues ReadProfileValues(const std::string& fileName, std::string_view section,
                                std::span<const std::string_view> keys, ValueMemory memory)
{
    ProfileValues result;
    result.values.resize(keys.size());
    std::string path;
    if (fileName.find('\0') != std::string::npos) {
        result.error = EINVAL; // the name would be cut short: another file's
        return result;
    }
    if (!ProfilePath(fileName.c_str(), path)) {
        result.error = errno;
        return result;
    }
    const int fd = OpenToRead(path);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};

    std::vector<std::string_view> trimmed;
    trimmed.reserve(keys.size());
    for (const std::string_view key : keys)
        trimmed.push_back(TrimBlanks(key));
    std::uint64_t needed = 0;
    for (;;) {
        // The size once the rewrite in place the open waited for is done.
        struct stat st;
        if (fstat(fd, &st) != 0) {
            result.error = errno;
            return result;
        }
        if (ReadValuePass(fd, TrimBlanks(section), trimmed, static_cast<std::uint64_t>(st.st_size), needed,
                          memory ? memory : PlainMemory, result, needed))
            return result;
        // A writer that does not wait its turn made a value longer while it
        // was read: read it again with room for it.
        result = ProfileValues{};
        result.values.resize(keys.size());
        if (lseek(fd, 0, SEEK_SET) != 0) {
            result.error = errno;
            return result;
        }
    }
}

} // namespace win32
