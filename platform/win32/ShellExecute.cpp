// ShellExecuteA on Linux: web addresses go to the desktop's URL opener.

#include "windows.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

HINSTANCE Result(std::intptr_t value)
{
    return reinterpret_cast<HINSTANCE>(value);
}

bool IsWebAddress(const char* text)
{
    if (!text)
        return false;
    const bool web = strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
    if (!web)
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

bool IsExplorer(const char* file)
{
    if (!file)
        return false;
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return strcasecmp(base, "explorer.exe") == 0 || strcasecmp(base, "explorer") == 0;
}

// Starts xdg-open with the address as its one argument, in a grandchild so
// that it is never ours to reap. The grandchild tells through a close-on-exec
// pipe whether exec failed: an empty read means it started.
HINSTANCE OpenAddress(const char* address)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return Result(ERROR_GEN_FAILURE);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return Result(ERROR_GEN_FAILURE);
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        char program[] = "xdg-open";
        std::string argument = address;
        char* argv[] = {program, argument.data(), nullptr};
        execvp(program, argv);
        const int error = errno;
        (void)!write(pipeFds[1], &error, sizeof error);
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(pipeFds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Result(ERROR_GEN_FAILURE);
    if (got == 0)
        return Result(42);
    if (error == ENOENT || error == ENOTDIR)
        return Result(ERROR_FILE_NOT_FOUND);
    if (error == EACCES || error == EPERM)
        return Result(SE_ERR_ACCESSDENIED);
    return Result(ERROR_GEN_FAILURE);
}

}  // namespace

extern "C" HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR, INT)
{
    if (lpOperation && strcasecmp(lpOperation, "open") != 0)
        return Result(SE_ERR_NOASSOC);
    if (IsExplorer(lpFile) && IsWebAddress(lpParameters))
        return OpenAddress(lpParameters);
    if (IsWebAddress(lpFile) && (!lpParameters || !*lpParameters))
        return OpenAddress(lpFile);
    return Result(SE_ERR_NOASSOC);
}
