#include "SandboxedExec.h"

#include "ChildProcess.h"
#include "Commands.h"
#include "DescriptorPassing.h"
#include "ExitStatus.h"
#include "ForwardedSignals.h"
#include "PathChecks.h"
#include "RunPlan.h"
#include "StartingPoint.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <optional>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool ReadAll(int fd, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, std::size_t(n));
    }
}

// Every capability gone for good: the bounding set (so that no exec, not
// even of a root-owned program as root, brings one back), the ambient set,
// then this process's own.
bool DropEveryCapability()
{
    for (int cap = 0; cap <= 63; ++cap) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
            return false;
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (syscall(SYS_capset, &header, none) != 0)
        return false;
    __user_cap_data_struct now[2] = {};
    if (syscall(SYS_capget, &header, now) != 0)
        return false;
    for (const auto& half : now)
        if (half.effective || half.permitted || half.inheritable)
            return false;
    return true;
}

// Hands the supervisor a pidfd of this process, which the command will be,
// and waits for its answer: once it holds the pidfd, signals reach the
// command whatever pid it has in here.
bool ReportStart(int channel)
{
    const UniqueFd self(OpenProcess(getpid()));
    if (!self.Valid())
        return false;
    if (!SendDescriptor(channel, 's', self.Get()))
        return false;
    char ack = 0;
    return read(channel, &ack, 1) == 1;
}

// Binds the folder or file at path onto itself, with every mount below it,
// read-only (nodev and nosuid too, as bwrap's read-only binds are) when
// attributes are given. The path is looked up once, links followed as
// mount(2) follows them, and that one place is both the source and the
// target: looked up twice, a parent exchanged in between from outside would
// put one folder's tree over another's name and leave the first writable
// wherever it is reached without crossing that name. The cause of a
// failure, or nothing.
std::optional<std::string> BindOntoItself(const std::string& path, const mount_attr* attributes)
{
    const auto failed = [] { return std::optional<std::string>(std::strerror(errno)); };
    const UniqueFd at(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!at.Valid())
        return failed();
    const UniqueFd tree(open_tree(at.Get(), "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_EMPTY_PATH));
    if (!tree.Valid())
        return failed();
    mount_attr set = attributes ? *attributes : mount_attr{};
    if (attributes && mount_setattr(tree.Get(), "", AT_EMPTY_PATH | AT_RECURSIVE, &set, sizeof set) != 0)
        return failed();
    if (move_mount(tree.Get(), "", at.Get(), "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0)
        return failed();
    return std::nullopt;
}

// Pins each folder onto itself, then binds each protected path over itself
// read-only. The pins come first and in tree order, so that none has the
// others below it yet. Whether each protected path ended up where it
// belongs is checked afterwards, without following any link
// (FindChangedPath). The reason, or nothing when all were made.
std::optional<std::string> MakeBinds(const InsideBinds& binds)
{
    for (const std::string& folder : binds.pinned) {
        if (const auto cause = BindOntoItself(folder, nullptr))
            return "cannot pin " + folder + ": " + *cause;
    }
    mount_attr readOnly{};
    readOnly.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
    for (const std::string& path : binds.readOnly) {
        if (const auto cause = BindOntoItself(path, &readOnly))
            return "cannot bind " + path + " read-only: " + *cause;
    }
    return std::nullopt;
}

int NotRun(const char* command, const std::string& why)
{
    Complain(std::string(command) + " was not run: " + why);
    return kExitNoProtection;
}

} // namespace

std::vector<std::string> InsideArguments(const std::string& self, const InsideStep& step,
                                         const std::vector<std::string>& command)
{
    std::vector<std::string> args = {self,
                                     kSandboxedExec,
                                     std::to_string(step.channel),
                                     std::to_string(step.ignored),
                                     std::to_string(step.keepFds),
                                     std::to_string(step.checks),
                                     std::to_string(step.binds),
                                     std::to_string(step.start),
                                     "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

int SandboxedExec(int argc, char** argv)
{
    if (argc < 10 || std::strcmp(argv[8], "--") != 0) {
        Complain(std::string(kSandboxedExec) + " is used by run inside its sandbox only");
        return kExitUsage;
    }
    const int channel = std::atoi(argv[2]);
    const std::uint64_t ignored = std::strtoull(argv[3], nullptr, 10);
    const unsigned keepFds = unsigned(std::strtoul(argv[4], nullptr, 10));
    const int checksFd = std::atoi(argv[5]);
    const int bindsFd = std::atoi(argv[6]);
    const int startFd = std::atoi(argv[7]);
    const char* command = argv[9];
    for (const int signo : kForwardedSignals)
        signal(signo, (ignored & SignalBit(signo)) ? SIG_IGN : SIG_DFL);

    // The binds receive mounts made outside later on (bwrap leaves them
    // slaves of the outside): a file system mounted below a listed folder
    // while the command runs would arrive writable.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return NotRun(command, std::string("cannot make the sandbox's mounts private: ") + std::strerror(errno));
    if (bindsFd >= 0) {
        const UniqueFd held(bindsFd);
        std::string bytes;
        const auto binds = ReadAll(held.Get(), bytes) ? DecodeInsideBinds(bytes) : std::nullopt;
        if (!binds)
            return NotRun(command, "the folders to protect could not be read");
        if (const auto failed = MakeBinds(*binds))
            return NotRun(command, *failed);
    }
    if (checksFd >= 0) {
        const UniqueFd checked(checksFd);
        std::string bytes;
        const bool read = ReadAll(checked.Get(), bytes);
        const auto checks = read ? DecodePathChecks(bytes) : std::nullopt;
        if (!checks)
            return NotRun(command, "the protected paths could not be checked");
        if (const auto changed = FindChangedPath(*checks))
            return NotRun(command, *changed + " (a folder on its way was renamed or exchanged)");
    }
    if (startFd >= 0) {
        const UniqueFd held(startFd);
        std::string bytes;
        const auto start = ReadAll(held.Get(), bytes) ? DecodeStartingPoint(bytes) : std::nullopt;
        if (!start)
            return NotRun(command, "the folder to start in could not be read");
        if (const auto failed = TakeStartingPoint(*start))
            return NotRun(command, *failed);
    }
    if (!DropEveryCapability())
        return NotRun(command, std::string("cannot drop every capability: ") + std::strerror(errno));
    if (!ReportStart(channel)) {
        // Nobody is there to pass the command's status to: do not start it.
        Complain(std::string(command) + " was not run: dudezadezctl run has gone");
        return kExitNoProtection;
    }
    // A descriptor left open on a protected file or folder would let the
    // command write through it; only those asked for stay.
    if (syscall(SYS_close_range, 3 + keepFds, ~0U, 0) != 0)
        return NotRun(command, std::string("cannot close inherited descriptors: ") + std::strerror(errno));
    execvp(command, argv + 9);
    const int err = errno;
    Complain(std::string(command) + ": " + std::strerror(err));
    return err == ENOENT ? kExitNotFound : kExitCannotExecute;
}
