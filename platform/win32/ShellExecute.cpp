// ShellExecuteA on Linux: web addresses go to the desktop's URL opener.

#include "UniqueFd.h"
#include "windows.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

HINSTANCE Result(std::intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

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

// Every place execvp would try for the opener, in its order: each folder of
// PATH (an empty entry is the working folder), or the system's default
// folders when PATH is unset.
std::vector<std::string> OpenerCandidates()
{
    static const char kOpener[] = "xdg-open";
    std::string path;
    if (const char* value = getenv("PATH")) {
        path = value;
    } else {
        path.resize(confstr(_CS_PATH, nullptr, 0));
        if (!path.empty())
            confstr(_CS_PATH, path.data(), path.size());
        path.resize(strlen(path.c_str()));
    }
    std::vector<std::string> candidates;
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type colon = path.find(':', from);
        const std::string dir = path.substr(from, colon == std::string::npos ? colon : colon - from);
        candidates.push_back(dir.empty() ? kOpener : dir + "/" + kOpener);
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    return candidates;
}

// Runs in the grandchild, which holds a copy of a possibly multi-threaded
// process: only async-signal-safe calls, on data prepared before the fork.
// Returns only when no candidate could be executed, with execvp's errno.
int ExecOpener(char* const* paths, char* const* argv, char* const* env)
{
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL
            && (action.sa_handler != SIG_IGN || sig == SIGPIPE || sig == SIGXFSZ)) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            sigaction(sig, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0 && devNull != STDIN_FILENO) {
        dup2(devNull, STDIN_FILENO);
        close(devNull);
    }
    bool denied = false;
    int error = ENOENT;
    for (char* const* path = paths; *path; ++path) {
        execve(*path, argv, env);
        error = errno;
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT)
            return error;
    }
    return denied ? EACCES : error;
}

// Starts xdg-open with the address as its one argument, in a new session and
// in a grandchild, so that it is never ours to reap. Everything the children
// need is built before fork: after it, the copies of other threads' locks may
// be held forever, so the children neither allocate nor call anything that is
// not async-signal-safe. The grandchild tells through a close-on-exec pipe
// whether exec failed: an empty read means it started.
HINSTANCE OpenAddress(const char* address)
{
    std::vector<std::string> candidates = OpenerCandidates();
    std::vector<char*> paths;
    for (std::string& candidate : candidates)
        paths.push_back(candidate.data());
    paths.push_back(nullptr);
    char program[] = "xdg-open";
    std::string argument = address;
    char* argv[] = {program, argument.data(), nullptr};
    char* const* env = environ;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return Result(ERROR_GEN_FAILURE);
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    // No signal handler of the parent may run in the children before the
    // grandchild has put every handler back to the default.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t child = fork();
    if (child == 0) {
        if (setsid() < 0)
            _exit(1);
        const pid_t grandchild = _Fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        const int error = ExecOpener(paths.data(), argv, env);
        (void)!write(writeEnd.Get(), &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    writeEnd.Reset();
    if (child < 0) {
        errno = forkError;
        return Result(ERROR_GEN_FAILURE);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got;
    while ((got = read(readEnd.Get(), &error, sizeof error)) < 0 && errno == EINTR) {}
    readEnd.Reset();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Result(ERROR_GEN_FAILURE);
    if (got == 0)
        return Result(42);
    if (got != sizeof error)
        return Result(ERROR_GEN_FAILURE);
    if (error == ENOENT || error == ENOTDIR)
        return Result(ERROR_FILE_NOT_FOUND);
    if (error == EACCES || error == EPERM)
        return Result(SE_ERR_ACCESSDENIED);
    return Result(ERROR_GEN_FAILURE);
}

} // namespace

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
