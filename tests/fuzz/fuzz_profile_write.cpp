// WritePrivateProfileStringA on any file.
//
// Input: section NUL key NUL value NUL one byte (what to do) then the file.
// The byte's low bits choose: write the value, delete the key, delete the
// section; bit 2 gives the file a second hard link, so that it is rewritten
// in place. Checks:
//  - a refused request changes nothing;
//  - a written value reads back (as a reader gives values back), and the
//    file differs from the old one only within the value's line, or by the
//    new lines;
//  - a deletion removes whole lines (or a key from its header's line) and
//    nothing else, and what was deleted is gone for a reader: a key, or the
//    first section of a name (its name leaves the section list once, and its
//    keys are gone unless a later section of the name shows through); a
//    section named with blanks around it is none, and the file stays;
//  - no other key reads differently afterwards: every key of every section
//    the file lists gives the same value as before;
//  - nothing is left beside the file but its lock file, and a hard link
//    sees the same bytes.

#include "FuzzSupport.h"
#include "ProfileParser.h"
#include "windows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

using win32::profile::SameName;

// The lines of a file of bytes, each with its line ending (LF, CR LF or CR).
// A UTF-8 byte order mark comes first on its own: it belongs to no line and
// stays when the lines after it go.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    if (text.starts_with("\xEF\xBB\xBF")) {
        lines.push_back(text.substr(0, 3));
        text.remove_prefix(3);
    }
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (end < text.size() && text[end - 1] == '\r' && text[end] == '\n')
            ++end;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

// The line without the key that follows a header on it ("[s] k=v" gives
// "[s] " and the line ending), or nothing when it holds no such key.
std::optional<std::string> HeaderWithoutItsKey(std::string_view line)
{
    const std::size_t endAt = std::min(line.find_first_of("\r\n"), line.size());
    const std::string_view text = line.substr(0, endAt);
    const std::size_t open = text.find_first_not_of(" \t\v\f");
    const std::size_t close = text.rfind(']');
    if (open == std::string_view::npos || text[open] != '[' || close == std::string_view::npos)
        return std::nullopt;
    const std::size_t key = text.find_first_not_of(" \t\v\f", close + 1);
    if (key == std::string_view::npos || text[key] == '\0')
        return std::nullopt;
    return std::string(text.substr(0, key)) + std::string(line.substr(endAt));
}

// How many elements old and now share at their start, and then at their
// end, the two never overlapping.
template <typename Sequence> std::pair<std::size_t, std::size_t> SameEnds(const Sequence& old, const Sequence& now)
{
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    std::size_t tail = 0;
    while (tail < std::min(old.size(), now.size()) - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    return {head, tail};
}

// Whether now is old with some whole lines taken out, and some keys that
// follow a header on its line. The first line may keep its line ending: a
// file must not be left starting with bytes that read as a byte order mark.
// Every reading is tried: a lone CR kept from the first line may as well be
// the CR of a CR LF further on.
bool IsOldWithoutSomeLines(std::string_view old, std::string_view now)
{
    const std::vector<std::string_view> lines = Lines(old);
    const bool mark = old.starts_with("\xEF\xBB\xBF");
    std::set<std::size_t> reached{0}; // where in now the lines so far can end
    for (std::size_t i = 0; i < lines.size() && !reached.empty(); ++i) {
        const std::string_view line = lines[i];
        std::vector<std::string> readings{std::string(line)};
        if (i != 0 || !mark) {
            readings.emplace_back(); // taken out
            if (std::optional<std::string> header = HeaderWithoutItsKey(line))
                readings.push_back(*header);
        }
        if (i == 0 && !mark)
            readings.emplace_back(line.substr(std::min(line.find_first_of("\r\n"), line.size())));
        std::set<std::size_t> next;
        for (const std::size_t at : reached) {
            for (const std::string& reading : readings) {
                if (now.substr(at).starts_with(reading))
                    next.insert(at + reading.size());
            }
        }
        reached = std::move(next);
    }
    return reached.count(now.size()) == 1;
}

std::vector<std::string> NameList(const char* section, const std::string& path)
{
    std::string buffer(1 << 16, '\0');
    const DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), DWORD(buffer.size()), path.c_str());
    std::vector<std::string> names;
    for (std::size_t at = 0; at < n; at += names.back().size() + 1)
        names.emplace_back(buffer.data() + at);
    return names;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// What a reader gets for each of these keys.
