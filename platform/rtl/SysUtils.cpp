/*
 * Makes file names absolute and lexically clean, and builds message texts. The one-argument
 * ExpandFileName picks the anchor folder, from GetCurrentDir for a relative name, and hands it to
 * the two-argument form, which splits and rejoins the path. IsPathWithin relies on that form: it
 * compares bytes and does no cleaning of its own.
 */
#include "SysUtils.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

std::string Format(const char* format, const std::string& arg)
{
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string GetCurrentDir()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            break;
        }
        // ERANGE means the buffer was too small. It doubles from 256 bytes, and the last try is
        // made with 2 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            buffer.clear();
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (buffer.empty() || buffer[0] != '/')
        return "/";
    return buffer;
}

std::string ExpandFileName(const std::string& FileName)
{
    return ExpandFileName(FileName, !FileName.empty() && FileName[0] == '/' ? std::string("/") : GetCurrentDir());
}

std::string ExpandFileName(const std::string& FileName, const std::string& Folder)
{
    const std::string absolute = !FileName.empty() && FileName[0] == '/' ? FileName : Folder + "/" + FileName;
    // The parts are views into absolute, which has to stay unchanged until they are joined.
    std::vector<std::string_view> parts;
    const std::string_view view(absolute);
    for (std::size_t pos = 0; pos < view.size();) {
        std::size_t end = view.find('/', pos);
        if (end == std::string_view::npos)
            end = view.size();
        const std::string_view part = view.substr(pos, end - pos);
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped: "/a/../../b" becomes "/b".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string out;
    out.reserve(absolute.size());
    for (const std::string_view part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out;
}

bool DirectoryExists(const std::string& Path)
{
    struct stat st;
    return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPathWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    // The byte after the prefix decides: for "/mnt/ab" and "/mnt/a" it is 'b', so the answer is
    // no.
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
           && (path.size() == folder.size() || path[folder.size()] == '/');
}
