#include "GuardCondition.h"

#include "StateFiles.h"

#include <cerrno>
#include <csignal>

namespace {

constexpr char kDaemonName[] = "dudezadezd";

// Whether pid is a running dudezadezd. /proc mounted with hidepid hides
// root's processes from others: a process that is there but hidden counts
// as the guard, since only the guard writes the status that names it.
bool IsRunningGuard(long pid)
{
    std::string comm, error;
    if (ReadStateFile("/proc/" + std::to_string(pid) + "/comm", comm, error)) {
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        return comm == kDaemonName;
    }
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == EPERM;
}

} // namespace

GuardCondition ReadGuardCondition(const std::string& stateFolder)
{
    GuardCondition condition;
    const std::string path = StatusFilePath(stateFolder);
    std::string text, error;
    if (!ReadStateFile(path, text, error)) {
        if (errno != ENOENT && errno != ENOTDIR) {
            condition.running = GuardRunning::CannotTell;
            condition.error = errno;
            condition.problem = error;
        }
        return condition;
    }
    condition.status = ParseStatus(text);
    if (!condition.status) {
        condition.running = GuardRunning::CannotTell;
        condition.problem = path + " is not a status the guard writes";
        return condition;
    }
    condition.running = IsRunningGuard(condition.status->pid) ? GuardRunning::Yes : GuardRunning::StoppedUncleanly;
    return condition;
}
