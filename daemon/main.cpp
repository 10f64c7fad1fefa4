// dudezadezd: keeps the system list in force for every process through the
// kernel's BPF LSM, follows the settings file and the mount table, and logs
// what it denies.

#include "DaemonLog.h"
#include "EventText.h"
#include "GuardError.h"
#include "GuardEvents.h"
#include "GuardObjects.h"
#include "GuardStatus.h"
#include "KernelSupport.h"
#include "ListedFolders.h"
#include "MountsBelow.h"
#include "ProtectedSet.h"
#include "StateFiles.h"
#include "SystemPaths.h"
#include "SystemSettings.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exit statuses, as the manual page lists them.
constexpr int kExitStopped = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoBpfLsm = 3;

constexpr unsigned kWalkLimit = 1024;
constexpr int kRecheckMs = 2000;
// Listed folders looked at again in one recheck: a long list is gone through
// in slices, so that the daemon stays idle between changes.
constexpr std::size_t kSweepSlice = 2000;
// Lists at least this long leave enough freed memory behind after a pass to
// be worth handing back to the system.
constexpr std::size_t kTrimAfter = 1000;

std::int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t NowMs() { return NowNs() / 1000000; }

// When a pass began, had read the settings and had looked the folders up
// (NowNs times), for the account of where its time went.
struct PassTimes {
    std::int64_t started = 0;
    std::int64_t read = 0;
    std::int64_t lookedUp = 0;
};

// What tells that the settings file was replaced or written since it was read.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string Usage()
{
    const std::string config = SystemSettingsPath();
    return "Examples:\n"
           "  systemctl start dudezadezd        start it the usual way\n"
           "  dudezadezd                        run it in the foreground, logging to stderr\n"
           "  dudezadezd --check                only say whether this kernel can run it\n"
           "\n"
           "Usage: dudezadezd [OPTION]...\n"
           "Keeps every program but the allowed ones from changing the folders listed in\n"
           "folderList of [Dudezadez] in "
           + config
           + ", for root too.\n"
             "\n"
             "  --config FILE     the settings file (default "
           + config
           + ")\n"
             "  --pin-dir DIR     where in bpffs to pin the guard (default /sys/fs/bpf/dudezadez)\n"
             "  --state-dir DIR   where to keep the status and events files (default "
           + GuardStateFolder()
           + ")\n"
             "  --walk-limit N    folder levels looked up before a path counts as protected\n"
             "                    (default 1024)\n"
             "  --check           check the kernel's BPF LSM and BTF, then exit\n"
             "  --help            show this help\n"
             "  --version         show the version\n"
             "\n"
             "Exit status: 0 stopped cleanly (protection removed), 1 failure,\n"
             "2 wrong usage, 3 the kernel lacks the BPF LSM or BTF.\n"
             "See dudezadezd(8) for what the guard does and does not stop.\n";
}

struct Options {
    std::string config = SystemSettingsPath();
    std::string pinDir = "/sys/fs/bpf/dudezadez";
    std::string stateDir = GuardStateFolder();
    std::string writer = SystemWriterPath();
    unsigned walkLimit = kWalkLimit;
    bool check = false;
};

std::string SelfExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, n) : std::string();
}

std::string ExecutableOf(unsigned pid)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, n) : std::string();
}

// dudezadezctl beside the daemon (a build folder) or in ../bin (installed:
// the daemon in sbin).
std::string CtlExecutable()
{
    const std::filesystem::path folder = std::filesystem::path(SelfExecutable()).parent_path();
    for (const std::filesystem::path& candidate : {folder / "dudezadezctl", folder / ".." / "bin" / "dudezadezctl"}) {
        std::error_code failed;
        const std::filesystem::path real = std::filesystem::canonical(candidate, failed);
        if (!failed)
            return real.string();
    }
    return (folder / "dudezadezctl").string();
}

