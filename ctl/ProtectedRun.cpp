#include "ProtectedRun.h"

#include "ChildProcess.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "FolderListUpdate.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Signals passed on to the command. Stop and continue are left to the
// process group, which the command shares with the caller's job.
constexpr int kForwarded[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

std::uint64_t Bit(int signo)
{
    return std::uint64_t(1) << signo;
}

FolderLookup LookUpFolder(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {std::nullopt, errno == ENOENT ? std::string("missing") : std::string(std::strerror(errno))};
    FolderLookup found{std::string(resolved), {}};
    std::free(resolved);
    return found;
}

// Orders paths so that everything below a folder comes right after it:
// bytes compared as unsigned, with '/' before every other byte.
bool TreeOrder(const std::string& a, const std::string& b)
{
    const auto key = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)) + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return key(x) < key(y); });
}

bool IsWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
        && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string SelfPath()
{
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || std::size_t(n) >= buffer.size())
        return {};
    buffer.resize(std::size_t(n));
    return buffer;
}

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

// Waits for bwrap and passes signals on; see ProtectedRun.h.
class Supervisor {
public:
    Supervisor(pid_t bwrap, int channel, int signals, std::uint64_t ignored)
        : bwrap_(bwrap), channel_(channel), signals_(signals), ignored_(ignored)
    {
        bwrapFd_ = OpenProcess(bwrap);
    }

    ~Supervisor()
    {
        for (int fd : {channel_, bwrapFd_, commandFd_})
            if (fd >= 0)
                close(fd);
    }

    int Run(const std::string& command)
    {
        int status = 0;
        if (bwrapFd_ < 0) {
            // Without a pidfd there is no safe way to wait and forward at
            // the same time; wait plainly (signals are then not forwarded).
            while (waitpid(bwrap_, &status, 0) < 0 && errno == EINTR) {
            }
            return Finish(status, command);
        }
        for (;;) {
            pollfd fds[3] = {{bwrapFd_, POLLIN, 0}, {signals_, POLLIN, 0}, {channel_, POLLIN, 0}};
            const nfds_t count = channel_ >= 0 ? 3 : 2;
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
        while (waitpid(bwrap_, &status, 0) < 0 && errno == EINTR) {
        }
        return Finish(status, command);
    }

private:
    void ReadChannel()
    {
        char buffer[32];
        const ssize_t n = read(channel_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        if (n > 0)
            report_.append(buffer, std::size_t(n));
        if (report_.find('\n') != std::string::npos) {
            const long pid = std::strtol(report_.c_str(), nullptr, 10);
            commandFd_ = pid > 0 ? OpenProcess(pid_t(pid)) : -1;
            started_ = true;
            // The command waits for this byte, so its pid stays its own
            // until the descriptor above holds it.
            (void)!write(channel_, "k", 1);
        } else if (n > 0) {
            return;
        }
        close(channel_);
        channel_ = -1;
        for (const int signo : pending_)
            Forward(signo);
        pending_.clear();
    }

    void ReadSignals()
    {
        signalfd_siginfo info;
        while (read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
            const int signo = int(info.ssi_signo);
            received_ |= Bit(signo);
            if (ignored_ & Bit(signo))
                continue;
            if (!started_) {
                pending_.push_back(signo);
                continue;
            }
            // The terminal sends its signals to the whole foreground process
            // group, the command included: it has had this one already.
            if (info.ssi_code == SI_KERNEL)
                continue;
            Forward(signo);
        }
    }

    void Forward(int signo)
    {
        if (commandFd_ >= 0)
            SignalProcess(commandFd_, signo);
    }

    int Finish(int status, const std::string& command)
    {
        if (started_)
            return ShellStatus(status);
        // Interrupted before the command started: it did not run, and the
        // caller asked for that.
        if (WIFEXITED(status) && WEXITSTATUS(status) > 128 && (received_ & Bit(WEXITSTATUS(status) - 128)))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status) && (received_ & Bit(WTERMSIG(status))))
            return 128 + WTERMSIG(status);
        Complain("the protection could not be set up (bwrap ended with " + Describe(status) + "); " + command +
                 " was not run");
        return kExitNoProtection;
    }

    pid_t bwrap_;
    int channel_;
    int signals_;
    std::uint64_t ignored_;
    int bwrapFd_ = -1;
    int commandFd_ = -1;
    bool started_ = false;
    std::string report_;
    std::uint64_t received_ = 0;
    std::vector<int> pending_;
};

} // namespace

FolderSelection SelectFolders(const std::vector<std::string>& entries,
                              const std::function<FolderLookup(const std::string&)>& lookUp)
{
    FolderSelection selection;
    std::vector<std::string> real;
    for (const std::string& entry : entries) {
        if (entry.empty() || entry[0] != '/') {
            selection.skipped.emplace_back(entry, "not an absolute path");
            continue;
        }
        FolderLookup found = lookUp(entry);
        if (found.realPath)
            real.push_back(std::move(*found.realPath));
        else
            selection.skipped.emplace_back(entry, found.problem);
    }
    // bwrap binds each folder recursively, so a folder inside another that
    // is bound already needs no bind of its own; and bwrap's time grows with
    // the square of the number of binds.
    std::sort(real.begin(), real.end(), TreeOrder);
    for (std::string& path : real) {
        if (selection.protect.empty() || !IsWithin(path, selection.protect.back()))
            selection.protect.push_back(std::move(path));
    }
    return selection;
}