Values Read(const Values& keys, const std::string& path, std::size_t room)
{
    Values values;
    std::string buffer(room, '\0');
    for (const auto& [name, ignored] : keys) {
        const DWORD n = GetPrivateProfileStringA(name.first.c_str(), name.second.c_str(), "<none>", buffer.data(),
                                                 DWORD(buffer.size()), path.c_str());
        values[name] = std::string(buffer.data(), n);
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> fields = fuzz::Fields(data, size, 4);
    const std::string& section = fields[0];
    const std::string& key = fields[1];
    const std::string& value = fields[2];
    std::string_view rest = fields[3];
    const unsigned what = rest.empty() ? 0 : std::uint8_t(rest[0]);
    rest.remove_prefix(std::min<std::size_t>(rest.size(), 1));
    const std::string old(rest);
    const unsigned operation = what % 3;
    const bool linked = (what & 4) != 0;

    const std::string& folder = fuzz::WorkFolder();
    const std::string path = folder + "/write.ini";
    const std::string link = folder + "/linked.ini";
    unlink(link.c_str());
    fuzz::WriteFile(path, old);
    if (linked)
        FUZZ_CHECK(::link(path.c_str(), link.c_str()) == 0);

    // Every key the file lists, and the one asked for.
    const bool utf16 = old.rfind("\xFF\xFE", 0) == 0 || old.rfind("\xFE\xFF", 0) == 0;
    const auto asRead
        = [&](std::string_view text) { return utf16 ? win32::profile::ValidUtf8(text) : std::string(text); };
    // Room for any value read back: in a UTF-16 file each byte of a value
    // that is not UTF-8 becomes U+FFFD, three bytes as read.
    const std::size_t room = 3 * (old.size() + value.size()) + 64;
    Values keys;
    const std::vector<std::string> sectionsBefore = NameList(nullptr, path);
    std::vector<std::string> sections = sectionsBefore;
    sections.push_back("");
    sections.push_back(section);
    for (const std::string& s : sections) {
        for (const std::string& k : NameList(s.c_str(), path))
            keys[{s, k}];
        keys[{s, key}];
    }
    const Values before = Read(keys, path, room);

    const char* keyArg = operation == 2 ? nullptr : key.c_str();
    const char* valueArg = operation == 0 ? value.c_str() : nullptr;
    const BOOL ok = WritePrivateProfileStringA(section.c_str(), keyArg, valueArg, path.c_str());
    const DWORD error = GetLastError();
    const std::string now = fuzz::ReadFile(path);

    // A section is deleted by its name as given: with blanks around it, it
    // names none. Where a later section of the name is left, its keys are
    // read from then on, whatever they are.
    const std::string wantedSection = asRead(fuzz::Trim(section));
    const bool namesNone = operation == 2 && wantedSection != asRead(section);
    const auto ofTheSection
        = [&](const std::string& name) { return SameName(asRead(fuzz::Trim(name)), wantedSection); };
    const bool showsThrough
        = operation == 2 && std::count_if(sectionsBefore.begin(), sectionsBefore.end(), ofTheSection) > 1;
    Values expected = before;
    Values after = Read(keys, path, room);
    if (ok && !namesNone) {
        const std::string wantedKey = asRead(fuzz::Trim(key));
        for (auto& [name, text] : expected) {
            // Names asked of a UTF-16 file are matched as it would hold them.
            if (!ofTheSection(name.first))
                continue;
            if (operation == 2)
                text = "<none>";
            else if (SameName(asRead(fuzz::Trim(name.second)), wantedKey))
                text = operation == 0 ? fuzz::ValueAsRead(asRead(value)) : "<none>";
        }
    }
    if (showsThrough) {
        std::erase_if(expected, [&](const auto& entry) { return ofTheSection(entry.first.first); });
        std::erase_if(after, [&](const auto& entry) { return ofTheSection(entry.first.first); });
    }
    FUZZ_CHECK(after == expected);

    // The lock file stays once made; a refused request may not have made it.
    std::vector<std::string> entries = fuzz::FolderEntries(folder);
    std::erase(entries, "write.ini.lock");
    std::sort(entries.begin(), entries.end());
    FUZZ_CHECK(
        entries
        == (linked ? std::vector<std::string>{"linked.ini", "write.ini"} : std::vector<std::string>{"write.ini"}));
    if (linked)
        FUZZ_CHECK(fuzz::ReadFile(link) == now);

    if (!ok) {
        FUZZ_CHECK(error == ERROR_INVALID_PARAMETER);
        FUZZ_CHECK(now == old);
        return 0;
    }

    if (operation == 0) {
        std::string buffer(2 * now.size() + 16, '\0');
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), DWORD(buffer.size()),
                                                 path.c_str());
        FUZZ_CHECK(GetLastError() == ERROR_SUCCESS);
        FUZZ_CHECK(std::string(buffer.data(), n) == fuzz::ValueAsRead(asRead(value)));

        const auto [prefix, suffix] = SameEnds(std::string_view(old), std::string_view(now));
        const std::string_view gone = std::string_view(old).substr(prefix, old.size() - suffix - prefix);
        const std::string_view added = std::string_view(now).substr(prefix, now.size() - suffix - prefix);
        // (In UTF-16, these bytes may be halves of other characters.) A key
        // that sat on its header's line moves to a line of its own, ending as
        // most lines of the file end, which need not be as the header's line
        // does: then a line break differs too, and the header's line must be
        // the only old line that changed.
        const std::vector<std::string_view> oldLines = Lines(old);
        const std::vector<std::string_view> nowLines = Lines(now);
        const auto [head, tail] = SameEnds(oldLines, nowLines);
        const bool onlyTheHeaderLine
            = oldLines.size() - head - tail == 1 && HeaderWithoutItsKey(oldLines[head]).has_value();
        FUZZ_CHECK(utf16 || onlyTheHeaderLine || gone.find_first_of("\r\n") == std::string_view::npos);
        FUZZ_CHECK(utf16
                   || std::count(added.begin(), added.end(), '\n') + std::count(added.begin(), added.end(), '\r') <= 4);
    } else {
        FUZZ_CHECK(utf16 || IsOldWithoutSomeLines(old, now));
        char buffer[8];
        if (operation == 1) {
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "gone", buffer, sizeof buffer, path.c_str());
            FUZZ_CHECK(std::string(buffer) == "gone");
        } else if (namesNone) {
            FUZZ_CHECK(now == old);
        } else {
            std::vector<std::string> sectionsLeft = sectionsBefore;
            const auto first = std::find_if(sectionsLeft.begin(), sectionsLeft.end(), ofTheSection);
            if (first != sectionsLeft.end())
                sectionsLeft.erase(first);
            FUZZ_CHECK(NameList(nullptr, path) == sectionsLeft);
            if (!showsThrough) {
                const DWORD n
                    = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, sizeof buffer, path.c_str());
                FUZZ_CHECK(n == 0);
            }
        }
    }
    return 0;
}
