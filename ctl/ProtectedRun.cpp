#include "ProtectedRun.h"

#include "ChildProcess.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "FolderIdentities.h"
#include "PathChecks.h"
#include "RunPlan.h"
#include "RunSupervisor.h"
#include "SandboxedExec.h"
#include "SeccompFilter.h"
#include "SettingsFile.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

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

bool Exists(const std::string& path, bool wantFolder)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) == wantFolder);
}

std::optional<std::string> RealPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string real = resolved;
    std::free(resolved);
    return real;
}

// The real path of a file, or of its folder when the file does not exist yet.
std::string RealPathOr(const std::string& path)
{
    if (auto real = RealPath(path))
        return *real;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return path;
    const auto folder = RealPath(path.substr(0, slash));
    return folder ? *folder + path.substr(slash) : path;
}

// The session's services that act for whoever asks: the D-Bus session bus
// and the systemd user manager. Their sockets are covered inside, so that
// the command cannot have them change the folders for it.
void HideSession(SandboxPlan& plan)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder
        = runtime && runtime[0] == '/' ? std::string(runtime) : "/run/user/" + std::to_string(getuid());
    std::vector<std::string> sockets = {folder + "/bus"};
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        const std::string text = address;
        const std::string key = "unix:path=";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const std::size_t end = text.find_first_of(",;", at);
            sockets.push_back(text.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size()));
        }
    }
    for (const std::string& socket : sockets)
        if (!socket.empty() && Exists(socket, false))
            plan.hiddenSockets.push_back(RealPathOr(socket));
    if (Exists(folder + "/systemd", true))
        plan.hiddenFolders.push_back(RealPathOr(folder + "/systemd"));
}

// A descriptor for bwrap or the step inside, numbered above those the
// command keeps (3..keep+2) and left open across exec.
UniqueFd Above(UniqueFd fd, unsigned keep)
{
    if (!fd.Valid())
        return fd;
    return UniqueFd(fcntl(fd.Get(), F_DUPFD, int(3 + keep)));
}

UniqueFd MemoryFile(const std::string& bytes)
{
    UniqueFd fd(memfd_create("dudezadezctl-checks", MFD_CLOEXEC));
    if (!fd.Valid())
        return fd;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return {};
        done += std::size_t(n);
    }
    if (lseek(fd.Get(), 0, SEEK_SET) != 0)
        return {};
    return fd;
}

// Says which entries lead to another folder than the one they were listed
// for (retargeted, perhaps by a command run before); true when one does.
// For a protected folder, the folder compared is the one its check will
// hold the bind to inside, from the same look: compared in a look of its
// own, a folder exchanged with the listed one in between would pass here
// and then be protected in the listed one's place.
bool ReportRetargetedEntries(const std::vector<std::string>& entries, const FolderSelection& selection,
                             const std::vector<PathCheck>& checks, const FolderIdentities& known,
                             const std::string& prefix)
{
    std::unordered_map<std::string_view, const PathCheck*> checked;
    for (const PathCheck& check : checks)
        checked.emplace(check.path, &check);
    bool retargeted = false;
    for (const std::string& entry : entries) {
        const auto was = known.find(entry);
        const auto real = selection.realPaths.find(entry);
        if (was == known.end() || real == selection.realPaths.end())
            continue;
        const auto check = checked.find(real->second);
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        if (check != checked.end()) {
            device = check->second->device;
            inode = check->second->inode;
        } else if (struct stat st; stat(entry.c_str(), &st) == 0) {
            device = std::uint64_t(st.st_dev);
            inode = std::uint64_t(st.st_ino);
        } else {
            continue;
        }
        if (device == was->second.device && inode == was->second.inode)
            continue;
        retargeted = true;
        Complain(prefix + entry + " now leads to " + real->second + ", not to the folder it was listed for ("
                 + was->second.realPath + ")");
    }
    return retargeted;
}

} // namespace

FolderSelection SelectListedFolders(const std::vector<std::string>& entries)
{
    return SelectFolders(entries, LookUpFolder);
}

SandboxPlan PlanSandbox(const std::vector<std::string>& protect, bool shareSession)
{
    // The list and the identities stay as they are inside: the files
    // themselves read-only, and every folder above them and above the
    // protected folders pinned, so that none can be renamed away.
    SandboxPlan plan;
    plan.binds.readOnly = protect;
    const std::string settings = SettingsFilePath();
    std::vector<std::string> pinnedBelow = protect;
    for (const std::string& file : {settings, settings + ".lock", FolderIdentitiesPath()}) {
        const std::string real = RealPathOr(file);
        pinnedBelow.push_back(real);
        if (Exists(real, false))
            plan.binds.readOnly.push_back(real);
    }
    for (std::string& folder : AncestorFolders(pinnedBelow))
        if (Exists(folder, true))
            plan.binds.pinned.push_back(std::move(folder));
    if (!shareSession)
        HideSession(plan);
    plan.environment.emplace_back(kInsideRunVariable, "1");
    return plan;
}

