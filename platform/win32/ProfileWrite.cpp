#include "FileReplace.h"
#include "ProfileParser.h"
#include "Win32Internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace win32::profile;

struct Request {
    std::string_view section;
    const char* key = nullptr;   // null: delete the section
    const char* value = nullptr; // null: delete the key
    std::string_view keyName;
};

struct Edit {
    std::uint64_t begin;
    std::uint64_t end;
    std::string text;
};

// Finds what a request touches: the first section of its name (where keys are
// read from, so where they are written), its key, the place for a new key,
// and every section of its name (a deleted section must not come back in the
// shape of a later duplicate).
class EditScan : public LineSink {
public:
    explicit EditScan(const Request& request) : request_(request) {}

    bool OnLine(const Line& line) override
    {
        if (line.end > line.contentEnd)
            ++(line.crlf ? crlfEndings : lfEndings);
        if (line.kind == LineKind::Section) {
            CloseSection(line.start);
            inFirst_ = false;
            if (!line.nameTooLong && SameName(line.name, request_.section)) {
                inMatching_ = true;
                sectionStart_ = line.start;
                if (!sectionFound) {
                    sectionFound = inFirst_ = true;
                    anchorContentEnd = line.contentEnd;
                    anchorEnd = line.end;
                }
            }
        } else if (line.kind == LineKind::Key && inFirst_) {
            anchorContentEnd = line.contentEnd;
            anchorEnd = line.end;
            if (request_.key != nullptr && !line.nameTooLong && SameName(line.name, request_.keyName)) {
                if (!keyFound) {
                    keyFound = true;
                    valueStart = line.valueStart;
                    valueEnd = line.valueEnd;
                }
                keyLines.push_back({line.start, line.end, {}});
            }
        }
        return true;
    }

    void CloseSection(std::uint64_t at)
    {
        if (inMatching_)
            sections.push_back({sectionStart_, at, {}});
        inMatching_ = false;
    }

    std::size_t crlfEndings = 0;
    std::size_t lfEndings = 0;
    bool sectionFound = false;
    std::uint64_t anchorContentEnd = 0;
    std::uint64_t anchorEnd = 0;
    bool keyFound = false;
    std::uint64_t valueStart = 0;
    std::uint64_t valueEnd = 0;
    std::vector<Edit> keyLines;
    std::vector<Edit> sections;

private:
    const Request& request_;
    bool inFirst_ = false;
    bool inMatching_ = false;
    std::uint64_t sectionStart_ = 0;
};

// The file's bytes after the request, or nothing when they would not change.
std::optional<std::string> Edited(const std::string& old, const Request& request)
{
    EditScan scan(request);
    Parser parser(scan);
    parser.Feed(old.data(), old.size());
    parser.Finish();
    scan.CloseSection(old.size());

    const std::string eol = scan.crlfEndings > scan.lfEndings ? "\r\n" : "\n";
    std::vector<Edit> edits;
    if (request.key == nullptr) {
        edits = std::move(scan.sections);
    } else if (request.value == nullptr) {
        edits = std::move(scan.keyLines);
    } else {
        const std::string line = std::string(request.keyName) + "=" + request.value;
        if (!scan.sectionFound) {
            const std::string lines = "[" + std::string(request.section) + "]" + eol + line;
            if (old.empty() || old.back() == '\n')
                edits.push_back({old.size(), old.size(), lines + eol});
            else // keeps the file without a final line ending, as it was
                edits.push_back({old.size(), old.size(), eol + lines});
        } else if (scan.keyFound) {
            if (old.compare(scan.valueStart, scan.valueEnd - scan.valueStart, request.value) != 0)
                edits.push_back({scan.valueStart, scan.valueEnd, request.value});
        } else if (scan.anchorEnd > scan.anchorContentEnd) {
            edits.push_back({scan.anchorEnd, scan.anchorEnd, line + eol});
        } else {
            edits.push_back({scan.anchorEnd, scan.anchorEnd, eol + line});
        }
    }
    if (edits.empty())
        return std::nullopt;

    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string result;
    std::uint64_t copied = 0;
    for (const Edit& edit : edits) {
        result.append(old, copied, edit.begin - copied);
        result += edit.text;
        copied = edit.end;
    }
    result.append(old, copied, std::string::npos);
    return result;
}

bool HasLineBreak(std::string_view text)
{
    // Two memchr scans: find_first_of runs one search per byte of a long value.
    return std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size());
}

// Names that the file could not give back as they were written.
bool ValidRequest(const Request& request)
{
    const std::string_view section = request.section;
    if (section.empty() || section.size() > kMaxNameLength || HasLineBreak(section)
        || section.find(']') != std::string_view::npos)
        return false;
    if (request.key == nullptr)
        return true;
    const std::string_view key = request.keyName;
    if (key.empty() || key.size() > kMaxNameLength || HasLineBreak(key)
        || key.find('=') != std::string_view::npos || key[0] == '[' || key[0] == ';')
        return false;
    return request.value == nullptr || !HasLineBreak(request.value);
}

BOOL Fail(int err)
{
    // A missing folder on the way to the file.
    win32::FailWith(err, err == ENOENT ? ERROR_PATH_NOT_FOUND : win32::ErrorFromErrno(err));
    return FALSE;
}

BOOL Write(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName)
{
    if (lpAppName == nullptr) {
        win32::FailWith(EINVAL, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Request request;
    request.section = TrimBlanks(lpAppName);
    request.key = lpKeyName;
    request.value = lpKeyName != nullptr ? lpString : nullptr;
    if (lpKeyName != nullptr)
        request.keyName = TrimBlanks(lpKeyName);
    if (!ValidRequest(request)) {
        win32::FailWith(EINVAL, ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    std::string path;
    if (!win32::ProfilePath(lpFileName, path))
        return FALSE;
    std::string target;
    if (!win32::ResolveLinks(path, target))
        return Fail(errno);

    // Nothing to delete, and no reason to create the file or its lock.
    struct stat st;
    if (request.value == nullptr && lstat(target.c_str(), &st) != 0 && errno == ENOENT)
        return TRUE;

    win32::FileUpdate update;
    if (!update.Begin(target))
        return Fail(errno);
    const win32::CurrentFile& current = update.Current();
    if (!current.exists && request.value == nullptr)
        return TRUE;

    const std::optional<std::string> edited = Edited(current.bytes, request);
    if (!edited)
        return TRUE;
    if (!update.Commit(*edited))
        return Fail(errno);
    return TRUE;
}

} // namespace

extern "C" BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                           LPCSTR lpFileName)
{
    try {
        return Write(lpAppName, lpKeyName, lpString, lpFileName);
    } catch (const std::exception&) { // only allocation can throw here
        return Fail(ENOMEM);
    }
}
