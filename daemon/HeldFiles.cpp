/*
 * Treats paths as hints: a name read from /proc counts only after a fresh stat finds the held
 * file's identity there, while WherePathLeads starts from a path and only words the result.
 */
#include "HeldFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool HeldFileDeleted(int fd)
{
    struct stat st {};
    return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

std::string HeldFilePath(int fd, const FileIdentity& identity)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof(buffer) - 1);
    // A file out of the daemon's reach shows a path from another root.
    if (n <= 0 || buffer[0] != '/')
        return {};
    // readlink adds no NUL, so n gives the length.
    const std::string seen(buffer, n);
    struct stat st {};
    // A deleted file's link reads like "/x (deleted)", and a mount may hide the path; comparing
    // identities turns both away.
    if (stat(seen.c_str(), &st) != 0 || KernelDeviceNumber(st.st_dev) != identity.dev || st.st_ino != identity.ino)
        return {};
    return seen;
}

std::string WherePathLeads(const char* path)
{
    char real[PATH_MAX];
    std::string text = realpath(path, real) != nullptr ? std::string("to ") + real
                                                       : std::string("nowhere (") + std::strerror(errno) + ")";
    char target[PATH_MAX];
    const ssize_t n = readlink(path, target, sizeof(target) - 1);
    if (n > 0)
        text += ", a link to " + std::string(target, n);
    return text;
}
