#include "PathChecks.h"

#include "UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

bool AddChecksOfChain(const std::string& realPath, std::vector<PathCheck>& checks, std::string& error)
{
    std::size_t end = 1;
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
        end = realPath.find('/', end + 1);
        if (end == std::string::npos)
            end = realPath.size();
    }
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
    // A chain's checks come folder after folder: each walk goes on from
    // where the one before ended when its path is one name longer, rather
    // than from "/" again for every folder of every chain.
    UniqueFd walked;
    std::string walkedPath;
    for (const PathCheck& check : checks) {
        UniqueFd at;
        UniqueFd parent;
        std::string name;
        std::size_t start = 1;
        const std::size_t slash = check.path.rfind('/');
        const bool below = slash == 0 ? walkedPath == "/" && check.path.size() > 1
                                      : slash != std::string::npos && walkedPath.size() == slash
                                            && check.path.compare(0, slash, walkedPath) == 0;
        if (walked.Valid() && below) {
            at = std::move(walked);
            start = slash + 1;
        } else {
            at.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        walked.Reset();
        while (at.Valid() && start < check.path.size()) {
            std::size_t end = check.path.find('/', start);
            if (end == std::string::npos)
                end = check.path.size();
            name = check.path.substr(start, end - start);
            parent = std::move(at);
            at.Reset(openat(parent.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            start = end + 1;
        }
        if (check.nameInode && parent.Valid()) {
            if (NameInode(parent.Get(), name) != check.nameInode)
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
        walked = std::move(at);
        walkedPath = check.path;
    }
    return std::nullopt;
}