class Daemon {
public:
    Daemon(const Options& options, const std::string& lsmList)
        : options_(options),
          objects_(options.pinDir),
          events_(options.stateDir)
    {
        objects_.AllowProcess(getpid());
        self_ = SelfExecutable();
        ctl_ = CtlExecutable();
        writer_ = options_.writer;
        extras_ = {options_.pinDir,
                   options_.config,
                   std::filesystem::path(options_.config).parent_path().string(),
                   self_,
                   ctl_,
                   writer_,
                   "/lib/systemd/system/dudezadezd.service",
                   "/etc/ld.so.preload",
                   options_.stateDir};
        objects_.OnEvent([this](const guard_event& event) { Report(event); });
        status_.pid = getpid();
        status_.started = std::time(nullptr);
        status_.lsmList = lsmList;
        // Made before the first Apply, so that it is protected from the start.
        std::string error;
        if (!MakeStateFolder(options_.stateDir, error))
            Log(LogLevel::Warning, error + "; dudezadezctl --system guard status and events will not see the guard");
    }

    // Reads the settings file, and the mount table too when everything is
    // to be looked up again, and puts the result in force. Folders kept in
    // the list are not looked up again otherwise: Recheck follows them.
    // announce: say that the list is in force, with how long reading and
    // applying it took, even when the counts did not change (the start and a
    // change of the settings file; not a change of the mount table).
    void Apply(bool everything, bool announce)
    {
        PassTimes times;
        times.started = NowNs();
        stamp_ = StampOf(options_.config);
        const SystemSettings settings = ReadSystemSettings(options_.config);
        if (everything || !mountsRead_) {
            mounts_ = ParseMountTable(ReadMountInfo());
            mountsRead_ = true;
        }
        times.read = NowNs();
        listed_.Update(settings.folders, mounts_, everything);
        times.lookedUp = NowNs();
        programsListed_ = settings.programs;
        folderCount_ = settings.folders.Count();
        mode_ = settings.mode;
        modeProblem_ = settings.modeProblem;
        Put(true, announce ? &times : nullptr);
        // After the lookup of a whole long list only: a change to the list
        // reuses what a pass freed, and handing it back each time would
        // cost the next pass its page faults.
        if (everything && listed_.Size() >= kTrimAfter)
            malloc_trim(0);
    }

    // A slice of the listed folders, the allowed programs and the guard's
    // own files looked at again; the maps change only where they differ.
    void Recheck()
    {
        const bool moved = listed_.Sweep(mounts_, kSweepSlice);
        Put(moved);
    }

