#include "PathChecks.h"

#include "UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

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
        if (end >= realPath.size())
            return true;
        end = realPath.find('/', end + 1);
        if (end == std::string::npos)
            end = realPath.size();
    }
}

std::string EncodePathChecks(const std::vector<PathCheck>& checks)
{
    std::string bytes;
    for (const PathCheck& check : checks) {
        bytes += std::to_string(check.device) + ' ' + std::to_string(check.inode) + ' ' + check.path;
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
        if (e2 != std::errc() || afterInode == last || *afterInode != ' ' || afterInode[1] != '/')
            return std::nullopt;
        check.path.assign(afterInode + 1, last);
        checks.push_back(std::move(check));
    }
    return checks;
}

std::optional<std::string> FindChangedPath(const std::vector<PathCheck>& checks)
{
    for (const PathCheck& check : checks) {
        UniqueFd at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::size_t start = 1;
        while (at.Valid() && start < check.path.size()) {
            std::size_t end = check.path.find('/', start);
            if (end == std::string::npos)
                end = check.path.size();
            const std::string name = check.path.substr(start, end - start);
            at.Reset(openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            start = end + 1;
        }
        struct stat st;
        if (!at.Valid() || fstat(at.Get(), &st) != 0)
            return check.path + ": " + std::strerror(errno);
        if (std::uint64_t(st.st_dev) != check.device || std::uint64_t(st.st_ino) != check.inode)
            return check.path + " is no longer the folder it was when run started";
    }
    return std::nullopt;
}
