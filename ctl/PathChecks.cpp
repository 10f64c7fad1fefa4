#include "PathChecks.h"

#include "UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// The next folder's end in realPath after the one ending at end ("/" ends
// at 1).
std::size_t NextEnd(const std::string& realPath, std::size_t end)
{
    const std::size_t slash = realPath.find('/', end + 1);
    return slash == std::string::npos ? realPath.size() : slash;
}

// The checks of realPath's folders from the one ending at end down.
bool AddChainFrom(const std::string& realPath, std::size_t end, std::vector<PathCheck>& checks, std::string& error)
{
    for (;;) {
        const std::string path = realPath.substr(0, end);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        checks.push_back({path, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
        if (end >= realPath.size()) {
            // What the folder's name itself stands for in its parent, below
            // any mount on it: inside, the read-only bind must sit on that
            // very name, not on another one the path led to meanwhile.
            const std::size_t slash = realPath.rfind('/');
            const std::string parent = slash == 0 ? "/" : realPath.substr(0, slash);
            const std::string name = realPath.substr(slash + 1);
            if (DIR* dir = opendir(parent.c_str())) {
                while (const dirent* entry = readdir(dir))
                    if (name == entry->d_name)
                        checks.back().nameInode = std::uint64_t(entry->d_ino);
                closedir(dir);
            }
            return true;
        }
        end = NextEnd(realPath, end);
    }
}

} // namespace

bool AddChecksOfChain(const std::string& realPath, std::vector<PathCheck>& checks, std::string& error)
{
    return AddChainFrom(realPath, 1, checks, error);
}

bool AddChecksOfChains(const std::vector<std::string>& realPaths, std::vector<PathCheck>& checks, std::string& error)
{
    std::set<std::string> seen;
    for (const std::string& realPath : realPaths) {
        // The folders this chain shares with those before need no second
        // look: it goes on from the first one not seen yet.
        std::size_t end = 1;
        while (end < realPath.size() && seen.count(realPath.substr(0, end)))
            end = NextEnd(realPath, end);
        const std::size_t first = checks.size();
        if (!AddChainFrom(realPath, end, checks, error))
            return false;
        for (std::size_t i = first; i < checks.size(); ++i)
            seen.insert(checks[i].path);
    }
    return true;
}

std::string EncodePathChecks(const std::vector<PathCheck>& checks)
{
    std::string bytes;
    for (const PathCheck& check : checks) {
        bytes += std::to_string(check.device) + ' ' + std::to_string(check.inode) + ' '
                 + std::to_string(check.nameInode) + ' ' + check.path;
        bytes += '\0';
    }
    return bytes;
}

std::optional<std::vector<PathCheck>> DecodePathChecks(std::string_view bytes)
{
    std::vector<PathCheck> checks;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view record = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        PathCheck check;
        const char* p = record.data();
        const char* const last = record.data() + record.size();
        auto [afterDevice, e1] = std::from_chars(p, last, check.device);
        if (e1 != std::errc() || afterDevice == last || *afterDevice != ' ')
            return std::nullopt;
        auto [afterInode, e2] = std::from_chars(afterDevice + 1, last, check.inode);
        if (e2 != std::errc() || afterInode == last || *afterInode != ' ')
            return std::nullopt;
        auto [afterName, e3] = std::from_chars(afterInode + 1, last, check.nameInode);
        if (e3 != std::errc() || afterName == last || *afterName != ' ' || afterName + 1 == last || afterName[1] != '/')
            return std::nullopt;
        check.path.assign(afterName + 1, last);
        checks.push_back(std::move(check));
    }
    return checks;
}

namespace {

// The inode readdir gives for name in the folder at: that of the name
// itself, below any mount on it; 0 when it cannot be read.
std::uint64_t NameInode(int at, const std::string& name)
{
    const int fd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    std::uint64_t inode = 0;
    while (const dirent* entry = readdir(dir))
        if (name == entry->d_name)
            inode = std::uint64_t(entry->d_ino);
    closedir(dir);
    return inode;
}

} // namespace

std::optional<std::string> FindChangedPath(const std::vector<PathCheck>& checks)
{
    // The folders verified on the way down to the last check, with their
    // descriptors. Chains come folder after folder, so a check is nearly
    // always one name below one of them and is opened from there, rather
    // than walked from "/" again; the stack is as deep as the path.
    std::vector<std::pair<std::string, UniqueFd>> walked;
    for (const PathCheck& check : checks) {
        const std::size_t slash = check.path.rfind('/');
        const std::string above = slash == 0 ? std::string("/") : check.path.substr(0, slash);
        while (!walked.empty() && walked.back().first != above)
            walked.pop_back();
        UniqueFd ownedParent;
        UniqueFd at;
        int parent = -1;
        std::string name;
        if (check.path.size() > 1 && !walked.empty()) {
            parent = walked.back().second.Get();
            name = check.path.substr(slash + 1);
            at.Reset(openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        } else {
            walked.clear();
            at.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            for (std::size_t start = 1; at.Valid() && start < check.path.size();) {
                std::size_t end = check.path.find('/', start);
                if (end == std::string::npos)
                    end = check.path.size();
                name = check.path.substr(start, end - start);
                ownedParent = std::move(at);
                parent = ownedParent.Get();
                at.Reset(openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
                start = end + 1;
            }
        }
        if (check.nameInode && parent >= 0) {
            if (NameInode(parent, name) != check.nameInode)
                return check.path + " is no longer the folder it was when run started";
            struct statvfs fs;
            if (at.Valid() && (fstatvfs(at.Get(), &fs) != 0 || !(fs.f_flag & ST_RDONLY)))
                return check.path + " is not read-only";
        }
        struct stat st;
        if (!at.Valid() || fstat(at.Get(), &st) != 0)
            return check.path + ": " + std::strerror(errno);
        if (std::uint64_t(st.st_dev) != check.device || std::uint64_t(st.st_ino) != check.inode)
            return check.path + " is no longer the folder it was when run started";
        walked.emplace_back(check.path, std::move(at));
    }
    return std::nullopt;
}