    // The folders as listed_ has them, the programs and the guard's own
    // files as they are now, into the maps; says what it left out when that
    // changed. With the times of a pass, says how long it took from its
    // start until the maps were written, and where the time went.
    void Put(bool foldersChanged, const PassTimes* pass = nullptr)
    {
        SystemSettings programsOnly;
        programsOnly.programs = programsListed_;
        ProtectedSet small = BuildProtectedSet(programsOnly, {}, extras_);
        // Each of the guard's own files is changed by one program alone:
        // the settings by the writer, the pins and state by the daemon; the
        // executables, the unit and the loader's preload list by no one in
        // place (a package upgrade replaces them by rename).
        IdentityRights protectedRights, programRights;
        const std::string settingsFolder = std::filesystem::path(options_.config).parent_path().string();
        for (const auto& [identity, path] : small.inodes) {
            if (path == options_.config || path == settingsFolder)
                protectedRights[identity] = GUARD_RIGHT_WRITER;
            else if (path == options_.pinDir || path == options_.stateDir)
                protectedRights[identity] = GUARD_RIGHT_DAEMON;
            else
                protectedRights[identity] = GUARD_RIGHT_PROGRAM | GUARD_COVERS_CONTENTS;
        }
        // An allowed program's file is not written in place either.
        for (const auto& [identity, path] : small.programs) {
            small.inodes.emplace(identity, path);
            protectedRights[identity] = GUARD_RIGHT_PROGRAM | GUARD_COVERS_CONTENTS;
        }
        // The daemon and the writer run with their own rights.
        for (const auto& [program, right] :
             {std::pair{self_, GUARD_RIGHT_DAEMON}, std::pair{writer_, GUARD_RIGHT_WRITER}}) {
            try {
                if (access(program.c_str(), X_OK) == 0) {
                    const FileIdentity identity = IdentityOf(program);
                    small.programs.emplace(identity, program);
                    programRights[identity] = right;
                }
            } catch (const GuardError&) {
            }
        }
        if (!foldersChanged && small.programs == programs_ && small.inodes == ownFiles_)
            return;
        // A program replaced at its listed path (by a rename, as package
        // upgrades do) is allowed as the new file from here on.
        for (const auto& [identity, path] : small.programs)
            if (!programs_.count(identity))
                for (const auto& [oldIdentity, oldPath] : programs_)
                    if (oldPath == path)
                        Log(LogLevel::Notice,
                            "allowed program replaced: " + path + " is a new file, allowed from now on");
        objects_.SetRights(std::move(protectedRights), std::move(programRights));

        programs_ = std::move(small.programs);
        ownFiles_ = std::move(small.inodes);
        IdentityPaths programs(programs_.begin(), programs_.end());
        objects_.SyncPrograms(programs);
        // In the memory of the identities in force, which are made anew
        // here: a small change to a long list then needs no new memory.
        IdentityPaths inodes = std::move(folders_);
        inodes.clear();
        inodes.reserve(listed_.Size() + ownFiles_.size());
        std::vector<std::string> problems;
        listed_.Collect(inodes, problems);
        inodes.insert(inodes.end(), ownFiles_.begin(), ownFiles_.end());
        SortAndKeepFirst(inodes);
        problems.insert(problems.end(), small.problems.begin(), small.problems.end());
        if (!modeProblem_.empty())
            problems.push_back(modeProblem_);
        const std::int64_t collectedAt = NowNs();
        // Kept before the maps are written, as events may name what a
        // failed write left behind.
        folders_ = std::move(inodes);
        objects_.SyncProtected(folders_);
        // The settings map also names the guard's own objects, which stay
        // the same while the daemon runs: written again only for a new mode.
        if (modeSet_ != mode_) {
            objects_.SetMode(mode_ == GuardMode::Audit ? GUARD_AUDIT : GUARD_ENFORCE, options_.walkLimit);
            modeSet_ = mode_;
        }
        const std::int64_t writtenAt = NowNs();

        if (problems != problems_)
            for (const std::string& problem : problems)
                Log(LogLevel::Warning, "left out: " + problem);
        problems_ = std::move(problems);
        const std::string summary = std::to_string(folderCount_) + " folders, " + std::to_string(programs_.size())
                                    + " allowed programs, " + (mode_ == GuardMode::Audit ? "audit" : "enforce")
                                    + " mode";
        if (pass != nullptr) {
            // With where the time went: reading the settings, looking the
            // folders up, collecting the identities, writing the maps.
            const auto ms = [](std::int64_t from, std::int64_t to) { return (to - from) / 1e6; };
            char took[32], parts[128];
            std::snprintf(took, sizeof(took), "%.1f", ms(pass->started, writtenAt));
            std::snprintf(parts, sizeof(parts), "settings %.1f, lookups %.1f, identities %.1f, maps %.1f",
                          ms(pass->started, pass->read), ms(pass->read, pass->lookedUp),
                          ms(pass->lookedUp, collectedAt), ms(collectedAt, writtenAt));
            Log(LogLevel::Notice, "in force: " + summary + "; read and applied in " + took + " ms (" + parts + ")",
                {{"DUDEZADEZ_APPLY_MS", took}});
        } else if (summary != summary_) {
            Log(LogLevel::Notice, "in force: " + summary);
        }
        summary_ = summary;

        status_.mode = mode_ == GuardMode::Audit ? "audit" : "enforce";
        status_.folders = folderCount_;
        status_.programs = programsListed_.size();
        status_.leftOut = problems_.size();
        WriteStatus();
    }

    // The status file, when it says something new.
    void WriteStatus()
    {
        const std::string text = StatusText(status_);
        if (text == statusText_)
            return;
        std::string error;
        if (!WriteStatusFile(options_.stateDir, status_, error)) {
            if (error != statusError_)
                Log(LogLevel::Warning, error);
            statusError_ = error;
            return;
        }
        statusText_ = text;
        statusError_.clear();
    }

    // The pins and the places the kernel side keeps, after every pass.
    void CheckPlaces()
    {
        for (const std::string& problem : objects_.CheckPlaces())
            Log(LogLevel::Warning, problem);
    }

    int Run()
    {
        sigset_t signals;
        sigemptyset(&signals);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&signals, signal);
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

