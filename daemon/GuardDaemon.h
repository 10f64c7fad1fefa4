#pragma once
// The guard's daemon: reads the system list, puts it in force through the
// kernel side, follows the settings file and the mount table, looks at the
// listed folders again in slices, reports events and keeps the status file.

#include "DaemonOptions.h"
#include "EventReporter.h"
#include "FileIdentity.h"
#include "GuardKernel.h"
#include "GuardStatus.h"
#include "ListedFolders.h"
#include "MountTable.h"
#include "SettingsWatch.h"
#include "SystemSettings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class GuardDaemon {
public:
    // lsmList: the active security modules, for the status.
    GuardDaemon(const DaemonOptions& options, GuardKernel& kernel, const std::string& lsmList);

    // The first pass: the list in force, the start logged, "ready" on stdout.
    void Start();
    // Start, then waits for signals, changes and events until a signal
    // other than SIGHUP stops it.
    void Run();

    // What one wake-up does, without waiting: delivers the kernel's events,
    // reads the settings again when the watch or the stamp says they
    // changed (everything again after a change of the mount table or a
    // SIGHUP), and otherwise looks at a slice of the folders when that is due.
    void Tick(bool mountsChanged);
    // Asks the next Tick to look everything up again.
    void LookUpEverything() { everything_ = true; }

    // Reads the settings file, and the mount table too when everything is
    // to be looked up again, and puts the result in force. Folders kept in
    // the list are not looked up again otherwise: Recheck follows them.
    // announce: say that the list is in force, with how long reading and
    // applying it took, even when the counts did not change (the start and a
    // change of the settings file; not a change of the mount table).
    void Apply(bool everything, bool announce);
    // A slice of the listed folders, the allowed programs and the guard's
    // own files looked at again; the maps change only where they differ.
    void Recheck();

    // Ends protection on a signal from pid: pins and status removed, logged.
    void Stop(int signal, unsigned pid);

private:
    // When a pass began, had read the settings and had looked the folders up
    // (NowNs times), for the account of where its time went.
    struct PassTimes {
        std::int64_t started = 0;
        std::int64_t read = 0;
        std::int64_t lookedUp = 0;
    };
    // The folders as listed_ has them, the programs and the guard's own
    // files as they are now, into the maps; says what it left out when that
    // changed. With the times of a pass, says how long it took from its
    // start until the maps were written, and where the time went.
    void Put(bool foldersChanged, const PassTimes* pass = nullptr);
    // The status file, when it says something new.
    void WriteStatus();
    // Logs each note that is new (a listed path, or the settings folder's,
    // that leads elsewhere than to the folder in force; a list refused) and
    // puts them all in the status.
    void ReportMoves();
    // The pins and the places the kernel side keeps, after every pass.
    void CheckPlaces();

    DaemonOptions options_;
    GuardKernel& kernel_;
    EventReporter reporter_;
    SettingsWatch watch_;
    GuardStatus status_;
    std::string statusText_;
    std::string statusError_;
    std::string self_;
    std::string ctl_;
    std::string writer_;
    // The guard's own files, protected too where they exist.
    std::vector<std::string> extras_;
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
    std::vector<std::string> moves_;
    // Why the settings last read are not in force; empty when they are.
    std::string refused_;
    // Whether a list has been put in force since the start.
    bool applied_ = false;
    std::string summary_;
    // Kept until a pass that looks up everything again has gone through.
    bool everything_ = false;
    std::int64_t nextRecheckMs_ = 0;
};
