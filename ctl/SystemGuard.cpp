/*
 * Answers the commands about the guard from outside it, through the files it leaves in its state
 * folder and what /proc says of the process they name. The status and off commands both start from
 * ReadGuardState, which joins the status file with the name of the process under its pid. The off
 * command goes further: it holds the process, checks its executable, and then stops it through
 * systemctl or with SIGTERM. The events command prints the recorded events once, or keeps
 * following the events file with inotify. What goes to standard output passes through Flush, so a
 * failed write reaches the exit status.
 */
#include "SystemGuard.h"

#include "ChildProcess.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "GuardEvents.h"
#include "GuardStatus.h"
#include "KernelLsm.h"
#include "StateFiles.h"
#include "SystemPaths.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Compared with /proc/PID/comm, where the kernel keeps at most 15 characters; this name has 10. A
// name longer than 15 would be cut there and would never match.
constexpr char kDaemonName[] = "dudezadezd";
constexpr char kSystemctl[] = "/usr/bin/systemctl";
constexpr int kLastEvents = 5;
// In milliseconds. The message in GuardOffCommand divides it by 1000, so it should stay a whole
// number of seconds.
constexpr int kStopWaitMs = 10000;

// An unreadable file gives an empty text, so to the callers here a process that has just gone
// looks like one that does not match.
std::string ReadText(const std::string& path)
{
    std::string text, error;
    return ReadStateFile(path, text, error) ? text : std::string();
}

// What the status file says, and whether the process it names is there and
// is called dudezadezd.
struct GuardState {
    // Set whenever the file could be parsed, even if the process is gone; running is true only
    // when this is set.
    std::optional<GuardStatus> status;
    bool running = false;
    std::string problem; // why it is not running, when a status file says otherwise
};

// A missing status file leaves problem empty, and GuardStatusCommand relies on that: empty means
// no guard left anything in force, while a text means that its pins may remain.
GuardState ReadGuardState(const std::string& folder)
{
    GuardState state;
    std::string text, error;
    if (!ReadStateFile(StatusFilePath(folder), text, error)) {
        // Reads errno as ReadStateFile left it, so no other call may come between the two.
        if (errno != ENOENT)
            state.problem = error;
        return state;
    }
    state.status = ParseStatus(text);
    if (!state.status) {
        state.problem = StatusFilePath(folder) + " is not a status the guard writes";
        return state;
    }
    const std::string pid = std::to_string(state.status->pid);
    std::string comm = ReadText("/proc/" + pid + "/comm");
    // The kernel ends comm with a newline, which would make the comparison below fail.
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    // Catches a pid that now belongs to some other program. A process can choose its own comm,
    // though, so GuardOffCommand also looks at the executable before it stops anything.
    state.running = comm == kDaemonName;
    if (!state.running)
        state.problem = "its status names pid " + pid
                        + ", which is gone: it did not stop cleanly, and what it pinned may still be in force";
    return state;
}

// Prefers the list the kernel shows now. When that cannot be read, the list in the status stands
// in for it, and with no status the answer is the reason for the failure.
std::string LsmState(const std::optional<GuardStatus>& status)
{
    std::string list;
    if (!ReadLsmList(kSecurityFolder, list)) {
        // Kept at once, because building the message below may change errno.
        const int err = errno;
        if (!status)
            return std::string("cannot tell (") + kSecurityFolder + "/lsm: " + std::strerror(err)
                   + (err == ENOENT ? "; securityfs is not mounted there" : "") + ")";
        list = status->lsmList;
    }
    return ListHasBpf(list) ? "active (" + list + ")" : "not active: " + BpfLsmMissing(list);
}

std::string EventLineText(const GuardEventRecord& event) { return UtcTime(event.time) + " " + EventText(event); }

