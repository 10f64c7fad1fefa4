// GetPrivateProfileStringA and the line parser under it, on any file.
//
// Input: section NUL key NUL two bytes (buffer size, piece size) then the
// file. Checks:
//  - the parser sees the same lines whether the file comes whole or in small
//    pieces (files are read in pieces, and a piece may end anywhere);
//  - a value read through the API is what a plain reading of the file by the
//    documented rules gives, copied into the buffer as Win32 copies it;
//  - every answer, value or list, ends with its NUL(s) inside the buffer and
//    nothing is written past them.

#include "FuzzSupport.h"
#include "ProfileParser.h"
#include "windows.h"

#include <algorithm>
#include <optional>

namespace {

using namespace win32::profile;

struct Record {
    LineKind kind;
    std::uint64_t start, contentEnd, end, valueStart, valueEnd, valueLength;
    LineEnd ending;
    bool nameTooLong;
    std::string name, captured;
    char valueFirst, valueLast;

    bool operator==(const Record&) const = default;
};

class Recorder : public LineSink {
public:
    explicit Recorder(std::uint64_t wanted) : wanted_(wanted) {}
    ValueRoom RoomForValue(const std::string&, bool, bool) override
    {
        room_.assign(wanted_, '\0');
        return {room_.data(), wanted_};
    }
    bool OnLine(const Line& line) override
    {
        Record r{line.kind, line.start, line.contentEnd, line.end, 0, 0, 0, line.ending, line.nameTooLong,
                 line.name, {}, 0, 0};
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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return fold(x) == fold(y);
           });
}

// The text of a line as a C string has it.
std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// The value by the rules in windows.h, read line by line; a file of bytes
// (not UTF-16).
std::optional<std::string> PlainLookup(std::string_view file, std::string_view section, std::string_view key)
{
    if (file.substr(0, 3) == "\xEF\xBB\xBF")
        file.remove_prefix(3);
    section = fuzz::Trim(section);
    key = fuzz::Trim(key);
    bool inSection = section.empty(); // lines before the first header
    while (!file.empty()) {
        // LF, CR LF and a lone CR end a line.
        const std::size_t stop = file.find_first_of("\r\n");
        std::string_view line = file.substr(0, stop);
        std::size_t next = stop == std::string_view::npos ? file.size() : stop + 1;
        if (next < file.size() && file[stop] == '\r' && file[next] == '\n')
            ++next;
        file.remove_prefix(next);
        while (!line.empty() && fuzz::IsBlank(line.front()))
            line.remove_prefix(1);
        if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
            if (inSection)
                return std::nullopt;
            const std::string_view name = fuzz::Trim(UpToNul(line.substr(1, line.rfind(']') - 1)));
            inSection = SameName(name, section);
            continue;
        }
        // The first byte of a line is part of the name, even an '='.
        const std::size_t equals = line.find('=', 1);
        if (!inSection || equals == std::string_view::npos || !SameName(fuzz::Trim(UpToNul(line.substr(0, equals))), key))
            continue;
        return std::string(fuzz::Trim(UpToNul(line.substr(equals + 1))));
    }
    return std::nullopt;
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
    const auto untouched = [&](std::size_t from) {
        return buffer.find_first_not_of('#', from) == std::string::npos;
    };

    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "default ", buffer.data(), bufferSize,
                                             path.c_str());
    FUZZ_CHECK(n < bufferSize && buffer[n] == '\0' && untouched(n + 1));
    const bool utf16 = file.rfind("\xFF\xFE", 0) == 0 || file.rfind("\xFE\xFF", 0) == 0;
    if (!utf16) {
        const std::optional<std::string> value = PlainLookup(file, section, key);
        const std::string whole = fuzz::ValueAsRead(value.value_or("default"));
        const std::string expected = CopiedAsWin32(value.value_or("default"), bufferSize);
        FUZZ_CHECK(std::string_view(buffer.data(), n) == expected);
        FUZZ_CHECK(GetLastError() == (expected.size() < whole.size() ? ERROR_MORE_DATA
                                      : value                         ? ERROR_SUCCESS
                                                                      : ERROR_FILE_NOT_FOUND));
    }

    for (const char* listed : {section.c_str(), static_cast<const char*>(nullptr)}) {
        buffer.assign(bufferSize + kCanary, '#');
        const DWORD m = GetPrivateProfileStringA(listed, nullptr, "", buffer.data(), bufferSize, path.c_str());
        // Names, each ended by a NUL, and one more NUL (an empty list is one
        // NUL); a list cut to fit ends with two NULs at the buffer's end.
        FUZZ_CHECK(m < bufferSize && buffer[m] == '\0');
        if (GetLastError() == ERROR_MORE_DATA && bufferSize >= 2) {
            FUZZ_CHECK(m == bufferSize - 2 && buffer[m + 1] == '\0' && untouched(bufferSize));
        } else {
            FUZZ_CHECK(GetLastError() == ERROR_SUCCESS || bufferSize < 2);
            FUZZ_CHECK((m == 0 || buffer[m - 1] == '\0') && untouched(m + 1));
        }
    }
    return 0;
}
