/*
 * Reads a folder's visible subfolders, puts names in a person's order, and builds the paths a
 * folder browser shows. Names stay raw bytes from directory entry to result; they are decoded only
 * to make sort keys or display text. Listing gathers the names first and then hands them to the
 * same sort that callers can use on their own lists. Sorting and display each build a short-lived
 * decoder, so both follow the character set in force at the time of the call. The path functions
 * work on strings alone and don't check that a folder exists.
 */
#include "FolderListing.h"

#include "Utf8.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string_view>

#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Turns names into UTF-8 text following the locale's character set. A program that
// never chose a locale runs in "C", whose ASCII set is read as UTF-8, as Qt does.
class NameDecoder {
public:
    NameDecoder()
    {
        const char* codeset = nl_langinfo(CODESET);
        const std::string_view cs = codeset ? codeset : "";
        // The empty test must come first: it also covers a null codeset, which strcasecmp could
        // not take.
        const bool utf8Like = cs.empty() || strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0
                              || cs == "ANSI_X3.4-1968" || strcasecmp(codeset, "ASCII") == 0
                              || strcasecmp(codeset, "US-ASCII") == 0;
        // If iconv_open fails it returns the same value as kNoConv, so an unsupported character
        // set falls back to the UTF-8 path.
        if (!utf8Like)
            m_conv = iconv_open("UTF-8", codeset);
    }
    ~NameDecoder()
    {
        if (m_conv != kNoConv)
            iconv_close(m_conv);
    }
    // A copy would close the same iconv handle twice.
    NameDecoder(const NameDecoder&) = delete;
    NameDecoder& operator=(const NameDecoder&) = delete;

    std::string ToUtf8(std::string_view s)
    {
        if (m_conv == kNoConv)
            return utf8::IsValid(s) ? std::string(s) : utf8::Repaired(s);
        return ConvertLossy(s);
    }

    QString ToQString(std::string_view s)
    {
        if (m_conv == kNoConv && utf8::IsValid(s))
            return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        const std::string text = ToUtf8(s);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

private:
    static inline const iconv_t kNoConv = reinterpret_cast<iconv_t>(-1);

    std::string ConvertLossy(std::string_view s)
    {
        // Puts the converter back in its initial state, so nothing left from an earlier name
        // affects this one.
        iconv(m_conv, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char buffer[256];
        char* in = const_cast<char*>(s.data());
        size_t inLeft = s.size();
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(m_conv, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            // E2BIG only means the 256-byte buffer is full. Its content is already saved and iconv
            // has advanced in and inLeft, so the next round carries on from there.
            if (r != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            // An invalid or cut-off sequence: show one replacement for its first
            // byte and carry on with the next one.
            out.append(kReplacement);
            ++in;
            --inLeft;
            iconv(m_conv, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

    iconv_t m_conv = kNoConv;
};

QLocale CollationLocale(const std::string& name)
{
    QLocale locale = name.empty() ? QLocale().collation() : QLocale(QString::fromStdString(name));
    // Qt's "C" collation is a bare code-point compare that ignores numeric mode
    // ("folder10" before "folder2"). English has no tailoring of its own, so its
    // collator is the neutral Unicode root order, with numeric mode working.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Most entries are settled by d_type without a stat. Links, and file systems that report no type,
// need fstatat; flag 0 follows the link, so a link to a folder counts and a dangling one doesn't.
bool IsSubfolderEntry(int dirFd, const dirent* entry)
{
    switch (entry->d_type) {
    case DT_DIR: return true;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st;
        return fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    default: return false;
    }
}

} // namespace

void SortFolderNames(std::vector<std::string>& names, const std::string& collationLocale)
{
    if (names.size() < 2)
        return;
    QCollator collator(CollationLocale(collationLocale));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);

    NameDecoder decoder;
    // Each name is decoded and collated once here, rather than in every comparison of the sort.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back(collator.sortKey(decoder.ToQString(name)));

    std::vector<uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = keys[a].compare(keys[b]);
        // "Docs" and "docs" collate equal when case is ignored; the byte comparison then puts
        // "Docs" first.
        return c != 0 ? c < 0 : names[a] < names[b];
    });

    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    // Names may be moved out only now, since the comparator above still reads them. For {"b", "A"}
    // the order is {1, 0}, giving {"A", "b"}.
    for (uint32_t index : order)
        sorted.push_back(std::move(names[index]));
    names.swap(sorted);
}

std::vector<std::string> ListSubfolders(const std::string& folder)
{
    try {
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
        if (!dir)
            return {};
        const int fd = dirfd(dir.get());
        std::vector<std::string> names;
        for (;;) {
            // readdir returns null both at the end and on failure, and only errno tells them
            // apart. It is cleared each round because the fstatat for a dangling link may have set
            // it.
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (!entry) {
                // A listing that broke off part way would look complete; show none.
                if (errno != 0)
                    return {};
                break;
            }
            // One test covers ".", ".." and the hidden names.
            if (entry->d_name[0] == '.')
                continue;
            if (IsSubfolderEntry(fd, entry))
                names.emplace_back(entry->d_name);
        }
        // Closes the folder before the sort. fd belongs to the stream and is invalid from here on;
        // the names are already copies.
        dir.reset();
        SortFolderNames(names);
        return names;
    } catch (...) {
        return {};
    }
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // A name without any other character than '/' gives npos, which substr would reject with an
    // exception; the cap turns it into an empty tail.
    const size_t nameStart = std::min(name.find_first_not_of('/'), name.size());
    const std::string_view tail = std::string_view(name).substr(nameStart);
    if (folder.empty())
        return name;
    // Trailing slashes are dropped, so "/usr//" and "/share" give "/usr/share". A folder made only
    // of slashes becomes "/".
    const size_t last = folder.find_last_not_of('/');
    const std::string_view head
        = last == std::string::npos ? std::string_view("/") : std::string_view(folder).substr(0, last + 1);
    if (tail.empty())
        return std::string(head);
    std::string out;
    out.reserve(head.size() + 1 + tail.size());
    out.append(head);
    if (head != "/")
        out.push_back('/');
    out.append(tail);
    return out;
}

std::vector<std::string> FolderChain(const std::string& driveRoot, const std::string& folder)
{
    const std::string target = ExpandFileName(folder);
    std::string root = ExpandFileName(driveRoot);
    if (!IsPathWithin(target, root))
        root.assign(1, '/');
    std::vector<std::string> chain{root};
    // Starts the search past the root's own separator. For root "/mnt/a" and target "/mnt/a/x/y"
    // it starts at 7, finds the slash at 8 and adds "/mnt/a/x"; the target itself follows after
    // the loop.
    const size_t start = root == "/" ? 1 : root.size() + 1;
    for (size_t slash = target.find('/', start); slash != std::string::npos; slash = target.find('/', slash + 1))
        chain.push_back(target.substr(0, slash));
    // When the folder is the root itself, the chain holds it only once.
    if (target != root)
        chain.push_back(target);
    return chain;
}

std::string DisplayName(const std::string& bytes)
{
    NameDecoder decoder;
    return decoder.ToUtf8(bytes);
}
