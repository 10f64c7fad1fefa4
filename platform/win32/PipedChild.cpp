#include "PipedChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Restores errno after the cleanup that follows a failed call.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

} // namespace

PipedChild::~PipedChild()
{
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
}

bool PipedChild::Start(const std::string& program, const std::vector<std::string>& argv, std::string input)
{
    // Standard input is a socket rather than a pipe: a send with
    // MSG_NOSIGNAL to a child that has stopped reading fails with EPIPE
    // instead of raising SIGPIPE, which would end the whole program.
    int in[2], out[2], err[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return false;
    UniqueFd inParent(in[0]), inChild(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    UniqueFd outParent(out[0]), outChild(out[1]);
    if (pipe2(err, O_CLOEXEC) != 0)
        return false;
    UniqueFd errParent(err[0]), errChild(err[1]);
    shutdown(inParent.Get(), SHUT_RD);

    // Everything the child needs is made before posix_spawn.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) {
        errno = e;
        return false;
    }
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        errno = e;
        return false;
    }
    // dup2 onto 0, 1 and 2 clears close-on-exec there.
    posix_spawn_file_actions_adddup2(&actions, inChild.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outChild.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errChild.Get(), STDERR_FILENO);
    // Descriptors that others opened without close-on-exec stay ours too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        errno = spawned;
        return false;
    }
    pid_ = pid;
    {
        KeepErrno keep;
        // Without pidfds (kernels before 5.3) Wait looks for the end itself.
        pidfd_.Reset(int(syscall(SYS_pidfd_open, pid, 0)));
    }
    SetNonBlocking(inParent.Get());
    SetNonBlocking(outParent.Get());
    SetNonBlocking(errParent.Get());
    input_ = std::move(inParent);
    outputFd_ = std::move(outParent);
    errorFd_ = std::move(errParent);
    pending_ = std::move(input);
    fed_ = 0;
    if (pending_.empty())
        input_.Reset();
    return true;
}

void PipedChild::Feed()
{
    while (input_.Valid() && fed_ < pending_.size()) {
        const ssize_t n = send(input_.Get(), pending_.data() + fed_, pending_.size() - fed_, MSG_NOSIGNAL);
        if (n > 0) {
            fed_ += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            break; // the child closed its input: the rest is not wanted
        }
    }
    input_.Reset();
}

bool PipedChild::Drain(UniqueFd& fd, std::string& into)
{
    char buffer[16384];
    while (fd.Valid()) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n > 0)
            into.append(buffer, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        else
            fd.Reset(); // the end, or an error that ends it as well
    }
    return true;
}

bool PipedChild::Reap(bool block)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
    if (got != pid_)
        return false;
    ended_ = true;
    signalled_ = WIFSIGNALED(status);
    status_ = signalled_ ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

bool PipedChild::Wait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
        pollfd fds[4];
        int n = 0;
        const auto add = [&](const UniqueFd& fd, short events) {
            if (fd.Valid())
                fds[n++] = pollfd{fd.Get(), events, 0};
        };
        add(input_, POLLOUT);
        add(outputFd_, POLLIN);
        add(errorFd_, POLLIN);
        add(pidfd_, POLLIN);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Without a pidfd the end is looked for every 20 ms.
        const int wait = int(std::clamp<long long>(left, 0, pidfd_.Valid() ? timeoutMs : 20));
        if (poll(fds, nfds_t(n), wait) < 0 && errno != EINTR)
            return false;
        Feed();
        Drain(outputFd_, output_);
        Drain(errorFd_, errorOutput_);
        // The end counts once the output has reached its end too, or when
        // the child has gone and left it to a process of its own.
        if (Reap(false)) {
            input_.Reset();
            Drain(outputFd_, output_);
            Drain(errorFd_, errorOutput_);
            outputFd_.Reset();
            errorFd_.Reset();
            pidfd_.Reset();
            break;
        }
        if (Clock::now() >= deadline)
            return false;
    }
    return true;
}
