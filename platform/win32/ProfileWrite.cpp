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
// read from, so where they are written, and what a deletion of the section
// takes out, as on Win32, a later duplicate showing through then), its key
// and the place for a new key. Lines before the first header are the section
// "", whose new keys go at the top when it has none.
class EditScan : public LineSink {
public:
    explicit EditScan(const Request& request) : request_(request) {}

    void OnTextStart(Encoding fileEncoding, std::uint64_t contentStart) override
    {
        encoding = fileEncoding;
        textStart = contentStart;
        if (encoding != Encoding::Bytes) {
            sectionText_ = ValidUtf8(request_.section);
            keyText_ = request_.key ? ValidUtf8(*request_.key) : std::string();
        } else {
            sectionText_ = request_.section;
            keyText_ = request_.key ? *request_.key : std::string_view();
        }
        if (sectionText_.empty()) {
            sectionFound = inFirst_ = true;
            anchorEnded = true;
            anchorEnd = sectionStart_ = contentStart;
        }
    }

    bool OnLine(const Line& line) override
    {
        // A key after a header shares the header's line and its ending.
        if (!line.afterHeader) {
            switch (line.ending) {
            case LineEnd::Lf: ++lfEndings; break;
            case LineEnd::CrLf: ++crlfEndings; break;
            case LineEnd::Cr: ++crEndings; break;
            case LineEnd::None: break;
            }
        }
        lastLineEnded = line.ending != LineEnd::None;
        if (line.kind == LineKind::Section) {
            CloseSection(line.start);
            if (!sectionFound && !line.nameTooLong && SameName(line.name, sectionText_)) {
                sectionFound = inFirst_ = true;
                sectionStart_ = line.start;
                anchorEnded = line.ending != LineEnd::None;
                anchorEnd = line.end;
            }
        } else if (line.kind == LineKind::Key && inFirst_) {
            anchorEnded = line.ending != LineEnd::None;
            anchorEnd = line.end;
            if (request_.key && !line.nameTooLong && SameName(line.name, keyText_)) {
                if (!keyFound) {
                    keyFound = true;
                    valueStart = line.valueStart;
                    valueEnd = line.valueEnd;
                    if (line.afterHeader)
                        keyAfterHeader = {line.start, line.contentEnd, line.end, line.ending != LineEnd::None};
                }
                if (line.start == 0)
                    firstLineContentEnd = line.contentEnd;
                // A key after a header goes without the header's line ending.
                keyLines.push_back({line.start, line.afterHeader ? line.contentEnd : line.end, {}});
            }
        }
        return true;
    }

    void CloseSection(std::uint64_t at)
    {
        if (inFirst_ && at > sectionStart_)
            firstSection = Splice{sectionStart_, at, {}};
        inFirst_ = false;
    }

    // The line ending most lines of the file have; LF in a file without any.
    std::string_view LineEnding() const
    {
        if (crEndings > crlfEndings && crEndings > lfEndings)
            return "\r";
        return crlfEndings > lfEndings ? "\r\n" : "\n";
    }

    Encoding encoding = Encoding::Bytes;
    std::uint64_t textStart = 0; // after the byte order mark
    std::uint64_t firstLineContentEnd = 0;
    std::size_t crlfEndings = 0;
    std::size_t lfEndings = 0;
    std::size_t crEndings = 0;
    bool lastLineEnded = true; // an empty file counts as one that ends with a line
    bool sectionFound = false;
    bool anchorEnded = false; // the line a new key goes after has a line ending
    std::uint64_t anchorEnd = 0;
    bool keyFound = false;
    std::uint64_t valueStart = 0;
    std::uint64_t valueEnd = 0;
    // Where the key found stands when it follows its section's header on
    // the header's line.
    struct KeyAfterHeader {
        std::uint64_t start = 0;
        std::uint64_t contentEnd = 0;
        std::uint64_t lineEnd = 0;
        bool lineEnded = false;
    };
    std::optional<KeyAfterHeader> keyAfterHeader;
    std::vector<Splice> keyLines;
    std::optional<Splice> firstSection;

private:
    const Request& request_;
    std::string sectionText_;
    std::string keyText_;
    bool inFirst_ = false;
    std::uint64_t sectionStart_ = 0;
};

// What a request changes in the file: splices in file order, none when the
// file would stay as it is. Their texts are views of the request's value and
// of the texts kept here, so that a long value is never copied into a file of
// bytes; hence this stays where it was made.
struct Changes {
    Changes() = default;
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    std::vector<Splice> splices;
    std::string before; // what goes before a new value: a line ending, a section header, "key="
    std::string value;  // the value in the file's encoding, when that is not the caller's
    std::string after;  // and after it: a line ending, or nothing at the end of a file without one
};

constexpr std::string_view kByteOrderMarks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

