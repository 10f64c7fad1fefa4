#pragma once
// dudezadezctl run: a command run with the listed folders read-only, inside
// bubblewrap. The command is never run without that protection. The pieces:
// RunPlan.h decides what is bound and how, RunSupervisor.h waits and passes
// signals on, SandboxedExec.h is the last step inside before the command.

#include "Options.h"
#include "RunPlan.h"

#include <string>
#include <vector>

// Set (to 1) for everything inside a protected run: dudezadezctl started
// there says why the list cannot be changed, rather than failing on the
// read-only settings file.
inline constexpr const char* kInsideRunVariable = "DUDEZADEZ_PROTECTED_RUN";

// bwrap, by the absolute path it was given at build time (BwrapProgram.cpp):
// never looked up in PATH, which a command run earlier may have changed.
extern const char* const kBwrapProgram;

// The folders run protects for these entries: SelectFolders with each
// entry's real path as the file system gives it now.
FolderSelection SelectListedFolders(const std::vector<std::string>& entries);

// What run sets up for the protected folders, as things stand: the
// folders and the settings, lock and identities files read-only, every
// folder above them pinned, the session's services hidden unless shared.
// bwrap and the seccomp descriptor are left for the caller to fill in.
SandboxPlan PlanSandbox(const std::vector<std::string>& protect, bool shareSession);

// The run command; returns the exit status described in --help.
int RunCommand(const Options& options);