// Flushes here so that a full disk or a closed pipe is noticed while the command can still return
// a failure, not lost when the process exits.
bool Flush(const std::string& text)
{
    if (!WriteOut(text) || std::fflush(stdout) != 0) {
        Complain(std::string("cannot write to standard output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// The events as the command prints them: the daemon's text after the time,
// or one JSON object a line.
std::string EventOutput(const GuardEventRecord& event, bool json)
{
    return (json ? EventJson(event) : EventLineText(event)) + "\n";
}

// Prints the complete lines that reading fd gives, keeping a partial one
// in pending until its end arrives.
bool PrintNewLines(int fd, std::string& pending, bool json)
{
    char block[65536];
    std::string out;
    // End of file and a read error both end the loop. The offset stays with fd, so the next call
    // goes on where this one stopped.
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
        pending.append(block, std::size_t(n));
        std::size_t start = 0;
        // With pending holding {"a":1}, a newline and {"b", the newline is at 7, so the first 7
        // bytes are parsed, start becomes 8 and {"b" waits for the next call. A line that
        // ParseEventJson does not accept is skipped.
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            if (const auto event = ParseEventJson(std::string_view(pending).substr(start, end - start)))
                out += EventOutput(*event, json);
        pending.erase(0, start);
    }
    // False means that the output failed; finding no new line is a success.
    return out.empty() || Flush(out);
}

// Has no successful end: it runs until a signal ends the process, or returns when watching or
// printing fails.
int FollowEvents(const std::string& folder, bool json)
{
    // The watch is set before anything is read. An event added between a read of the file and the
    // wait below is then already queued, and the wait returns at once instead of missing it.
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
        Complain("cannot watch " + folder + " for new events: " + std::strerror(errno)
                 + (errno == ENOENT ? " (dudezadezd has not run since the system started)" : ""));
        return kExitNotRunning;
    }
    // The older file once; the current one is followed from its start, and
    // again from the start of a new one when the guard moves it aside.
    if (const int older = open(OlderEventsFilePath(folder).c_str(), O_RDONLY | O_CLOEXEC); older >= 0) {
        // Separate from the one below, so that an unfinished last line of the older file is not
        // joined to the first line of the current one.
        std::string pending;
        const bool printed = PrintNewLines(older, pending, json);
        close(older);
        if (!printed)
            return kExitNotDone;
    }
    const std::string path = EventsFilePath(folder);
    int fd = -1;
    std::string pending;
    for (;;) {
        // True on the first pass and after the file was moved aside. If the new file is not there
        // yet, fd stays -1 and the loop waits for a change in the folder, then tries again.
        if (fd < 0) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            pending.clear();
        }
        if (fd >= 0 && !PrintNewLines(fd, pending, json))
            return kExitNotDone;
        struct stat now, open;
        // fd still leads to the old file after a rename, so the inode behind the path is compared
        // with that of fd. A path that is gone counts as moved too.
        if (fd >= 0 && (stat(path.c_str(), &now) != 0 || fstat(fd, &open) != 0 || now.st_ino != open.st_ino)) {
            // Moved aside: what was added before the move, then the new file.
            if (!PrintNewLines(fd, pending, json))
                return kExitNotDone;
            close(fd);
            fd = -1;
            continue;
        }
        char events[4096];
        // Blocks until something changes in the folder. The events themselves are not looked at:
        // they only mean that the file is worth reading again, so one pass serves several of them,
        // and a change to another file there costs a pass that prints nothing.
        if (read(watch, events, sizeof events) < 0 && errno != EINTR) {
            Complain(std::string("cannot watch for new events: ") + std::strerror(errno));
            return kExitNotDone;
        }
    }
}

// Goes by the link the kernel keeps to the running file, which does not follow a changed comm.
// executable receives the path, or the reason when the link cannot be read, as for another user's
// process without the rights to inspect it; the answer is then false.
bool IsDaemonExecutable(long pid, std::string& executable)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) {
        executable = std::string("unknown: ") + std::strerror(errno);
        return false;
    }
    executable.assign(buffer, std::size_t(n));
    // An executable replaced by an upgrade while it runs.
    std::string name = executable;
    // The kernel adds this suffix once the file is unlinked: "/usr/bin/dudezadezd (deleted)" loses
    // its last 10 characters and still matches. executable keeps the suffix for the message.
    if (const std::string deleted = " (deleted)";
        name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name.substr(name.rfind('/') + 1) == kDaemonName;
}

// The folder exists where systemd is the running init. The cgroup then tells whether this process
// belongs to the service; one started by hand sits in another cgroup.
bool StartedBySystemd(long pid)
{
    struct stat st;
    if (stat("/run/systemd/system", &st) != 0)
        return false;
    return ReadText("/proc/" + std::to_string(pid) + "/cgroup").find("/dudezadezd.service") != std::string::npos;
}

int StopThroughSystemd()
{
    sigset_t none;
    sigemptyset(&none);
    const pid_t child = SpawnProgram(kSystemctl, {kSystemctl, "stop", "dudezadezd.service"}, none);
    if (child < 0) {
        Complain(std::string("cannot run ") + kSystemctl + ": " + std::strerror(errno) + "; the guard still runs");
        return kExitNotDone;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // systemctl stop waits for the stop job by default, so exit status 0 means that the unit has
    // stopped, not just that the request was taken. An end by a signal counts as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Complain(std::string(kSystemctl) + " stop dudezadezd.service failed; see its message above");
        return kExitNotDone;
    }
    return kExitDone;
}

} // namespace

