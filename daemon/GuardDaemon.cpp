#include "GuardDaemon.h"

#include "DaemonLog.h"
#include "GuardError.h"
#include "MountsBelow.h"
#include "ProcessPaths.h"
#include "ProtectedSet.h"
#include "StateFiles.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int kRecheckMs = 2000;
// Listed folders looked at again in one recheck: a long list is gone through
// in slices, so that the daemon stays idle between changes.
constexpr std::size_t kSweepSlice = 2000;
// Lists at least this long leave enough freed memory behind after a pass to
// be worth handing back to the system.
constexpr std::size_t kTrimAfter = 1000;
// Descriptors asked for: the folders the maps can hold, and room for the rest.
constexpr rlim_t kMostDescriptors = 1 << 17;
// The longest lists put in force. The kernel's map of protected identities
// also holds the file systems mounted below listed folders and the guard's
// own files, for which room is kept.
constexpr std::size_t kMostFolders = GUARD_MAX_PROTECTED - 536;
constexpr std::size_t kMostPrograms = GUARD_MAX_PROGRAMS - 96;

// Why a list is too long to be put in force whole, or nothing.
std::string OverLimits(const SystemSettings& settings)
{
    const auto over = [](std::size_t count, std::size_t most, const char* what) {
        return std::to_string(count) + " " + what + " listed, more than the " + std::to_string(most)
               + " the guard can keep in force: the list is not put in force, the last one stays in force";
    };
    if (settings.folders.Count() > kMostFolders)
        return over(settings.folders.Count(), kMostFolders, "folders");
    if (settings.programs.size() > kMostPrograms)
        return over(settings.programs.size(), kMostPrograms, "allowed programs");
    return {};
}

std::int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t NowMs() { return NowNs() / 1000000; }

// Every folder in force is held open: as many descriptors as the kernel
// lets root have, so that a long list is not cut short by the soft limit.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlimit wanted = limit;
    wanted.rlim_cur = wanted.rlim_max = std::max<rlim_t>(limit.rlim_max, kMostDescriptors);
    if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

GuardDaemon::GuardDaemon(const DaemonOptions& options, GuardKernel& kernel, const std::string& lsmList)
    : options_(options),
      kernel_(kernel),
      reporter_(options.stateDir),
      watch_(options.config)
{
    kernel_.AllowProcess(getpid());
    self_ = SelfExecutable();
    ctl_ = CtlExecutable();
    writer_ = options_.writer;
    extras_ = {options_.pinDir,  self_, ctl_, writer_, "/lib/systemd/system/dudezadezd.service", "/etc/ld.so.preload",
               options_.stateDir};
    RaiseDescriptorLimit();
    kernel_.OnEvent([this](const guard_event& event) {
        (event.denied ? status_.denied : status_.audited)++;
        reporter_.Report(event, folders_, mounts_);
    });
    status_.pid = getpid();
    status_.started = std::time(nullptr);
    status_.lsmList = lsmList;
    // Made before the first Apply, so that it is protected from the start.
    std::string error;
    if (!MakeStateFolder(options_.stateDir, error))
        Log(LogLevel::Warning, error + "; dudezadezctl --system guard status and events will not see the guard");
}

