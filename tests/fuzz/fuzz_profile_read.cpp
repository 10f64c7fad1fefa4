// GetPrivateProfileStringA and the line parser under it, on any file.
//
// Input: section NUL key NUL two bytes (buffer size, piece size) then the
// file. Checks:
//  - the parser sees the same lines whether the file comes whole or in small
//    pieces (files are read in pieces, and a piece may end anywhere);
//  - a value or name list read through the API is what a plain reading of
//    the file by the documented rules gives, copied into the buffer as Win32
//    copies it (the default, as given, for the keys of a missing section);
//  - every answer, value or list, ends with its NUL(s) inside the buffer and
//    nothing is written past them;
//  - several keys read at once (the key, "k", and the key again) each give
//    what the rules give, as the key read alone does, from one read that
//    says whether the file holds a NUL.

#include "FuzzSupport.h"
#include "ProfileParser.h"
#include "ProfileValueRead.h"
#include "windows.h"

#include <algorithm>
#include <optional>

namespace {

using namespace win32::profile;

struct Record {
    LineKind kind;
    std::uint64_t start, contentEnd, end, valueStart, valueEnd, valueLength;
    LineEnd ending;
    bool nameTooLong, afterHeader;
    std::string name, captured;
    char valueFirst, valueLast;

    bool operator==(const Record&) const = default;
};

class Recorder : public LineSink {
public:
    explicit Recorder(std::uint64_t wanted) : wanted_(wanted) {}
    ValueRoom RoomForValue(const KeyStart&) override
    {
        room_.assign(wanted_, '\0');
        return {room_.data(), wanted_};
    }
    bool OnLine(const Line& line) override
    {
        Record r{line.kind,   line.start,       line.contentEnd,  line.end,  0,  0, 0,
                 line.ending, line.nameTooLong, line.afterHeader, line.name, {}, 0, 0};
        if (line.kind == LineKind::Key) {
            r.valueStart = line.valueStart;
            r.valueEnd = line.valueEnd;
            r.valueLength = line.valueLength;
            r.captured = room_.substr(0, line.captured);
            r.valueFirst = line.valueFirst;
            r.valueLast = line.valueLast;
        }
        records.push_back(std::move(r));
        return true;
    }
    std::vector<Record> records;

private:
    std::uint64_t wanted_;
    std::string room_;
};

std::vector<Record> Parse(std::string_view file, std::size_t piece, std::uint64_t wanted)
{
    Recorder recorder(wanted);
    Parser parser(recorder);
    for (std::size_t at = 0; at < file.size(); at += piece)
        parser.Feed(file.data() + at, std::min(piece, file.size() - at));
    parser.Finish();
    return std::move(recorder.records);
}

bool SameName(std::string_view a, std::string_view b)
{
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The text of a line as a C string has it.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string_view TrimLeading(std::string_view text)
{
    while (!text.empty() && fuzz::IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// A file of bytes (not UTF-16) read by the rules in windows.h, line by line:
// each header's name (as it stands), each key's name and value (trimmed) and
// each other line that holds text, in file order, to `take`, until it returns
// false.
enum class Kind {
    Header,
    Key,
    Text
};

struct Entry {
    Kind kind;
    std::string_view name;
    std::string_view value;
};

template <typename Take> void PlainRead(std::string_view file, Take take)
{
    if (file.substr(0, 3) == "\xEF\xBB\xBF")
        file.remove_prefix(3);
    while (!file.empty()) {
        // LF, CR LF and a lone CR end a line.
        const std::size_t stop = file.find_first_of("\r\n");
        std::string_view line = file.substr(0, stop);
        std::size_t next = stop == std::string_view::npos ? file.size() : stop + 1;
        if (next < file.size() && file[stop] == '\r' && file[next] == '\n')
            ++next;
        file.remove_prefix(next);
        line = TrimLeading(line);
        // A header; what follows its last ']' is read as a line of its own.
        if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
            const std::size_t close = line.rfind(']');
            if (!take(Entry{Kind::Header, fuzz::Trim(UpToNul(line.substr(1, close - 1))), {}}))
                return;
            line = TrimLeading(line.substr(close + 1));
        }
        // A text that is empty as a C string is nothing.
        if (line.empty() || line.front() == '\0')
            continue;
        const std::size_t equals = line.find('=');
        const Entry entry = equals == std::string_view::npos
                                ? Entry{Kind::Text, {}, {}}
                                : Entry{Kind::Key, fuzz::Trim(UpToNul(line.substr(0, equals))),
                                        fuzz::Trim(UpToNul(line.substr(equals + 1)))};
        if (!take(entry))
            return;
    }
}

// The value of a key, as the rules give it.
std::optional<std::string> PlainLookup(std::string_view file, std::string_view section, std::string_view key)
{
    section = fuzz::Trim(section);
    key = fuzz::Trim(key);
    bool inSection = section.empty(); // lines before the first header
    std::optional<std::string> value;
    PlainRead(file, [&](const Entry& entry) {
        if (entry.kind == Kind::Header) {
            if (inSection)
                return false;
            inSection = SameName(entry.name, section);
        } else if (entry.kind == Kind::Key && inSection && SameName(entry.name, key)) {
            value = std::string(entry.value);
            return false;
        }
        return true;
    });
    return value;
}

// Whether a key list of the section finds it: a header of that name, matched
// as given, untrimmed; the section "" is always there.
bool PlainHasSection(std::string_view file, std::string_view section)
{
    bool found = section.empty();
    PlainRead(file, [&](const Entry& entry) {
        found = found || (entry.kind == Kind::Header && SameName(entry.name, section));
        return !found;
    });
    return found;
}

// A name list as the rules give it: every header's name but empty ones
// (section NULL), or every key name of the first section of that name but
// those that start with ';' and a key "" whose section's entry before it is
// a key "" too, each followed by a NUL.
std::string PlainNames(std::string_view file, const char* section)
{
    std::string names;
    bool inSection = section != nullptr && section[0] == '\0';
    bool afterEmptyName = false;
    PlainRead(file, [&](const Entry& entry) {
        if (section == nullptr) {
            if (entry.kind == Kind::Header && !entry.name.empty())
                (names += entry.name) += '\0';
        } else if (entry.kind == Kind::Header) {
            if (inSection)
                return false;
            inSection = SameName(entry.name, section);
            afterEmptyName = false;
        } else if (entry.kind == Kind::Text) {
            afterEmptyName = false;
        } else {
            const bool repeat = afterEmptyName && entry.name.empty();
            afterEmptyName = entry.name.empty();
            if (inSection && !repeat && !entry.name.starts_with(';'))
                (names += entry.name) += '\0';
        }
        return true;
    });
    return names;
}

// What Win32 copies of a value (or default) into a buffer of size bytes.
std::string CopiedAsWin32(std::string_view value, DWORD size)
{
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const std::string_view rest = value.substr(1);
        const std::size_t copied = std::min<std::size_t>(rest.size(), size - 1);
        return std::string(rest.substr(0, size >= rest.size() && copied > 0 ? copied - 1 : copied));
    }
    return std::string(value.substr(0, size - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> fields = fuzz::Fields(data, size, 3);
    const std::string& section = fields[0];
    const std::string& key = fields[1];
    std::string_view rest = fields[2];
    const DWORD bufferSize = rest.empty() ? 1 : DWORD(1 + std::uint8_t(rest[0]) % 64);
    const std::size_t piece = rest.size() < 2 ? 1 : 1 + std::uint8_t(rest[1]) % 17;
    rest.remove_prefix(std::min<std::size_t>(rest.size(), 2));
    const std::string file(rest);

    const std::uint64_t wanted = bufferSize % 9;
    FUZZ_CHECK(Parse(file, file.size() + 1, wanted) == Parse(file, piece, wanted));

    const std::string path = fuzz::WorkFolder() + "/read.ini";
    fuzz::WriteFile(path, file);
    constexpr std::size_t kCanary = 16;
    std::string buffer(bufferSize + kCanary, '#');
    // Nothing is written after the first `from` bytes.
    const auto untouched = [&](std::size_t from) { return buffer.find_first_not_of('#', from) == std::string::npos; };

    const DWORD n
        = GetPrivateProfileStringA(section.c_str(), key.c_str(), "default ", buffer.data(), bufferSize, path.c_str());
    FUZZ_CHECK(n < bufferSize && buffer[n] == '\0' && untouched(n + 1));
    const bool utf16 = file.rfind("\xFF\xFE", 0) == 0 || file.rfind("\xFE\xFF", 0) == 0;
    if (!utf16) {
        const std::optional<std::string> value = PlainLookup(file, section, key);
        const std::string whole = fuzz::ValueAsRead(value.value_or("default"));
        const std::string expected = CopiedAsWin32(value.value_or("default"), bufferSize);
        FUZZ_CHECK(std::string_view(buffer.data(), n) == expected);
        FUZZ_CHECK(GetLastError()
                   == (expected.size() < whole.size() ? ERROR_MORE_DATA
                       : value                        ? ERROR_SUCCESS
                                                      : ERROR_FILE_NOT_FOUND));
    }

    const std::string_view keys[] = {key, "k", key};
    const win32::ProfileValues several = win32::ReadProfileValues(path, section, keys);
    FUZZ_CHECK(several.error == 0 && several.values.size() == 3);
    FUZZ_CHECK(several.holdsNul == (file.find('\0') != std::string::npos));
    for (std::size_t i = 0; i < 3; ++i) {
        const win32::ProfileValues::Value& got = several.values[i];
        const win32::ProfileValue alone = win32::ReadProfileValue(path, section, keys[i]);
        FUZZ_CHECK(got.found == alone.found && got.value == alone.value && alone.holdsNul == several.holdsNul);
        if (!utf16) {
            const std::optional<std::string> value = PlainLookup(file, section, keys[i]);
            FUZZ_CHECK(got.found == value.has_value());
            FUZZ_CHECK(got.value == (value ? fuzz::ValueAsRead(*value) : std::string()));
        }
    }

    for (const char* listed : {section.c_str(), static_cast<const char*>(nullptr)}) {
        buffer.assign(bufferSize + kCanary, '#');
        const DWORD m = GetPrivateProfileStringA(listed, nullptr, "default ", buffer.data(), bufferSize, path.c_str());
        FUZZ_CHECK(m < bufferSize && buffer[m] == '\0');
        if (utf16) {
            FUZZ_CHECK(untouched(std::min<std::size_t>(m + 2, bufferSize)));
            continue;
        }
        // The keys of a section that is not there, and keys without room,
        // are the default as given.
        const std::string names = PlainNames(file, listed);
        const bool sectionFound = listed == nullptr || PlainHasSection(file, listed);
        if (!sectionFound || (listed != nullptr && !names.empty() && bufferSize <= 2)) {
            const std::string expected = CopiedAsWin32("default ", bufferSize);
            FUZZ_CHECK(std::string_view(buffer.data(), m) == expected && untouched(m + 1));
            FUZZ_CHECK(GetLastError()
                       == (expected.size() < 8 || sectionFound ? ERROR_MORE_DATA : ERROR_FILE_NOT_FOUND));
            continue;
        }
        // Names, each ended by a NUL, and one more NUL (an empty list is one
        // NUL); a list cut to fit ends with two NULs at the buffer's end.
        std::string expected = names + '\0';
        DWORD error = ERROR_SUCCESS;
        if (expected.size() > bufferSize) {
            expected = bufferSize < 2 ? std::string(1, '\0') : names.substr(0, bufferSize - 2) + std::string(2, '\0');
            error = ERROR_MORE_DATA;
        }
        FUZZ_CHECK(m == (expected.size() == 1 ? 0 : expected.size() - 1 - (error == ERROR_MORE_DATA)));
        FUZZ_CHECK(buffer.substr(0, expected.size()) == expected && untouched(expected.size()));
        FUZZ_CHECK(GetLastError() == error);
    }
    return 0;
}