int GuardStatusCommand(const Options&)
{
    const std::string folder = GuardStateFolder();
    const GuardState state = ReadGuardState(folder);
    std::string out;
    if (state.running) {
        const GuardStatus& status = *state.status;
        out += "dudezadezd: running (pid " + std::to_string(status.pid) + ") since " + UtcTime(status.started) + "\n";
        out += "mode: " + status.mode + "\n";
        out += "kernel BPF LSM: " + LsmState(state.status) + "\n";
        out += "folders in force: " + std::to_string(status.folders);
        if (status.leftOut)
            out += " (" + std::to_string(status.leftOut) + " entries left out: see the daemon's log)";
        out += "\nallowed programs: " + std::to_string(status.programs) + "\n";
        out += "since the start: " + std::to_string(status.denied) + " denied, " + std::to_string(status.audited)
               + " audited\n";
        for (const std::string& note : status.notes)
            out += "note: " + note + "\n";
    } else {
        out += "dudezadezd: not running" + (state.problem.empty() ? std::string() : " (" + state.problem + ")") + "\n";
        // Pins left by a guard that did not stop cleanly still enforce its
        // last list; with no status at all, nothing does.
        out += state.problem.empty()
                   ? "nothing in the system list is protected; start the guard with: systemctl start dudezadezd\n"
                   : "the last list the guard put in force may still hold, but changes to it are not followed; "
                     "start the guard again with: systemctl start dudezadezd\n";
        // A status left by a guard that is gone is not passed on, so its old list cannot pass for
        // the present state of the kernel.
        out += "kernel BPF LSM: " + LsmState(std::nullopt) + "\n";
    }
    std::vector<GuardEventRecord> events;
    std::string error;
    // Unreadable events are reported, but the rest of the status is still printed and the exit
    // status does not change.
    if (!ReadEvents(folder, events, error))
        Complain(error);
    if (!events.empty()) {
        out += "last events:\n";
        // With 8 events it starts at 3 and prints 3 to 7. The comparison comes first because the
        // sizes are unsigned: 4 - 5 would wrap to a huge index.
        for (std::size_t i = events.size() > kLastEvents ? events.size() - kLastEvents : 0; i < events.size(); ++i)
            out += "  " + EventLineText(events[i]) + "\n";
    }
    if (!Flush(out))
        return kExitNotDone;
    return state.running ? kExitDone : kExitNotRunning;
}

int GuardOffCommand(const Options&)
{
    const std::string folder = GuardStateFolder();
    const GuardState state = ReadGuardState(folder);
    if (!state.running) {
        Complain("dudezadezd is not running" + (state.problem.empty() ? std::string() : " (" + state.problem + ")")
                 + "; nothing to stop");
        return kExitNotRunning;
    }
    const long pid = state.status->pid;
    // Held from before the check, so that the pid cannot pass to another
    // process between the check and the signal.
    const int process = OpenProcess(pid_t(pid));
    std::string executable;
    // When the process could not be opened, the second check is not made and executable stays
    // empty, so the message takes its reason from errno instead.
    if (process < 0 || !IsDaemonExecutable(pid, executable)) {
        Complain("pid " + std::to_string(pid) + " named by " + StatusFilePath(folder) + " is not dudezadezd ("
                 + (process < 0 ? std::string(std::strerror(errno)) : executable) + "); nothing stopped");
        if (process >= 0)
            close(process);
        return kExitNotRunning;
    }
    int status;
    // A guard run as a service is stopped through systemd, since a unit stopped this way is not
    // brought back by its restart setting, as it could be after a bare signal.
    if (StartedBySystemd(pid)) {
        status = StopThroughSystemd();
    } else if (!SignalProcess(process, SIGTERM)) {
        Complain("cannot stop dudezadezd (pid " + std::to_string(pid) + "): " + std::strerror(errno));
        status = kExitNotDone;
    } else {
        // Waits for the handle to become readable, the sign that the process has ended. waitpid
        // would not do, since the guard is not a child of this command.
        pollfd wait{process, POLLIN, 0};
        if (poll(&wait, 1, kStopWaitMs) == 1) {
            status = kExitDone;
        } else {
            Complain("dudezadezd (pid " + std::to_string(pid) + ") did not stop within "
                     + std::to_string(kStopWaitMs / 1000) + " seconds");
            status = kExitNotDone;
        }
    }
    close(process);
    if (status == kExitDone)
        Complain("dudezadezd stopped; the protected folders are no longer protected");
    return status;
}

int EventsCommand(const Options& options)
{
    const std::string folder = GuardStateFolder();
    // The guard makes its state folder, in /run, when it first starts.
    if (struct stat st{}; stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        Complain("no events: dudezadezd has not run since the system started (there is no " + folder + ")");
        return kExitNotRunning;
    }
    if (options.follow)
        return FollowEvents(folder, options.json);
    std::vector<GuardEventRecord> events;
    std::string error;
    // Here the events are the whole answer, so failing to read them fails the command, unlike in
    // GuardStatusCommand.
    if (!ReadEvents(folder, events, error)) {
        Complain(error);
        return kExitSettings;
    }
    std::string out;
    for (const GuardEventRecord& event : events)
        out += EventOutput(event, options.json);
    return Flush(out) ? kExitDone : kExitNotDone;
}