        // The settings file by its name: a writer's temporary file beside it
        // is no change.
        const int inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        const std::filesystem::path configPath(options_.config);
        const std::string folder = configPath.parent_path().string();
        const std::string configName = configPath.filename().string();
        if (inotify_add_watch(inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0)
            Log(LogLevel::Warning,
                "cannot watch " + folder + " (" + std::strerror(errno) + "); changes are noticed every few seconds");
        const int mountsFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);

        Apply(true, true);
        CheckPlaces();
        Log(LogLevel::Notice,
            std::string("started") + (objects_.TookOver() ? ", taking over from an earlier run" : ""));
        for (const std::string& skipped : objects_.Skipped())
            Log(LogLevel::Info, "not on this kernel: " + skipped);
        std::cout << "ready" << std::endl;

        std::int64_t nextRecheck = NowMs() + kRecheckMs;
        // Kept until a pass that looks up everything again has gone through.
        bool everything = false;
        for (;;) {
            pollfd fds[] = {
                {signalFd, POLLIN, 0},
                {inotifyFd, POLLIN, 0},
                {mountsFd, POLLPRI, 0},
                {objects_.EventFd(), POLLIN, 0},
            };
            const int n = poll(fds, 4, static_cast<int>(std::max<std::int64_t>(0, nextRecheck - NowMs())));
            if (n < 0 && errno != EINTR)
                throw GuardError(std::string("poll: ") + std::strerror(errno));
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo info{};
                if (read(signalFd, &info, sizeof(info)) == sizeof(info)) {
                    if (info.ssi_signo == SIGHUP) {
                        everything = true;
                    } else {
                        objects_.RemovePins();
                        unlink(StatusFilePath(options_.stateDir).c_str());
                        Log(LogLevel::Notice,
                            "stopped by signal " + std::to_string(info.ssi_signo) + " from pid "
                                + std::to_string(info.ssi_pid) + " (" + ExecutableOf(info.ssi_pid)
                                + "); protection removed",
                            {{"DUDEZADEZ_STOPPED_BY", std::to_string(info.ssi_pid)}});
                        return kExitStopped;
                    }
                }
            }
            objects_.PollEvents(0);
            WriteStatus();
            const Watched watched = fds[1].revents & POLLIN ? NamedIn(inotifyFd, configName) : Watched::Nothing;
            if (fds[2].revents & (POLLPRI | POLLERR))
                everything = true;
            // Also a change the watch cannot see (the folder made after the
            // start, or written without closing). A writer's rename wakes
            // the daemon before its event for the new name is there, so the
            // pass the changed stamp starts can have read the renamed file
            // already: that file's own event then asks for nothing.
            const bool stampChanged = !(StampOf(options_.config) == stamp_);
            const bool settingsChanged = stampChanged || watched == Watched::Changed;
            try {
                if (everything || settingsChanged) {
                    Apply(everything, settingsChanged);
                    everything = false;
                    CheckPlaces();
                } else if (NowMs() >= nextRecheck) {
                    Recheck();
                    CheckPlaces();
                    nextRecheck = NowMs() + kRecheckMs;
                }
            } catch (const std::exception& e) {
                Log(LogLevel::Error, std::string("cannot apply the settings: ") + e.what());
                // Tried again on the next round.
                stamp_ = {};
                nextRecheck = NowMs() + kRecheckMs;
            }
        }
    }