void GuardDaemon::Apply(bool everything, bool announce)
{
    PassTimes times;
    times.started = NowNs();
    watch_.MarkRead();
    const SystemSettings settings = ReadSystemSettings(watch_.FilePath());
    if (std::string refused = OverLimits(settings); !refused.empty()) {
        // Nothing of it is put in force: the last list stays. Without one,
        // the guard's own files are; an earlier daemon's maps taken over
        // are left as they are.
        refused_ = std::move(refused);
        if (!applied_ && !kernel_.TookOver())
            Put(true);
        ReportMoves();
        return;
    }
    refused_.clear();
    applied_ = true;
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

void GuardDaemon::Recheck()
{
    const bool moved = listed_.Sweep(mounts_, kSweepSlice);
    Put(moved);
}

void GuardDaemon::Put(bool foldersChanged, const PassTimes* pass)
{
    SystemSettings programsOnly;
    programsOnly.programs = programsListed_;
    // The settings file and folder the watch follows, not whatever their
    // paths lead to now.
    std::vector<std::string> extras = extras_;
    const std::string settingsFolder = watch_.FolderPath();
    const std::string settingsFile = watch_.FilePath();
    extras.push_back(settingsFolder);
    extras.push_back(settingsFile);
    ProtectedSet small = BuildProtectedSet(programsOnly, {}, extras);
    // The count the log and the status give: the listed programs in force.
    const std::size_t listedInForce = small.programs.size();
    // Each of the guard's own files is changed by one program alone: the
    // settings by the writer, the pins and state by the daemon; the
    // executables, the unit and the loader's preload list by no one in
    // place (a package upgrade replaces them by rename).
    IdentityRights protectedRights, programRights;
    for (const auto& [identity, path] : small.inodes) {
        if (path == settingsFile || path == settingsFolder)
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
                    Log(LogLevel::Notice, "allowed program replaced: " + path + " is a new file, allowed from now on");
    kernel_.SetRights(std::move(protectedRights), std::move(programRights));

    programs_ = std::move(small.programs);
    ownFiles_ = std::move(small.inodes);
    IdentityPaths programs(programs_.begin(), programs_.end());
    kernel_.SyncPrograms(programs);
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
    kernel_.SyncProtected(folders_);
    // The settings map also names the guard's own objects, which stay
    // the same while the daemon runs: written again only for a new mode.
    if (modeSet_ != mode_) {
        kernel_.SetMode(mode_ == GuardMode::Audit ? GUARD_AUDIT : GUARD_ENFORCE, options_.walkLimit);
        modeSet_ = mode_;
    }
    const std::int64_t writtenAt = NowNs();

    if (problems != problems_)
        for (const std::string& problem : problems)
            Log(LogLevel::Warning, "left out: " + problem);
    problems_ = std::move(problems);
    const std::string summary = std::to_string(folderCount_) + " folders, " + std::to_string(listedInForce)
                                + " allowed programs, " + (mode_ == GuardMode::Audit ? "audit" : "enforce") + " mode";
    if (pass != nullptr) {
        // With where the time went: reading the settings, looking the
        // folders up, collecting the identities, writing the maps.
        const auto ms = [](std::int64_t from, std::int64_t to) { return (to - from) / 1e6; };
        char took[32], parts[128];
        std::snprintf(took, sizeof(took), "%.1f", ms(pass->started, writtenAt));
        std::snprintf(parts, sizeof(parts), "settings %.1f, lookups %.1f, identities %.1f, maps %.1f",
                      ms(pass->started, pass->read), ms(pass->read, pass->lookedUp), ms(pass->lookedUp, collectedAt),
                      ms(collectedAt, writtenAt));
        Log(LogLevel::Notice, "in force: " + summary + "; read and applied in " + took + " ms (" + parts + ")",
            {{"DUDEZADEZ_APPLY_MS", took}});
    } else if (summary != summary_) {
        Log(LogLevel::Notice, "in force: " + summary);
    }
    summary_ = summary;

    status_.mode = mode_ == GuardMode::Audit ? "audit" : "enforce";
    status_.folders = folderCount_;
    status_.programs = listedInForce;
    status_.leftOut = problems_.size();
    ReportMoves();
}

void GuardDaemon::ReportMoves()
{
    std::vector<std::string> moves = listed_.Moved();
    if (!watch_.Moved().empty())
        moves.push_back(watch_.Moved());
    if (!refused_.empty())
        moves.push_back(refused_);
    if (moves != moves_)
        for (const std::string& move : moves)
            if (std::find(moves_.begin(), moves_.end(), move) == moves_.end())
                Log(LogLevel::Warning, move);
    moves_ = std::move(moves);
    status_.notes.clear();
    for (const std::string& move : moves_)
        status_.notes.push_back(CutText(move));
    WriteStatus();
}

void GuardDaemon::WriteStatus()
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

void GuardDaemon::CheckPlaces()
{
    for (const std::string& problem : kernel_.CheckPlaces())
        Log(LogLevel::Warning, problem);
}

void GuardDaemon::Start()
{
    Apply(true, true);
    CheckPlaces();
    Log(LogLevel::Notice, std::string("started") + (kernel_.TookOver() ? ", taking over from an earlier run" : ""));
    for (const std::string& skipped : kernel_.Skipped())
        Log(LogLevel::Info, "not on this kernel: " + skipped);
    std::cout << "ready" << std::endl;
    nextRecheckMs_ = NowMs() + kRecheckMs;
}

void GuardDaemon::Tick(bool mountsChanged)
{
    kernel_.PollEvents(0);
    WriteStatus();
    const SettingsWatch::Seen seen = watch_.TakeEvents();
    if (mountsChanged)
        everything_ = true;
    // Also a change the watch cannot see. A writer's rename wakes the
    // daemon before its event for the new name is there, so the pass the
    // changed stamp starts can have read the renamed file already: that
    // file's own event then asks for nothing.
    const bool settingsChanged = watch_.ChangedSinceRead() || seen == SettingsWatch::Seen::Changed;
    try {
        if (everything_ || settingsChanged) {
            Apply(everything_, settingsChanged);
            everything_ = false;
            CheckPlaces();
        } else if (NowMs() >= nextRecheckMs_) {
            Recheck();
            CheckPlaces();
            nextRecheckMs_ = NowMs() + kRecheckMs;
        }
        ReportMoves();
    } catch (const std::exception& e) {
        Log(LogLevel::Error, std::string("cannot apply the settings: ") + e.what());
        // Tried again on the next round.
        watch_.Forget();
        nextRecheckMs_ = NowMs() + kRecheckMs;
    }
}

void GuardDaemon::Stop(int signal, unsigned pid)
{
    kernel_.RemovePins();
    unlink(StatusFilePath(options_.stateDir).c_str());
    Log(LogLevel::Notice,
        "stopped by signal " + std::to_string(signal) + " from pid " + std::to_string(pid) + " (" + ExecutableOf(pid)
            + "); protection removed",
        {{"DUDEZADEZ_STOPPED_BY", std::to_string(pid)}});
}

void GuardDaemon::Run()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const UniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
    const UniqueFd mountsFd(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));

    Start();
    for (;;) {
        pollfd fds[] = {
            {signalFd.Get(), POLLIN, 0},
            {watch_.Fd(), POLLIN, 0},
            {mountsFd.Get(), POLLPRI, 0},
            {kernel_.EventFd(), POLLIN, 0},
        };
        const int n = poll(fds, 4, static_cast<int>(std::max<std::int64_t>(0, nextRecheckMs_ - NowMs())));
        if (n < 0 && errno != EINTR)
            throw GuardError(std::string("poll: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd.Get(), &info, sizeof(info)) == sizeof(info)) {
                if (info.ssi_signo != SIGHUP) {
                    Stop(static_cast<int>(info.ssi_signo), info.ssi_pid);
                    return;
                }
                everything_ = true;
            }
        }
        Tick((fds[2].revents & (POLLPRI | POLLERR)) != 0);
    }
}