std::vector<std::string> SandboxArguments(const std::string& bwrap, const std::vector<std::string>& readOnly,
                                          const std::vector<std::string>& inside)
{
    std::vector<std::string> args = {bwrap, "--dev-bind", "/", "/"};
    args.reserve(args.size() + 3 * readOnly.size() + 5 + inside.size());
    for (const std::string& folder : readOnly) {
        args.push_back("--ro-bind");
        args.push_back(folder);
        args.push_back(folder);
    }
    for (const char* arg : {"--cap-drop", "ALL", "--die-with-parent", "--"})
        args.push_back(arg);
    args.insert(args.end(), inside.begin(), inside.end());
    return args;
}

int RunCommand(const Options& options)
{
    const std::string& command = options.operands.front();
    std::vector<std::string> entries;
    try {
        const TStringList list = ReadStoredFolderList();
        for (int i = 0; i < list.Count(); ++i)
            entries.push_back(list.Get(i));
    } catch (const Exception& e) {
        Complain(e.Message + "; " + command + " was not run");
        return kExitNoProtection;
    }

    const FolderSelection selection = SelectFolders(entries, LookUpFolder);
    for (const auto& [entry, why] : selection.skipped) {
        if (options.strict)
            Complain(entry + ": " + why + "; cannot protect it");
        else
            Complain("warning: " + entry + ": " + why + "; not protected");
    }
    if (options.strict && !selection.skipped.empty()) {
        Complain("--strict: " + command + " was not run");
        return kExitNoProtection;
    }
    if (entries.empty())
        Complain("warning: the list of protected folders is empty; nothing is protected");

    const std::optional<std::string> bwrap = FindProgram("bwrap");
    if (!bwrap) {
        Complain("bwrap not found in PATH (install the package bubblewrap); " + command + " was not run");
        return kExitNotFound;
    }
    const std::string self = SelfPath();
    if (self.empty()) {
        Complain(std::string("cannot find this program's own file: ") + std::strerror(errno) + "; " + command +
                 " was not run");
        return kExitNoProtection;
    }

    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        Complain(std::string("cannot start bwrap: ") + std::strerror(errno) + "; " + command + " was not run");
        return kExitNoProtection;
    }
    // The sandbox's end stays open across bwrap's exec and into the sandbox
    // (bwrap's monitor closes it in itself).
    fcntl(channel[1], F_SETFD, 0);

    // Forwarded signals are blocked and read from a signalfd; bwrap gets them
    // ignored (blocked signals are still queued while ignored) and the
    // caller's mask.
    sigset_t forwarded, callerMask;
    sigemptyset(&forwarded);
    for (const int signo : kForwarded)
        sigaddset(&forwarded, signo);
    sigprocmask(SIG_BLOCK, &forwarded, &callerMask);
    std::uint64_t ignored = 0;
    for (const int signo : kForwarded) {
        struct sigaction old {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(signo, &ignore, &old);
        if (old.sa_handler == SIG_IGN)
            ignored |= Bit(signo);
    }
    const int signals = signalfd(-1, &forwarded, SFD_CLOEXEC | SFD_NONBLOCK);

    std::vector<std::string> inside = {self, kSandboxedExec, std::to_string(channel[1]), std::to_string(ignored), "--"};
    inside.insert(inside.end(), options.operands.begin(), options.operands.end());
    const pid_t pid = SpawnProgram(*bwrap, SandboxArguments(*bwrap, selection.protect, inside), callerMask);
    const int spawnError = errno;
    close(channel[1]);
    if (pid < 0) {
        close(channel[0]);
        Complain("cannot start " + *bwrap + ": " + std::strerror(spawnError) + "; " + command + " was not run");
        return spawnError == ENOENT ? kExitNotFound : kExitNoProtection;
    }
    Supervisor supervisor(pid, channel[0], signals, ignored);
    const int status = supervisor.Run(command);
    if (signals >= 0)
        close(signals);
    return status;
}

int SandboxedExec(int argc, char** argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        Complain(std::string(kSandboxedExec) + " is used by run inside its sandbox only");
        return kExitUsage;
    }
    const int channel = std::atoi(argv[2]);
    const std::uint64_t ignored = std::strtoull(argv[3], nullptr, 10);
    for (const int signo : kForwarded)
        signal(signo, (ignored & Bit(signo)) ? SIG_IGN : SIG_DFL);

    const std::string pid = std::to_string(getpid()) + "\n";
    char ack = 0;
    if (write(channel, pid.data(), pid.size()) != ssize_t(pid.size()) || read(channel, &ack, 1) != 1) {
        // Nobody is there to pass the command's status to: do not start it.
        Complain(std::string(argv[5]) + " was not run: dudezadezctl run has gone");
        return kExitNoProtection;
    }
    close(channel);
    execvp(argv[5], argv + 5);
    const int err = errno;
    Complain(std::string(argv[5]) + ": " + std::strerror(err));
    return err == ENOENT ? kExitNotFound : kExitCannotExecute;
}