private:
    // What the watch said about the settings file since it was last read.
    enum class Watched {
        Nothing,
        // A file renamed to its name and nothing else: the file there may
        // be the one the last pass read already.
        RenamedIn,
        Changed,
    };

    // Reads what the watch has: Changed when an event names the file in
    // another way (or events were lost).
    static Watched NamedIn(int inotifyFd, const std::string& name)
    {
        Watched said = Watched::Nothing;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(inotifyFd, buffer, sizeof(buffer))) > 0) {
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) || (event->len > 0 && name == event->name))
                    said = (event->mask & IN_MOVED_TO) && said != Watched::Changed ? Watched::RenamedIn
                                                                                   : Watched::Changed;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return said;
    }

    void Report(const guard_event& event)
    {
        const FileIdentity folder{event.folder.dev, event.folder.ino};
        const std::string_view* found = FindPath(folders_, folder);
        const std::string path = EventPath(event, found ? std::string(*found) : "?");
        const std::string executable = EventExecutable(event);
        (event.denied ? status_.denied : status_.audited)++;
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

    // The whole path from /proc while the process still runs the file the
    // kernel saw; else from the names the kernel recorded, since a short
    // command is often gone by the time its event is read.
    std::string EventExecutable(const guard_event& event) const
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
        return ExecutablePath(event.exe, mounts_);
    }

    // The event's time, which the kernel gives since boot, as Unix time.
    static std::int64_t EventTime(std::uint64_t sinceBootNs)
    {
        timespec boot{}, now{};
        clock_gettime(CLOCK_BOOTTIME, &boot);
        clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t bootNs = std::int64_t(boot.tv_sec) * 1000000000 + boot.tv_nsec;
        return std::int64_t(now.tv_sec) - (bootNs - std::int64_t(sinceBootNs)) / 1000000000;
    }

    Options options_;
    GuardObjects objects_;
    EventLog events_;
    GuardStatus status_;
    std::string statusText_;
    std::string statusError_;
    std::string eventsError_;
    std::string self_;
    std::string ctl_;
    std::string writer_;
    // The guard's own files, protected too where they exist.
    std::vector<std::string> extras_;
    FileStamp stamp_;
    bool mountsRead_ = false;
    std::vector<MountEntry> mounts_;
    ListedFolders listed_;
    std::size_t folderCount_ = 0;
    std::vector<std::string> programsListed_;
    GuardMode mode_ = GuardMode::Enforce;
    // The mode the settings map holds; none before the first Put.
    std::optional<GuardMode> modeSet_;
    std::string modeProblem_;
    // What the maps hold, each with the path events show; folders_ points
    // into listed_ and ownFiles_.
    IdentityPaths folders_;
    std::map<FileIdentity, std::string> ownFiles_;
    std::map<FileIdentity, std::string> programs_;
    std::vector<std::string> problems_;
    std::string summary_;
};

// False when main should return status at once (help, version, an error).
bool ParseOptions(int argc, char** argv, Options& options, int& status)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue
            = arg == "--config" || arg == "--pin-dir" || arg == "--state-dir" || arg == "--walk-limit";
        if (takesValue && i + 1 >= argc) {
            std::cerr << "dudezadezd: " << arg << " needs a value\nTry dudezadezd --help.\n";
            status = kExitUsage;
            return false;
        }
        if (arg == "--help") {
            std::cout << Usage();
            status = 0;
            return false;
        } else if (arg == "--version") {
            std::cout << "dudezadezd " << DUDEZADEZ_VERSION << "\n";
            status = 0;
            return false;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--config") {
            options.config = argv[++i];
        } else if (arg == "--pin-dir") {
            options.pinDir = argv[++i];
        } else if (arg == "--state-dir") {
            options.stateDir = argv[++i];
        } else if (arg == "--walk-limit") {
            const std::string text = argv[++i];
            char* end = nullptr;
            const unsigned long limit = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || limit < 1 || limit > (1u << 20)) {
                std::cerr << "dudezadezd: --walk-limit wants a number from 1 to 1048576, not " << text << "\n";
                status = kExitUsage;
                return false;
            }
            options.walkLimit = static_cast<unsigned>(limit);
        } else {
            std::cerr << "dudezadezd: unknown option " << arg << "\nTry dudezadezd --help.\n";
            status = kExitUsage;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    int status = 0;
    if (!ParseOptions(argc, argv, options, status))
        return status;

    std::string lsmList;
    try {
        RequireBpfLsm();
        lsmList = ActiveLsmList();
    } catch (const GuardError& e) {
        Log(LogLevel::Error, std::string("cannot guard: ") + e.what());
        return kExitNoBpfLsm;
    }
    if (options.check) {
        std::cout << "the BPF LSM is active and the kernel has BTF\n";
        return 0;
    }
    try {
        Daemon daemon(options, lsmList);
        return daemon.Run();
    } catch (const std::exception& e) {
        Log(LogLevel::Error, e.what());
        return kExitFailure;
    }
}
