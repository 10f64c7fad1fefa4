/*
 * Keeps a record on disk of which real folder each entry led to. The two updating functions share
 * one path: read the old map, build a new one from it, ask the file system only about entries
 * without a record, then hand both maps to the writer, which compares their encoded bytes and
 * replaces the file if they differ. A failed read stops an update before anything is written.
 * Nothing here locks the file, so two overlapping updates can each start from the same old record.
 */
#include "FolderIdentities.h"

#include "UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Encode(const FolderIdentities& identities)
{
    std::string bytes;
    for (const auto& [entry, identity] : identities) {
        // The map iterates in key order, so equal maps give equal bytes, which the comparison
        // before writing relies on. The entry comes last in its part and ends at a NUL, so it may
        // contain spaces.
        bytes += std::to_string(identity.device) + ' ' + std::to_string(identity.inode) + ' ' + entry;
        bytes += '\0';
        bytes += identity.realPath;
        bytes += '\0';
    }
    return bytes;
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return true;
    // Searching from index 1 skips the leading slash, so mkdir never gets an empty name. For
    // "/a/b" it makes "/a", then finds no further slash and makes "/a/b" whole.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool WriteAll(int fd, const std::string& bytes)
{
    // write may take fewer bytes than asked for, so each round goes on from what is done.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Replaces the file with now, unless it holds the same as old. The new
// file gets a name no one can have taken beforehand: with a fixed one,
// anything left at that name would stop every later save.
bool WriteIfChanged(const std::string& path, const FolderIdentities& old, const FolderIdentities& now,
                    std::string& error)
{
    const std::string bytes = Encode(now);
    // Comparing sizes first spares encoding the old map when the counts already differ.
    if (now.size() == old.size() && bytes == Encode(old))
        return true;

    if (!MakeFolderIdentitiesFolder(path, error))
        return false;
    // The new file lies in the same folder as the old one because rename cannot cross file
    // systems. mkostemp fills in the X's in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    const auto fail = [&](const std::string& what) {
        // The text is built before unlink, which could overwrite errno.
        error = what + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    };
    // Handled apart from fail, as there is no new file to unlink yet.
    if (!fd.Valid()) {
        error = "cannot write a new " + path + ": " + std::strerror(errno);
        return false;
    }
    // The data is flushed and the file closed before the rename, so an error in either leaves the
    // old record in place.
    if (!WriteAll(fd.Get(), bytes) || fsync(fd.Get()) != 0 || !fd.Close())
        return fail("cannot write " + temp);
    if (rename(temp.c_str(), path.c_str()) != 0)
        return fail("cannot replace " + path);
    return true;
}

} // namespace

std::string FolderIdentitiesPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over, since it would make the location depend on the current
    // directory.
    if (state && state[0] == '/')
        return std::string(state) + "/dudezadez/identities";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "") + "/.local/state/dudezadez/identities";
}

bool MakeFolderIdentitiesFolder(const std::string& path, std::string& error)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    if (MakeFolders(folder))
        return true;
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
}

std::optional<FolderIdentity> CurrentIdentity(const std::string& entry)
{
    struct stat st;
    if (stat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // With a null buffer realpath allocates the result, so it has to be freed here once copied.
    char* real = realpath(entry.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    FolderIdentity identity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), real};
    std::free(real);
    return identity;
}

FolderIdentities ReadFolderIdentities(const std::string& path)
{
    FolderIdentities identities;
    std::string error;
    // The result can be ignored: parsing begins only after the whole file is read, so a failure
    // leaves the map empty.
    ReadFolderIdentities(path, identities, error);
    return identities;
}

bool ReadFolderIdentities(const std::string& path, FolderIdentities& identities, std::string& error)
{
    identities.clear();
    const auto fail = [&] {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    };
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid())
        return errno == ENOENT ? true : fail();
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail();
        if (n == 0)
            break;
        bytes.append(buffer, std::size_t(n));
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t headEnd = bytes.find('\0', at);
        // A missing first NUL is carried over as npos, so the one check below also drops a record
        // cut off at the end.
        const std::size_t realEnd = headEnd == std::string::npos ? headEnd : bytes.find('\0', headEnd + 1);
        if (realEnd == std::string::npos)
            break;
        const char* p = bytes.data() + at;
        const char* const last = bytes.data() + headEnd;
        FolderIdentity identity;
        // For "2049 131 /my docs" this reads 2049 and stops at the space, the next call reads 131,
        // and the rest up to the NUL, "/my docs", is the entry.
        auto [afterDevice, e1] = std::from_chars(p, last, identity.device);
        const bool deviceOk = e1 == std::errc() && afterDevice < last && *afterDevice == ' ';
        auto [afterInode, e2] = deviceOk ? std::from_chars(afterDevice + 1, last, identity.inode)
                                         : std::from_chars_result{last, std::errc::invalid_argument};
        if (deviceOk && e2 == std::errc() && afterInode < last && *afterInode == ' ') {
            identity.realPath = bytes.substr(headEnd + 1, realEnd - headEnd - 1);
            identities[std::string(afterInode + 1, last)] = std::move(identity);
        }
        at = realEnd + 1;
    }
    return true;
}

bool RememberFolderIdentities(const std::string& path, const std::vector<std::string>& listed, std::string& error)
{
    FolderIdentities old;
    if (!ReadFolderIdentities(path, old, error))
        return false;
    FolderIdentities now;
    // The set drops duplicates, so a folder listed twice is looked up once.
    const std::set<std::string> entries(listed.begin(), listed.end());
    for (const std::string& entry : entries) {
        if (const auto known = old.find(entry); known != old.end())
            now.insert(*known);
        else if (auto identity = CurrentIdentity(entry))
            now.emplace(entry, std::move(*identity));
    }
    return WriteIfChanged(path, old, now, error);
}

bool ChangeFolderIdentities(const std::string& path, const std::vector<std::string>& remember,
                            const std::vector<std::string>& forget, std::string& error)
{
    FolderIdentities old;
    if (!ReadFolderIdentities(path, old, error))
        return false;
    FolderIdentities now = old;
    // Forgetting comes first, so an entry in both lists gets a fresh identity instead of keeping
    // the old one.
    for (const std::string& entry : forget)
        now.erase(entry);
    for (const std::string& entry : remember)
        if (now.find(entry) == now.end())
            if (auto identity = CurrentIdentity(entry))
                now.emplace(entry, std::move(*identity));
    return WriteIfChanged(path, old, now, error);
}

void RememberFolderIdentities(const TStrings& listed)
{
    std::vector<std::string> entries;
    for (int i = 0; i < listed.Count(); ++i)
        entries.push_back(listed.Get(i));
    std::string error;
    RememberFolderIdentities(FolderIdentitiesPath(), entries, error);
}
