#include "ProtectedRun.h"

#include "ChildProcess.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "FolderListUpdate.h"
#include "RunPlan.h"
#include "RunSupervisor.h"
#include "SandboxedExec.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

FolderLookup LookUpFolder(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {std::nullopt, errno == ENOENT ? std::string("missing") : std::string(std::strerror(errno))};
    FolderLookup found{std::string(resolved), {}};
    std::free(resolved);
    return found;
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

} // namespace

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
    UniqueFd ours(channel[0]);
    UniqueFd theirs(channel[1]);
    // The sandbox's end stays open across bwrap's exec and into the sandbox
    // (bwrap's monitor closes it in itself).
    fcntl(theirs.Get(), F_SETFD, 0);

    const HeldSignals held = HoldForwardedSignals();
    const std::vector<std::string> inside = InsideArguments(self, theirs.Get(), held.ignored, options.operands);
    const pid_t pid = SpawnProgram(*bwrap, SandboxArguments(*bwrap, selection.protect, inside), held.callerMask);
    const int spawnError = errno;
    theirs.Reset();
    if (pid < 0) {
        Complain("cannot start " + *bwrap + ": " + std::strerror(spawnError) + "; " + command + " was not run");
        return spawnError == ENOENT ? kExitNotFound : kExitNoProtection;
    }
    return Supervise(pid, std::move(ours), held, command);
}
