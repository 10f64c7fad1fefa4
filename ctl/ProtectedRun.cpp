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
#include "StartingPoint.h"
#include "SysUtils.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The real path and the identity from one open: looked up twice, a parent
// exchanged in between would give the path of one folder and the identity
// of another.
FolderLookup LookUpFolder(const std::string& path)
{
    const UniqueFd at(open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st;
    if (!at.Valid() || fstat(at.Get(), &st) != 0)
        return {std::nullopt, errno == ENOENT ? std::string("missing") : std::string(std::strerror(errno))};
    std::string real = DescriptorPath(at.Get());
    if (real.empty() || real[0] != '/')
        return {std::nullopt, "cannot tell its real path"};
    return {std::move(real), {}, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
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

// A folder only its owner can enter, as $XDG_RUNTIME_DIR must be: then
// it can be hidden whole.
bool IsOwnPrivateFolder(const std::string& path)
{
    struct stat st;
    return path != "/" && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
           && (st.st_mode & 077) == 0;
}

std::string UserName()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : std::to_string(getuid());
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The paths of the Unix sockets in a D-Bus address ("unix:path=…") or a
// container engine's ("unix://…").
void AddSocketPaths(const std::string& address, const std::string& key, std::vector<std::string>& paths)
{
    for (std::size_t at = address.find(key); at != std::string::npos; at = address.find(key, at + 1)) {
        const std::size_t end = address.find_first_of(",;", at);
        paths.push_back(address.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size()));
    }
}

// Covers, inside, the servers outside that run commands or change files for
// whoever reaches them: each folder of sockets with an empty tmpfs, each
// socket elsewhere with /dev/null.
void HideServers(SandboxPlan& plan, SessionAccess access)
{
    const std::string uid = std::to_string(getuid());
    const std::string runtimeVariable = Variable("XDG_RUNTIME_DIR");
    const std::string runtime = runtimeVariable[0] == '/' ? runtimeVariable : "/run/user/" + uid;
    const std::string tmp = Variable("TMPDIR")[0] == '/' ? Variable("TMPDIR") : "/tmp";
    const std::string tmux = Variable("TMUX_TMPDIR")[0] == '/' ? Variable("TMUX_TMPDIR") : "/tmp";
    const std::string user = UserName();
    std::vector<std::string> places = {
        tmux + "/tmux-" + uid,
        "/run/screen/S-" + user,
        "/var/run/screen/S-" + user,
        "/tmp/screens/S-" + user,
        "/tmp/emacs" + uid,
        tmp + "/emacs" + uid,
        "/run/docker.sock",
        "/var/run/docker.sock",
        "/run/podman",
        "/run/containerd/containerd.sock",
    };
    if (Variable("SCREENDIR")[0] == '/')
        places.push_back(Variable("SCREENDIR"));
    AddSocketPaths(Variable("DOCKER_HOST"), "unix://", places);
    AddSocketPaths(Variable("DBUS_SESSION_BUS_ADDRESS"), "unix:path=", places);
    std::string wholeRuntime;
    if (IsOwnPrivateFolder(runtime)) {
        wholeRuntime = RealPathOr(runtime);
        plan.hiddenFolders.push_back(wholeRuntime);
        // Programs with a window need the Wayland socket; it takes no
        // requests to run a command or write a file.
        const std::string display = Variable("WAYLAND_DISPLAY").empty() ? "wayland-0" : Variable("WAYLAND_DISPLAY");
        const std::string socket = display[0] == '/' ? display : runtime + "/" + display;
        if (access != SessionAccess::Isolated && Exists(socket, false)) {
            const std::string real = RealPathOr(socket);
            if (IsPathWithin(real, wholeRuntime))
                plan.keptSockets.push_back(real);
        }
    } else {
        for (const char* name : {"bus", "systemd", "emacs", "at-spi", "podman", "docker.sock", "pulse", "pipewire-0"})
            places.push_back(runtime + "/" + name);
    }
    if (access == SessionAccess::Isolated) {
        places.push_back("/tmp/.X11-unix");
        plan.ownNetwork = true;
        plan.unsetEnvironment = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"};
    }
    for (const std::string& place : places) {
        if (place.empty() || place[0] != '/')
            continue;
        const bool folder = Exists(place, true);
        if (!folder && !Exists(place, false))
            continue;
        const std::string real = RealPathOr(place);
        if (!wholeRuntime.empty() && IsPathWithin(real, wholeRuntime))
            continue;
        auto& hidden = folder ? plan.hiddenFolders : plan.hiddenSockets;
        if (std::find(hidden.begin(), hidden.end(), real) == hidden.end())
            hidden.push_back(real);
    }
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

SandboxPlan PlanSandbox(const std::vector<std::string>& protect, SessionAccess access)
{
    // The list and the identities stay as they are inside: the settings
    // files and the identities' whole folder read-only (a name taken there
    // would stop later saves), and every folder above them and above the
    // protected folders pinned, so that none can be renamed away.
    SandboxPlan plan;
    plan.binds.readOnly = protect;
    const std::string settings = SettingsFilePath();
    std::vector<std::string> pinnedBelow = protect;
    for (const std::string& file : {settings, settings + ".lock"}) {
        const std::string real = RealPathOr(file);
        pinnedBelow.push_back(real);
        if (Exists(real, false))
            plan.binds.readOnly.push_back(real);
    }
    const std::string identities = FolderIdentitiesPath();
    const std::string state = RealPathOr(identities.substr(0, identities.rfind('/')));
    pinnedBelow.push_back(state);
    if (Exists(state, true))
        plan.binds.readOnly.push_back(state);
    for (std::string& folder : AncestorFolders(pinnedBelow))
        if (Exists(folder, true))
            plan.binds.pinned.push_back(std::move(folder));
    if (access != SessionAccess::Shared)
        HideServers(plan, access);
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
    // Bound read-only, "/" would leave nothing to run the command with; and
    // an entry that came to lead there protects nothing.
    for (const auto& [entry, real] : selection.realPaths)
        if (real == "/")
            return notRun(entry + " leads to /, and the whole file system cannot be protected");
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
    // Each protected folder is checked inside against what its look found,
    // not against a later look that may have found another folder.
    for (const PathCheck& check : checks) {
        const auto looked = selection.lookedUp.find(check.path);
        if (looked != selection.lookedUp.end()
            && (looked->second.device != check.device || looked->second.inode != check.inode))
            return notRun(check.path
                          + " changed while run looked at it (a folder on its way was renamed or exchanged)");
    }
    const std::string identitiesPath = FolderIdentitiesPath();
    FolderIdentities known;
    const bool read = ReadFolderIdentities(identitiesPath, known, error);
    if (!read)
        Complain(std::string(options.strict ? "" : "warning: ") + error);
    const bool retargeted
        = ReportRetargetedEntries(entries, selection, checks, known, options.strict ? "" : "warning: ");
    if (entries.empty())
        Complain("warning: the list of protected folders is empty; nothing is protected");
    const bool saved = read && RememberFolderIdentities(identitiesPath, entries, error);
    if (read && !saved)
        Complain(std::string(options.strict ? "" : "warning: ") + "cannot remember which folders are listed: " + error);
    if (options.strict && (retargeted || !selection.skipped.empty() || !read || !saved)) {
        Complain("--strict: " + command + " was not run");
        return kExitNoProtection;
    }
    if (!MakeFolderIdentitiesFolder(identitiesPath, error))
        return notRun(error);

    const std::string bwrap = kBwrapProgram;
    if (access(bwrap.c_str(), X_OK) != 0) {
        Complain(bwrap + " not found (install the package bubblewrap); " + command + " was not run");
        return kExitNotFound;
    }
    const std::string self = SelfPath();
    if (self.empty())
        return notRun(std::string("cannot find this program's own file: ") + std::strerror(errno));

    const SessionAccess session = options.isolate        ? SessionAccess::Isolated
                                  : options.shareSession ? SessionAccess::Shared
                                                         : SessionAccess::Hidden;
    SandboxPlan plan = PlanSandbox(selection.protect, session);
    plan.bwrap = bwrap;
    const auto start = FindStartingPoint(plan.binds.readOnly, error);
    if (!start)
        return notRun(error);

    UniqueFd seccomp = Above(TerminalInjectionFilter(error), options.preserveFds);
    if (!seccomp.Valid())
        return notRun(error.empty() ? std::string("cannot hold the seccomp filter: ") + std::strerror(errno) : error);
    UniqueFd checked = Above(MemoryFile(EncodePathChecks(checks)), options.preserveFds);
    if (!checked.Valid())
        return notRun(std::string("cannot hand over the paths to check: ") + std::strerror(errno));
    UniqueFd binds = Above(MemoryFile(EncodeInsideBinds(plan.binds)), options.preserveFds);
    if (!binds.Valid())
        return notRun(std::string("cannot hand over the folders to protect: ") + std::strerror(errno));
    UniqueFd started = Above(MemoryFile(EncodeStartingPoint(*start)), options.preserveFds);
    if (!started.Valid())
        return notRun(std::string("cannot hand over the folder to start in: ") + std::strerror(errno));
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
    step.start = started.Get();
    const HeldSignals held = HoldForwardedSignals();
    step.ignored = held.ignored;
    const std::vector<std::string> args = SandboxArguments(plan, InsideArguments(self, step, options.operands));
    if (args.size() - 1 > kBwrapMaxArguments)
        return notRun("the command line is too long: bwrap takes at most " + std::to_string(kBwrapMaxArguments)
                      + " arguments and this one needs " + std::to_string(args.size() - 1) + " (those of " + command
                      + " and " + std::to_string(args.size() - 1 - options.operands.size()) + " of run's own)");
    // bwrap, whose first process stays in the sandbox holding descriptors
    // 0-2, gets none on a protected file: the step inside opens those again.
    // A command that is not at a terminal gets a process group of its own,
    // so that a signal to its group does not reach its caller's; at a
    // terminal, another group would stop when it reads from it.
    SpawnChanges changes;
    for (const PlacedFile& file : start->onProtected)
        changes.onDevNull.push_back(file.fd);
    changes.ownProcessGroup = !isatty(STDIN_FILENO);
    const pid_t pid = SpawnProgram(bwrap, args, held.callerMask, changes);
    const int spawnError = errno;
    theirs.Reset();
    seccomp.Reset();
    checked.Reset();
    binds.Reset();
    started.Reset();
    if (pid < 0) {
        Complain("cannot start " + bwrap + ": " + std::strerror(spawnError) + "; " + command + " was not run");
        return spawnError == ENOENT ? kExitNotFound : kExitNoProtection;
    }
    return Supervise(pid, std::move(ours), held, command, changes.ownProcessGroup);
}
