#include "FolderEntry.h"

#include <vector>

namespace {

// The name as it can be shown on one line: control characters as '?'.
std::string Printable(const std::string& path)
{
    std::string shown;
    for (unsigned char c : path)
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return shown;
}

} // namespace

bool IsStorableFolder(const std::string& path)
{
    if (path.empty())
        return false;
    for (unsigned char c : path)
        if (c == ';' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string UnstorableFolderMessage(const std::string& path)
{
    // Ends with ")" so that the error box adds no "." after the Chinese text.
    return "不能保护这个文件夹：它的名称含有分号（;）或控制字符，保存后会被拆成别的文件夹 (" + Printable(path) + ")";
}

std::string UnstorableFolderMessageInEnglish(const std::string& path)
{
    return "cannot protect this folder: its name holds a semicolon (;) or a control character, "
           "and would be split into other folders when saved ("
           + Printable(path) + ")";
}

bool IsFileSystemRoot(const std::string& path)
{
    return path == "/";
}

std::string NormalizeFolderPath(const std::string& path, const std::string& folder)
{
    const std::string whole = !path.empty() && path[0] == '/' ? path : folder + "/" + path;
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= whole.size()) {
        std::size_t end = whole.find('/', at);
        if (end == std::string::npos)
            end = whole.size();
        const std::string part = whole.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    if (parts.empty())
        return "/";
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out;
}
