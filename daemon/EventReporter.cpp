#include "EventReporter.h"

#include "DaemonLog.h"
#include "EventText.h"
#include "ProcessPaths.h"

#include <ctime>
#include <sys/stat.h>

namespace {

// The whole path from /proc while the process still runs the file the
// kernel saw; else from the names the kernel recorded, since a short
// command is often gone by the time its event is read.
std::string EventExecutable(const guard_event& event, const std::vector<MountEntry>& mounts)
{
    if (event.exe.file.ino != 0) {
        const std::string link = "/proc/" + std::to_string(event.pid) + "/exe";
        struct stat st {};
        if (stat(link.c_str(), &st) == 0 && KernelDeviceNumber(st.st_dev) == event.exe.file.dev
            && st.st_ino == event.exe.file.ino) {
            std::string live = ExecutableOf(event.pid);
            if (!live.empty())
                return live;
        }
    }
    return ExecutablePath(event.exe, mounts);
}

// The event's time, which the kernel gives since boot, as Unix time.
std::int64_t EventTime(std::uint64_t sinceBootNs)
{
    timespec boot{}, now{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t bootNs = std::int64_t(boot.tv_sec) * 1000000000 + boot.tv_nsec;
    return std::int64_t(now.tv_sec) - (bootNs - std::int64_t(sinceBootNs)) / 1000000000;
}

} // namespace

EventReporter::EventReporter(const std::string& stateDir) : events_(stateDir) {}

void EventReporter::Report(const guard_event& event, const IdentityPaths& folders,
                           const std::vector<MountEntry>& mounts)
{
    const FileIdentity folder{event.folder.dev, event.folder.ino};
    const std::string_view* found = FindPath(folders, folder);
    const std::string path = EventPath(event, found ? std::string(*found) : "?");
    const std::string executable = EventExecutable(event, mounts);
    std::string error;
    if (!events_.Append(EventRecord(event, path, executable, EventTime(event.time_ns)), error)
        && error != eventsError_)
        Log(LogLevel::Warning, error);
    eventsError_ = error;
    Log(event.denied ? LogLevel::Warning : LogLevel::Notice, EventLine(event, path, executable),
        {{"DUDEZADEZ_OPERATION", OperationName(event.operation)},
         {"DUDEZADEZ_PATH", path},
         {"DUDEZADEZ_PID", std::to_string(event.pid)},
         {"DUDEZADEZ_UID", std::to_string(event.uid)},
         {"DUDEZADEZ_EXE", executable},
         {"DUDEZADEZ_DENIED", event.denied ? "1" : "0"}});
}
