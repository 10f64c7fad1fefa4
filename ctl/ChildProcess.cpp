/*
 * Finds a program, starts it without a shell and then refers to the child by a descriptor instead
 * of its pid. posix_spawn does no PATH search of its own, so SpawnProgram needs a path such as
 * FindProgram returns, not a bare name. The pid it gives back is what OpenProcess turns into the
 * descriptor that SignalProcess takes.
 */
#include "ChildProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

std::optional<std::string> FindProgram(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    // A folder usually passes X_OK too, where it means permission to enter, so the test for a
    // regular file is needed. stat follows symbolic links, so a link to a program counts.
    const auto executable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return executable(name) ? std::optional<std::string>(name) : std::nullopt;
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    // With "/a::/b" and the name ls this tries /a/ls, ./ls and /b/ls. After a trailing ':' start
    // equals path.size(), which gives the current folder once more before the loop ends.
    for (std::string::size_type start = 0;;) {
        const std::string::size_type end = path.find(':', start);
        // An empty PATH element is the current folder.
        std::string candidate = end == start || start == path.size()
                                    ? std::string(1, '.')
                                    : path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        candidate += '/';
        candidate += name;
        if (executable(candidate))
            return candidate;
        if (end == std::string::npos)
            return std::nullopt;
        start = end + 1;
    }
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& argv, const sigset_t& childMask,
                   const SpawnChanges& changes)
{
    // Everything the child needs is made here, before posix_spawn: it
    // allocates nothing between its fork and the exec.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    // The posix_spawn functions return their error number instead of setting errno, so it is
    // copied there for the caller.
    if (int err = posix_spawnattr_init(&attr)) {
        errno = err;
        return -1;
    }
    posix_spawnattr_setflags(&attr,
                             short(POSIX_SPAWN_SETSIGMASK | (changes.ownProcessGroup ? POSIX_SPAWN_SETPGROUP : 0)));
    posix_spawnattr_setsigmask(&attr, &childMask);
    // Group 0 means a new group numbered by the child's own pid. It has an effect only when
    // POSIX_SPAWN_SETPGROUP is among the flags.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open happens in the child and lands on exactly this number, replacing what the child
    // inherited there. O_RDWR makes it fit for input and output alike.
    for (const int fd : changes.onDevNull)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err) {
        errno = err;
        return -1;
    }
    return pid;
}

int OpenProcess(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

bool SignalProcess(int pidfd, int signo) { return syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0) == 0; }
