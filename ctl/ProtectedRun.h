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
// entry's real path, device and inode as one look at it gives them now.
FolderSelection SelectListedFolders(const std::vector<std::string>& entries);

// What of the user's session the command reaches. Hidden: the servers
// outside that act for whoever reaches them and that a program does not
// need in order to run (the session bus, the systemd user manager, tmux,
// screen, an Emacs server, container engines, and everything in
// $XDG_RUNTIME_DIR but the Wayland socket). Shared: all of it, as
// outside. Isolated: also no network but its own (no abstract sockets, no
// services on localhost) and no display.
enum class SessionAccess {
    Hidden,
    Shared,
    Isolated
};

// What run sets up for the protected folders, as things stand: the
// folders, the settings and lock files and the identities' folder
// read-only, every folder above them pinned, the session as access says.
// bwrap and the seccomp descriptor are left for the caller to fill in.
SandboxPlan PlanSandbox(const std::vector<std::string>& protect, SessionAccess access);

// The run command; returns the exit status described in --help.
int RunCommand(const Options& options);
