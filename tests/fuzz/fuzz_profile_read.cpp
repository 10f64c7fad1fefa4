// GetPrivateProfileStringA and the line parser under it, on any file.
//
// Input: section NUL key NUL two bytes (buffer size, piece size) then the
// file. Checks:
//  - the parser sees the same lines whether the file comes whole or in small
//    pieces (files are read in pieces, and a piece may end anywhere);
//  - a value read through the API is what a plain reading of the file by the
//    documented rules gives, cut to the buffer;
//  - every answer, value or list, ends with its NUL(s) inside the buffer and
//    nothing is written past it.

#include "FuzzSupport.h"
#include "ProfileParser.h"
#include "windows.h"

#include <algorithm>
#include <optional>

namespace {

using namespace win32::profile;

struct Record {
    LineKind kind;
    std::uint64_t start, contentEnd, end, valueStart, valueEnd;
    bool crlf, nameTooLong;
    std::string name, captured;
    char valueFirst, valueLast;

    bool operator==(const Record&) const = default;
};

class Recorder : public LineSink {
public:
    explicit Recorder(std::uint64_t wanted) : wanted_(wanted) {}
    ValueRoom RoomForValue(const std::string&, bool) override
    {
        room_.assign(wanted_, '\0');
        return {room_.data(), wanted_};
    }
    bool OnLine(const Line& line) override
    {
        Record r{line.kind, line.start, line.contentEnd, line.end, 0, 0, line.crlf, line.nameTooLong,
                 line.name, {}, 0, 0};
        if (line.kind == LineKind::Key) {
            r.valueStart = line.valueStart;
            r.valueEnd = line.valueEnd;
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

// The value by the rules in windows.h, read line by line.
std::optional<std::string> PlainLookup(std::string_view file, std::string_view section, std::string_view key)
{
    if (file.substr(0, 3) == "\xEF\xBB\xBF")
        file.remove_prefix(3);
    section = fuzz::Trim(section);
    key = fuzz::Trim(key);
    bool inSection = false, seenSection = false;
    while (!file.empty()) {
        const std::size_t nl = file.find('\n');
        std::string_view line = file.substr(0, nl);
        file = nl == std::string_view::npos ? std::string_view() : file.substr(nl + 1);
        while (!line.empty() && fuzz::IsBlank(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (inSection)
                return std::nullopt;
            const std::string_view name = fuzz::Trim(line.substr(1, line.find(']') - 1));
            inSection = !seenSection && SameName(name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        // The first byte of a line is part of the name, even an '='.
        const std::size_t equals = line.find('=', 1);
        if (!inSection || equals == std::string_view::npos || !SameName(fuzz::Trim(line.substr(0, equals)), key))
            continue;
        return fuzz::ValueAsRead(line.substr(equals + 1));
    }
    return std::nullopt;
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
    const auto untouched = [&] { return buffer.compare(bufferSize, kCanary, std::string(kCanary, '#')) == 0; };

    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "default ", buffer.data(), bufferSize,
                                             path.c_str());
    FUZZ_CHECK(n < bufferSize && buffer[n] == '\0' && untouched());
    const std::string expected = PlainLookup(file, section, key).value_or("default");
    FUZZ_CHECK(std::string_view(buffer.data(), n) == std::string_view(expected).substr(0, bufferSize - 1));
    FUZZ_CHECK(GetLastError() == (expected.size() > n ? ERROR_MORE_DATA : ERROR_SUCCESS)
               || (GetLastError() == ERROR_FILE_NOT_FOUND && expected == "default"));

    for (const char* listed : {section.c_str(), static_cast<const char*>(nullptr)}) {
        const DWORD m = GetPrivateProfileStringA(listed, nullptr, "", buffer.data(), bufferSize, path.c_str());
        // Names, each ended by a NUL, and one more NUL: two NULs in a row at
        // the end, inside the buffer (a buffer of one byte holds only one).
        FUZZ_CHECK(untouched() && m < bufferSize && buffer[m] == '\0');
        if (bufferSize >= 2)
            FUZZ_CHECK((m > 0 && buffer[m - 1] == '\0') || (m + 1 < bufferSize && buffer[m + 1] == '\0'));
    }
    return 0;
}
