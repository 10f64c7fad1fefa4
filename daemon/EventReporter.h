#pragma once
// What the daemon does with each event the kernel programs send: a line in
// the events file of the state folder, and one in the log with the event's
// fields for the journal.

#include "FileIdentity.h"
#include "GuardAbi.h"
#include "GuardEvents.h"
#include "MountTable.h"

#include <string>
#include <vector>

class EventReporter {
public:
    explicit EventReporter(const std::string& stateDir);

    // folders: the identities in force with their paths, which the event's
    // folder is looked up in; mounts: for the executable's path when the
    // process is gone.
    void Report(const guard_event& event, const IdentityPaths& folders, const std::vector<MountEntry>& mounts);

private:
    EventLog events_;
    // The last failure to write the events file, logged once.
    std::string eventsError_;
};
