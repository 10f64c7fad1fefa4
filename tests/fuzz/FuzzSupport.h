#pragma once
// What the profile fuzzers share: a folder of their own for the file they
// work on, the fuzz input cut into fields, and a loud stop when a check fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"

namespace fuzz {

// Ends the run so that libFuzzer keeps the input that made it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// A folder of this process's own, in $FUZZ_WORK_DIR, else in memory where
// there is such a place (the writer syncs every file it writes, which costs
// nothing there), else in /tmp. Removed at a normal exit.
inline const std::string& WorkFolder()
{
    static const testsupport::TempFolder folder = [] {
        const char* base = std::getenv("FUZZ_WORK_DIR");
        if (base == nullptr || base[0] == '\0')
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return testsupport::TempFolder("profile-fuzz", base);
    }();
    return folder.Path();
}

inline void WriteFile(const std::string& path, std::string_view bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()));
    close(fd);
}

inline std::string ReadFile(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, std::size_t(n));
    close(fd);
    return bytes;
}

inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The input as NUL-separated fields, the last one being the rest; missing
// fields are empty. Fields before the last hold no NUL, as C strings.
inline std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> fields;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (fields.size() + 1 < count) {
        const std::size_t nul = rest.find('\0');
        fields.emplace_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    fields.emplace_back(rest);
    return fields;
}

// C's white space but for CR and LF, which end lines.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// What a reader gives back for a stored value: without surrounding blanks
// and without one pair of enclosing quotes.
inline std::string ValueAsRead(std::string_view stored)
{
    std::string_view value = Trim(stored);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace fuzz
