/*
 * Turns URI lists, plain text and copied-file lists into local paths, and a path back into a file:
 * URI. The list readers cut their input with ForEachLine and pass lines to LocalPathOfUri, which
 * checks and decodes a single URI. A line that gives no local path is skipped without an error, so
 * the result can be shorter than the input.
 */
#include "UriList.h"

#include "SysUtils.h"

#include <unistd.h>

#include <climits>

namespace {

// The prefix has to be in lower case, since only s is folded: 'F' (0x46) with bit 0x20 set is 'f'
// (0x66), while ':' has that bit already.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((s[i] | 0x20) != prefix[i])
            return false;
    return true;
}

bool IsLocalHost(std::string_view host)
{
    if (host.empty() || (host.size() == 9 && StartsWithNoCase(host, "localhost")))
        return true;
    // The buffer is zeroed and gethostname is told of one byte less, so the name stays terminated
    // even when it fills the space.
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 && host == name;
}

std::string_view Trimmed(std::string_view line)
{
    // Lines are cut at '\n', so the '\r' of a CRLF ending is still here.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// Passes on empty lines too, but a final '\n' adds no extra one. The views point into text.
template <class F> void ForEachLine(std::string_view text, F f)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        f(Trimmed(text.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::optional<std::string> LocalPathOfUri(std::string_view uri)
{
    if (!StartsWithNoCase(uri, "file:"))
        return std::nullopt;
    uri.remove_prefix(5);
    // A raw '?' or '#' ends the path; in a name they are percent-encoded.
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.starts_with("//")) {
        uri.remove_prefix(2);
        const size_t slash = uri.find('/');
        if (slash == std::string_view::npos || !IsLocalHost(uri.substr(0, slash)))
            return std::nullopt;
        uri.remove_prefix(slash);
    }
    if (!uri.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        // "%C3" gives 12 * 16 + 3 = 195. An incomplete or malformed escape is kept as it stands,
        // and decoded bytes are not decoded again: "%2541" becomes "%41".
        if (uri[i] == '%' && i + 2 < uri.size() && HexDigitValue(uri[i + 1]) >= 0 && HexDigitValue(uri[i + 2]) >= 0) {
            path += static_cast<char>(HexDigitValue(uri[i + 1]) * 16 + HexDigitValue(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    // A folder URI often ends in '/': the list keeps folders without it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A "%00" would end the path early wherever it is used as a C string.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::vector<std::string> LocalPathsOfUriList(std::string_view list)
{
    std::vector<std::string> paths;
    ForEachLine(list, [&](std::string_view line) {
        if (line.empty() || line.front() == '#')
            return;
        if (auto path = LocalPathOfUri(line))
            paths.push_back(std::move(*path));
    });
    return paths;
}

std::vector<std::string> LocalPathsOfText(std::string_view text)
{
    std::vector<std::string> paths;
    ForEachLine(text, [&](std::string_view line) {
        // A bare path is taken literally: "/a%20b" keeps its percent sign, while "file:/a%20b"
        // becomes "/a b".
        if (line.starts_with('/')) {
            std::string path(line);
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            paths.push_back(std::move(path));
        } else if (auto path = LocalPathOfUri(line)) {
            paths.push_back(std::move(*path));
        }
    });
    return paths;
}

std::vector<std::string> LocalPathsOfCopiedFiles(std::string_view list)
{
    const size_t end = list.find('\n');
    // The action is checked but not returned: callers get the same result for "copy" and "cut".
    const std::string_view action = Trimmed(list.substr(0, end));
    if (end == std::string_view::npos || (action != "copy" && action != "cut"))
        return {};
    return LocalPathsOfUriList(list.substr(end + 1));
}

std::string FileUriOfPath(std::string_view path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size());
    for (const char c : path) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside hex; as
        // unsigned it gives "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                           || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xF];
        }
    }
    return uri;
}
