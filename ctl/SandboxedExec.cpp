#include "SandboxedExec.h"

#include "Commands.h"
#include "ExitStatus.h"
#include "ForwardedSignals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

std::vector<std::string> InsideArguments(const std::string& self, int channel, std::uint64_t ignored,
                                         const std::vector<std::string>& command)
{
    std::vector<std::string> args = {self, kSandboxedExec, std::to_string(channel), std::to_string(ignored), "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

int SandboxedExec(int argc, char** argv)
{
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        Complain(std::string(kSandboxedExec) + " is used by run inside its sandbox only");
        return kExitUsage;
    }
    const int channel = std::atoi(argv[2]);
    const std::uint64_t ignored = std::strtoull(argv[3], nullptr, 10);
    for (const int signo : kForwardedSignals)
        signal(signo, (ignored & SignalBit(signo)) ? SIG_IGN : SIG_DFL);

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
