#pragma once
// A kernel event in words: the absolute path it concerns, and the line the
// daemon logs.

#include "GuardAbi.h"
#include "GuardEvents.h"
#include "MountTable.h"

#include <string>
#include <vector>

std::string OperationName(unsigned operation);

// folder is the protected folder's path; the event's names lead from it
// down to the file operated on ("…" stands for the levels left out).
std::string EventPath(const guard_event& event, const std::string& folder);

// The executable the kernel recorded, from its names: under the mount point
// of the first mount of its file system that shows it, "…" first where the
// names do not reach the file system's root or no such mount is in mounts;
// "" for a kernel thread.
std::string ExecutablePath(const guard_exe& exe, const std::vector<MountEntry>& mounts);

// The event as the events file keeps it; time is Unix time.
GuardEventRecord EventRecord(const guard_event& event, const std::string& path, const std::string& executable,
                             std::int64_t time);

// "denied mkdir /srv/data/new: pid 42 uid 0 /usr/bin/mkdir (mkdir)"
std::string EventLine(const guard_event& event, const std::string& path, const std::string& executable);
