/*
 * Finds the folder that stands in for the Windows directory and turns profile file names into
 * paths. The environment is read afresh on each call, and the chosen folder is created when
 * missing, so even resolving a bare file name can make folders. Inner steps hand back an errno
 * value and a Win32 code; the outer functions pass these to FailWith.
 */
#include "Win32Internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/stat.h>

namespace win32 {

namespace {

// Like mkdir -p, but every folder it makes gets exactly 0700, whatever the
// umask: this folder holds the user's settings.
bool MakeFolders(const std::string& dir, int& err)
{
    struct stat st;
    // Starting at 1 keeps a leading slash from giving an empty prefix: "/a/b" tries "/a", then
    // "/a/b".
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        const std::string prefix = dir.substr(0, i);
        if (stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            err = ENOTDIR;
            return false;
        }
        if (errno != ENOENT) {
            err = errno;
            return false;
        }
        if (mkdir(prefix.c_str(), 0700) == 0) {
            chmod(prefix.c_str(), 0700);
            continue;
        }
        // Someone else may have made it in the meantime.
        if (errno == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // If stat found something other than a folder, errno is still EEXIST from mkdir and
        // becomes ENOTDIR; if stat failed, its own error is passed on.
        err = errno == EEXIST ? ENOTDIR : errno;
        return false;
    }
    return true;
}

} // namespace

bool WindowsDirectory(std::string& dir, int& err, DWORD& code)
{
    const char* windir = std::getenv("WINDIR");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // WINDIR is taken even when relative; the other two count only when they start with a slash.
    if (windir != nullptr && windir[0] != '\0') {
        dir = windir;
    } else if (xdg != nullptr && xdg[0] == '/') {
        dir = xdg;
    } else if (home != nullptr && home[0] == '/') {
        dir = home;
        if (dir.back() != '/')
            dir += '/';
        dir += ".config";
    } else {
        err = ENOENT;
        code = ERROR_ENVVAR_NOT_FOUND;
        return false;
    }

    struct stat st;
    // The usual case ends here; a stat that fails for whatever reason is left to MakeFolders,
    // which finds the error to report.
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (!MakeFolders(dir, err)) {
        // ENOENT here means a folder vanished under us; to a caller it is a bad path.
        code = err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err);
        return false;
    }
    return true;
}

bool ProfilePath(const char* fileName, std::string& path)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        FailWith(EINVAL, ERROR_INVALID_PARAMETER);
        return false;
    }
    // Any slash means the name is used as given, so "./a.ini" stays relative to the current
    // directory. A backslash does not count.
    if (std::strchr(fileName, '/') != nullptr) {
        path = fileName;
        return true;
    }
    int err = 0;
    DWORD code = ERROR_SUCCESS;
    if (!WindowsDirectory(path, err, code)) {
        FailWith(err, code);
        return false;
    }
    path += '/';
    path += fileName;
    return true;
}

} // namespace win32

extern "C" UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    // The callers may be C code, so no exception may leave this function.
    try {
        if (lpBuffer == nullptr && uSize != 0) {
            win32::FailWith(EINVAL, ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::string dir;
        int err = 0;
        DWORD code = ERROR_SUCCESS;
        if (!win32::WindowsDirectory(dir, err, code)) {
            win32::FailWith(err, code);
            return 0;
        }
        // Keeps the + 1 below from wrapping to 0.
        if (dir.size() >= UINT_MAX) {
            win32::FailWith(ENAMETOOLONG);
            return 0;
        }
        const UINT needed = static_cast<UINT>(dir.size()) + 1;
        // For "/home/u/.config" (15 bytes) needed is 16: a uSize of 15 returns 16, a uSize of 16
        // copies and returns 15. A null buffer with uSize 0 also returns here, before the copy.
        if (uSize < needed)
            return needed;
        std::memcpy(lpBuffer, dir.c_str(), needed);
        return needed - 1;
    } catch (const std::exception&) { // only allocation can throw here
        win32::FailWith(ENOMEM);
        return 0;
    }
}
