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
//  - a deletion removes whole lines and nothing else, and what was deleted
//    is gone for a reader;
//  - nothing is left beside the file but its lock file, and a hard link
//    sees the same bytes.

#include "FuzzSupport.h"
#include "windows.h"

#include <algorithm>

namespace {

// Whether now is old with some whole lines taken out.
bool IsOldWithoutSomeLines(std::string_view old, std::string_view now)
{
    while (!old.empty()) {
        const std::size_t nl = old.find('\n');
        const std::string_view line = old.substr(0, nl == std::string_view::npos ? old.size() : nl + 1);
        if (now.substr(0, line.size()) == line)
            now.remove_prefix(line.size());
        old.remove_prefix(line.size());
    }
    return now.empty();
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

    const char* keyArg = operation == 2 ? nullptr : key.c_str();
    const char* valueArg = operation == 0 ? value.c_str() : nullptr;
    const BOOL ok = WritePrivateProfileStringA(section.c_str(), keyArg, valueArg, path.c_str());
    const std::string now = fuzz::ReadFile(path);

    // The lock file stays once made; a refused request may not have made it.
    std::vector<std::string> entries = fuzz::FolderEntries(folder);
    std::erase(entries, "write.ini.lock");
    std::sort(entries.begin(), entries.end());
    FUZZ_CHECK(entries == (linked ? std::vector<std::string>{"linked.ini", "write.ini"}
                                  : std::vector<std::string>{"write.ini"}));
    if (linked)
        FUZZ_CHECK(fuzz::ReadFile(link) == now);

    if (!ok) {
        FUZZ_CHECK(GetLastError() == ERROR_INVALID_PARAMETER);
        FUZZ_CHECK(now == old);
        return 0;
    }

    if (operation == 0) {
        std::string buffer(now.size() + 16, '\0');
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                                 DWORD(buffer.size()), path.c_str());
        FUZZ_CHECK(GetLastError() == ERROR_SUCCESS);
        FUZZ_CHECK(std::string(buffer.data(), n) == fuzz::ValueAsRead(value));

        std::size_t prefix = 0;
        while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix])
            ++prefix;
        std::size_t suffix = 0;
        while (suffix < std::min(old.size(), now.size()) - prefix
               && old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
            ++suffix;
        const std::string_view gone = std::string_view(old).substr(prefix, old.size() - suffix - prefix);
        const std::string_view added = std::string_view(now).substr(prefix, now.size() - suffix - prefix);
        FUZZ_CHECK(gone.find('\n') == std::string_view::npos);
        FUZZ_CHECK(std::count(added.begin(), added.end(), '\n') <= 2);
    } else {
        FUZZ_CHECK(IsOldWithoutSomeLines(old, now));
        char buffer[8];
        if (operation == 1) {
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "gone", buffer, sizeof buffer, path.c_str());
            FUZZ_CHECK(std::string(buffer) == "gone");
        } else {
            const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, sizeof buffer, path.c_str());
            FUZZ_CHECK(n == 0);
        }
    }
    return 0;
}