// Goes through the file once, a piece at a time; a value of the same length
// as the new one is then read again to tell whether it differs.
bool FindChanges(win32::FileUpdate& update, const Request& request, Changes& changes)
{
    EditScan scan(request);
    Parser parser(scan);
    if (!update.Read([&](std::string_view piece) { parser.Feed(piece.data(), piece.size()); }))
        return false;
    parser.Finish();
    const std::uint64_t size = update.Current().size;
    scan.CloseSection(size);

    if (!request.key) {
        if (scan.firstSection)
            changes.splices.push_back(*scan.firstSection);
        return true;
    }
    if (!request.value) {
        changes.splices = std::move(scan.keyLines);
        // Lines taken from the top must not leave at the file's start bytes
        // that read as a byte order mark: that would change how the whole
        // file reads. The first line's ending stays then.
        if (scan.encoding == Encoding::Bytes && scan.textStart == 0 && !changes.splices.empty()
            && changes.splices.front().begin == 0) {
            std::uint64_t next = 0;
            for (const Splice& splice : changes.splices) {
                if (splice.begin != next)
                    break;
                next = splice.end;
            }
            for (const std::string_view mark : kByteOrderMarks) {
                if (next + mark.size() > size)
                    continue;
                const std::optional<bool> found = update.Holds(next, mark);
                if (!found)
                    return false;
                if (*found) {
                    changes.splices.front().end = scan.firstLineContentEnd;
                    break;
                }
            }
        }
        return true;
    }
    // A UTF-16 file stays UTF-16.
    const auto encoded = [&](std::string_view text) {
        return scan.encoding == Encoding::Bytes ? std::string(text) : EncodeUtf16(text, scan.encoding);
    };
    std::string_view value = *request.value;
    if (scan.encoding != Encoding::Bytes) {
        changes.value = encoded(value);
        value = changes.value;
    }
    const std::string eol(scan.LineEnding());
    const std::string keyIs = std::string(*request.key) + "=";
    if (scan.keyFound && scan.keyAfterHeader && request.value->find(']') != std::string_view::npos) {
        // After a header on its line, a ']' in the value would make the key
        // part of the header's name. The key moves to a line of its own
        // right after the header, where it is still the section's first.
        const EditScan::KeyAfterHeader& key = *scan.keyAfterHeader;
        if (key.lineEnded) {
            changes.before = encoded(keyIs);
            changes.after = encoded(eol);
        } else {
            changes.before = encoded(eol + keyIs);
        }
        changes.splices = {{key.start, key.contentEnd, {}},
                           {key.lineEnd, key.lineEnd, changes.before},
                           {key.lineEnd, key.lineEnd, value},
                           {key.lineEnd, key.lineEnd, changes.after}};
        return true;
    }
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

    std::uint64_t at = scan.anchorEnd;
    if (!scan.sectionFound) {
        // After the text: a UTF-16 file may end in an odd byte, which stays last.
        at = scan.encoding != Encoding::Bytes && size % 2 == 1 ? size - 1 : size;
        const std::string header = "[" + std::string(request.section) + "]" + eol;
        if (scan.lastLineEnded) {
            changes.before = header + keyIs;
            changes.after = eol;
        } else { // keeps the file without a final line ending, as it was
            changes.before = eol + header + keyIs;
        }
    } else if (scan.anchorEnded) {
        changes.before = keyIs;
        changes.after = eol;
    } else {
        changes.before = eol + keyIs;
    }
    // A new first line that starts like a byte order mark would change how
    // the whole file reads, this key included.
    if (at == 0 && scan.encoding == Encoding::Bytes) {
        const std::string start = changes.before + std::string(value.substr(0, 3));
        for (const std::string_view mark : kByteOrderMarks) {
            if (start.rfind(mark, 0) == 0) {
                errno = EINVAL;
                return false;
            }
        }
    }
    changes.before = encoded(changes.before);
    changes.after = encoded(changes.after);
    changes.splices = {{at, at, changes.before}, {at, at, value}, {at, at, changes.after}};
    return true;
}

bool HasLineBreak(std::string_view text)
{
    // Two memchr scans: find_first_of runs one search per byte of a long value.
    return std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size());
}

// Text that the file could not give back as it was written, which Win32
// would write all the same: a line break starts a line of the caller's
// making (a section header, another key), '=' in a key moves the value's
// start, ']' in a section name ends the header early; a key that starts with
// '[' and holds or gets a ']' writes a section header. Longer names than the
// reader matches could not be found again.
bool ValidRequest(const Request& request)
{
    const std::string_view section = request.section;
    if (section.size() > kMaxNameLength || HasLineBreak(section) || section.find(']') != std::string_view::npos)
        return false;
    if (!request.key)
        return true;
    const std::string_view key = *request.key;
    if (key.size() > kMaxNameLength || HasLineBreak(key))
        return false;
    if (!request.value)
        return true;
    const std::string_view value = *request.value;
    if (key.find('=') != std::string_view::npos || HasLineBreak(value))
        return false;
    return key[0] != '[' || (key.find(']') == std::string_view::npos && !std::memchr(value.data(), ']', value.size()));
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
        // With no key either, Win32 flushes its cache of profile files, and
        // says FALSE whatever came of it; there is no cache here, and nothing
        // failed. A key without a section fails as on Win32.
        if (lpKeyName == nullptr && lpString == nullptr) {
            SetLastError(ERROR_SUCCESS);
            return FALSE;
        }
        win32::FailWith(ENOENT, ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    Request request;
    // A section is deleted by its name as given, as on Win32: one with blanks
    // around it names no header, whose names are read without them.
    request.section = lpKeyName != nullptr ? TrimBlanks(lpAppName) : std::string_view(lpAppName);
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

    // Nothing to delete, and no reason to create the file or its lock; but a
    // folder that is not there fails, as on Win32.
    struct stat st;
    if (!request.value && lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        if (stat(folder.c_str(), &st) != 0)
            return Fail(errno);
        if (!S_ISDIR(st.st_mode))
            return Fail(ENOTDIR);
        return TRUE;
    }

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

extern "C" BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName)
{
    try {
        return Write(lpAppName, lpKeyName, lpString, lpFileName);
    } catch (const std::exception&) { // only allocation can throw here
        return Fail(ENOMEM);
    }
}