int RunCommand(const Options& options)
{
    const std::string& command = options.operands.front();
    const auto notRun = [&](const std::string& why) {
        Complain(why + "; " + command + " was not run");
        return int(kExitNoProtection);
    };
    std::vector<std::string> entries;
    try {
        const TStringList list = FolderListStore().ReadOrRaise();
        for (int i = 0; i < list.Count(); ++i)
            entries.push_back(list.Get(i));
    } catch (const Exception& e) {
        return notRun(e.Message);
    }

    const FolderSelection selection = SelectListedFolders(entries);
    for (const auto& [entry, why] : selection.skipped) {
        if (options.strict)
            Complain(entry + ": " + why + "; cannot protect it");
        else
            Complain("warning: " + entry + ": " + why + "; not protected");
    }
    std::vector<PathCheck> checks;
    std::string error;
    if (!AddChecksOfChains(selection.protect, checks, error))
        return notRun("cannot look at " + error);
    const std::string identitiesPath = FolderIdentitiesPath();
    const bool retargeted = ReportRetargetedEntries(entries, selection, checks, ReadFolderIdentities(identitiesPath),
                                                    options.strict ? "" : "warning: ");
    if (options.strict && (retargeted || !selection.skipped.empty())) {
        Complain("--strict: " + command + " was not run");
        return kExitNoProtection;
    }
    if (entries.empty())
        Complain("warning: the list of protected folders is empty; nothing is protected");
    if (!RememberFolderIdentities(identitiesPath, entries, error))
        Complain("warning: cannot remember which folders are listed: " + error);

    const std::string bwrap = kBwrapProgram;
    if (access(bwrap.c_str(), X_OK) != 0) {
        Complain(bwrap + " not found (install the package bubblewrap); " + command + " was not run");
        return kExitNotFound;
    }
    const std::string self = SelfPath();
    if (self.empty())
        return notRun(std::string("cannot find this program's own file: ") + std::strerror(errno));

    SandboxPlan plan = PlanSandbox(selection.protect, options.shareSession);
    plan.bwrap = bwrap;

    UniqueFd seccomp = Above(TerminalInjectionFilter(error), options.preserveFds);
    if (!seccomp.Valid())
        return notRun(error.empty() ? std::string("cannot hold the seccomp filter: ") + std::strerror(errno) : error);
    UniqueFd checked = Above(MemoryFile(EncodePathChecks(checks)), options.preserveFds);
    if (!checked.Valid())
        return notRun(std::string("cannot hand over the paths to check: ") + std::strerror(errno));
    UniqueFd binds = Above(MemoryFile(EncodeInsideBinds(plan.binds)), options.preserveFds);
    if (!binds.Valid())
        return notRun(std::string("cannot hand over the folders to protect: ") + std::strerror(errno));
    plan.seccompFd = seccomp.Get();

    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return notRun(std::string("cannot start bwrap: ") + std::strerror(errno));
    UniqueFd ours(channel[0]);
    // The sandbox's end stays open across bwrap's exec and into the sandbox
    // (bwrap's monitor closes it in itself).
    UniqueFd theirs = Above(UniqueFd(channel[1]), options.preserveFds);
    if (!theirs.Valid())
        return notRun(std::string("cannot start bwrap: ") + std::strerror(errno));

    InsideStep step;
    step.channel = theirs.Get();
    step.keepFds = options.preserveFds;
    step.checks = checked.Get();
    step.binds = binds.Get();
    const HeldSignals held = HoldForwardedSignals();
    step.ignored = held.ignored;
    const std::vector<std::string> args = SandboxArguments(plan, InsideArguments(self, step, options.operands));
    if (args.size() - 1 > kBwrapMaxArguments)
        return notRun("the command line is too long: bwrap takes at most " + std::to_string(kBwrapMaxArguments)
                      + " arguments and this one needs " + std::to_string(args.size() - 1) + " (those of " + command
                      + " and " + std::to_string(args.size() - 1 - options.operands.size()) + " of run's own)");
    const pid_t pid = SpawnProgram(bwrap, args, held.callerMask);
    const int spawnError = errno;
    theirs.Reset();
    seccomp.Reset();
    checked.Reset();
    binds.Reset();
    if (pid < 0) {
        Complain("cannot start " + bwrap + ": " + std::strerror(spawnError) + "; " + command + " was not run");
        return spawnError == ENOENT ? kExitNotFound : kExitNoProtection;
    }
    return Supervise(pid, std::move(ours), held, command);
}
