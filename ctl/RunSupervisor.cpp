#include "RunSupervisor.h"

#include "ChildProcess.h"
#include "Commands.h"
#include "DescriptorPassing.h"
#include "ExitStatus.h"
#include "ForwardedSignals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Describe(int status)
{
    if (WIFEXITED(status))
        return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

int ShellStatus(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kExitNoProtection;
}

class Supervisor {
public:
    Supervisor(pid_t bwrap, UniqueFd channel, int signals, std::uint64_t ignored, bool ownGroup)
        : bwrap_(bwrap),
          channel_(std::move(channel)),
          signals_(signals),
          ignored_(ignored),
          ownGroup_(ownGroup),
          bwrapFd_(OpenProcess(bwrap))
    {
    }

    int Run(const std::string& command)
    {
        int status = 0;
        if (!bwrapFd_.Valid()) {
            // Without a pidfd there is no safe way to wait and forward at
            // the same time; wait plainly (signals are then not forwarded).
            while (waitpid(bwrap_, &status, 0) < 0 && errno == EINTR) {}
            return Finish(status, command);
        }
        for (;;) {
            pollfd fds[3] = {{bwrapFd_.Get(), POLLIN, 0}, {signals_, POLLIN, 0}, {channel_.Get(), POLLIN, 0}};
            const nfds_t count = channel_.Valid() ? 3 : 2;
            if (poll(fds, count, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (count == 3 && fds[2].revents)
                ReadChannel();
            if (fds[1].revents)
                ReadSignals();
            if (fds[0].revents)
                break;
        }
        while (waitpid(bwrap_, &status, 0) < 0 && errno == EINTR) {}
        return Finish(status, command);
    }

private:
    // The step inside reports the start with a byte and a pidfd of itself
    // (pids inside the sandbox's PID namespace mean nothing out here); a
    // report without one is no start.
    void ReadChannel()
    {
        char byte = 0;
        UniqueFd command = ReceiveDescriptor(channel_.Get(), byte);
        if (!command.Valid() && errno == EINTR)
            return;
        if (command.Valid()) {
            commandFd_ = std::move(command);
            started_ = true;
            (void)!write(channel_.Get(), "k", 1);
        }
        channel_.Reset();
        for (const int signo : pending_)
            Forward(signo);
        pending_.clear();
    }

    void ReadSignals()
    {
        signalfd_siginfo info;
        while (read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
            const int signo = int(info.ssi_signo);
            received_ |= SignalBit(signo);
            if (ignored_ & SignalBit(signo))
                continue;
            if (!started_) {
                pending_.push_back(signo);
                continue;
            }
            // The terminal sends its signals to the whole foreground process
            // group, the command included: it has had this one already
            // unless it is in a group of its own.
            if (info.ssi_code == SI_KERNEL && !ownGroup_)
                continue;
            Forward(signo);
        }
    }

    void Forward(int signo)
    {
        if (commandFd_.Valid())
            SignalProcess(commandFd_.Get(), signo);
    }

    int Finish(int status, const std::string& command)
    {
        if (started_)
            return ShellStatus(status);
        // Interrupted before the command started: it did not run, and the
        // caller asked for that.
        if (WIFEXITED(status) && WEXITSTATUS(status) > 128 && (received_ & SignalBit(WEXITSTATUS(status) - 128)))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status) && (received_ & SignalBit(WTERMSIG(status))))
            return 128 + WTERMSIG(status);
        Complain("the protection could not be set up (bwrap ended with " + Describe(status) + "); " + command
                 + " was not run");
        return kExitNoProtection;
    }

    pid_t bwrap_;
    UniqueFd channel_;
    int signals_;
    std::uint64_t ignored_;
    bool ownGroup_;
    UniqueFd bwrapFd_;
    UniqueFd commandFd_;
    bool started_ = false;
    std::uint64_t received_ = 0;
    std::vector<int> pending_;
};

} // namespace

HeldSignals HoldForwardedSignals()
{
    HeldSignals held;
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (const int signo : kForwardedSignals)
        sigaddset(&forwarded, signo);
    sigprocmask(SIG_BLOCK, &forwarded, &held.callerMask);
    for (const int signo : kForwardedSignals) {
        struct sigaction old {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(signo, &ignore, &old);
        if (old.sa_handler == SIG_IGN)
            held.ignored |= SignalBit(signo);
    }
    held.signals.Reset(signalfd(-1, &forwarded, SFD_CLOEXEC | SFD_NONBLOCK));
    return held;
}

int Supervise(pid_t bwrap, UniqueFd channel, const HeldSignals& held, const std::string& command, bool ownGroup)
{
    Supervisor supervisor(bwrap, std::move(channel), held.signals.Get(), held.ignored, ownGroup);
    return supervisor.Run(command);
}
