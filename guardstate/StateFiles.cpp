/*
 * Makes the state folder, and replaces and reads whole files in it. A replacement is written to
 * path.new and then renamed over path, so whoever opens path gets the old text or the new one,
 * never a half-written one. Failures go through Fail, which turns errno into the caller's error
 * text.
 */
#include "StateFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(std::string& error, const std::string& what)
{
    // Building the text may change errno, so it is saved first and put back for the caller.
    const int err = errno;
    error = what + ": " + std::strerror(err);
    errno = err;
    return false;
}

} // namespace

bool MakeStateFolder(const std::string& folder, std::string& error)
{
    // The umask cuts mkdir's mode (077 would leave 0700); chmod sets exactly 0755.
    if (mkdir(folder.c_str(), 0755) == 0)
        return chmod(folder.c_str(), 0755) == 0 || Fail(error, "cannot set the mode of " + folder);
    if (errno != EEXIST)
        return Fail(error, "cannot make " + folder);
    struct stat st;
    // lstat does not follow a link, so a symbolic link to a folder is refused with ENOTDIR too.
    if (lstat(folder.c_str(), &st) != 0)
        return Fail(error, folder);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return Fail(error, folder);
    }
    return true;
}

bool ReplaceStateFile(const std::string& folder, const std::string& path, const std::string& text, std::string& error)
{
    if (!MakeStateFolder(folder, error))
        return false;
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Fail(error, "cannot write " + temp);
    const bool written = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close may overwrite the errno of a failed write.
    const int err = errno;
    if (close(fd) != 0 || !written) {
        errno = written ? errno : err;
        Fail(error, "cannot write " + temp);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        Fail(error, "cannot replace " + path);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReadStateFile(const std::string& path, std::string& text, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "cannot read " + path);
    text.clear();
    char block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0) {
            Fail(error, "cannot read " + path);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(block, std::size_t(n));
    }
    close(fd);
    return true;
}
