#include "FileReplace.h"
#include "ProfileParser.h"
#include "Win32Internal.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace win32::profile;
using win32::Splice;

struct Request {
    std::string_view section;
    std::optional<std::string_view> key;   // none: delete the section
    std::optional<std::string_view> value; // none: delete the key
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
            if (request_.key && !line.nameTooLong && SameName(line.name, *request_.key)) {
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
    std::vector<Splice> keyLines;
    std::vector<Splice> sections;

private:
    const Request& request_;
    bool inFirst_ = false;
    bool inMatching_ = false;
    std::uint64_t sectionStart_ = 0;
};

// What a request changes in the file: splices in file order, none when the
// file would stay as it is. Their texts are views of the request's value and
// of the short texts kept here, so that a long value is never copied; hence
// this stays where it was made.
struct Changes {
    Changes() = default;
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    std::vector<Splice> splices;
    std::string before; // what goes before a new value: a line ending, a section header, "key="
    std::string after;  // and after it: a line ending, or nothing at the end of a file without one
};

// Goes through the file once, a piece at a time; a value of the same length
// as the new one is then read again to tell whether it differs.
bool FindChanges(win32::FileUpdate& update, const Request& request, Changes& changes)
{
    EditScan scan(request);
    Parser parser(scan);
    char lastByte = '\n'; // an empty file counts as one that ends with a line
    if (!update.Read([&](std::string_view piece) {
            parser.Feed(piece.data(), piece.size());
            lastByte = piece.back();
        }))
        return false;
    parser.Finish();
    const std::uint64_t size = update.Current().size;
    scan.CloseSection(size);

    if (!request.key) {
        changes.splices = std::move(scan.sections);
        return true;
    }
    if (!request.value) {
        changes.splices = std::move(scan.keyLines);
        return true;
    }
    const std::string_view value = *request.value;
    if (scan.keyFound) {
        if (scan.valueEnd - scan.valueStart == value.size()) {
            const std::optional<bool> same = update.Holds(scan.valueStart, value);
            if (!same)
                return false;
            if (*same)
                return true;
        }
        changes.splices.push_back({scan.valueStart, scan.valueEnd, value});
        return true;
    }

    const std::string eol = scan.crlfEndings > scan.lfEndings ? "\r\n" : "\n";
    const std::string keyIs = std::string(*request.key) + "=";
    std::uint64_t at = scan.anchorEnd;
    if (!scan.sectionFound) {
        at = size;
        const std::string header = "[" + std::string(request.section) + "]" + eol;
        if (lastByte == '\n') {
            changes.before = header + keyIs;
            changes.after = eol;
        } else { // keeps the file without a final line ending, as it was
            changes.before = eol + header + keyIs;
        }
    } else if (scan.anchorEnd > scan.anchorContentEnd) {
        changes.before = keyIs;
        changes.after = eol;
    } else {
        changes.before = eol + keyIs;
    }
    changes.splices = {{at, at, changes.before}, {at, at, value}, {at, at, changes.after}};
    return true;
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
    if (!request.key)
        return true;
    const std::string_view key = *request.key;
    if (key.empty() || key.size() > kMaxNameLength || HasLineBreak(key)
        || key.find('=') != std::string_view::npos || key[0] == '[' || key[0] == ';')
        return false;
    return !request.value || !HasLineBreak(*request.value);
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
    if (lpKeyName != nullptr) {
        request.key = TrimBlanks(lpKeyName);
        if (lpString != nullptr)
            request.value = lpString;
    }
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
    if (!request.value && lstat(target.c_str(), &st) != 0 && errno == ENOENT)
        return TRUE;

    win32::FileUpdate update;
    if (!update.Begin(target))
        return Fail(errno);
    if (!update.Current().exists && !request.value)
        return TRUE;

    Changes changes;
    if (!FindChanges(update, request, changes))
        return Fail(errno);
    if (changes.splices.empty())
        return TRUE;
    if (!update.Commit(changes.splices))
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
