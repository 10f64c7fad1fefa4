#pragma once
// dudezadezctl run: a command run with the listed folders read-only, inside
// bubblewrap. The command is never run without that protection.
//
// bwrap's monitor dies of any signal sent to it, and its child inherits the
// monitor's dispositions, so the monitor is started with the forwarded
// signals ignored and dudezadezctl itself, started again inside the sandbox
// with kSandboxedExec, puts the caller's dispositions back, reports its pid
// (which becomes the command's) and executes the command. That report is also
// the proof that bwrap finished setting the protection up.

#include "Options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kSandboxedExec = "--sandboxed-exec";

struct FolderSelection {
    std::vector<std::string> protect;                          // real paths, see SelectFolders
    std::vector<std::pair<std::string, std::string>> skipped;  // entry, why
};

// A listed entry as the file system sees it: its real path (no symbolic
// link, no "." or ".."), or why it cannot be protected.
struct FolderLookup {
    std::optional<std::string> realPath;
    std::string problem;
};

// The folders to bind read-only for the entries: the real paths of the
// absolute entries lookUp finds, each once, leaving out those inside
// another one (which is bound recursively). Other entries are skipped with
// the reason.
FolderSelection SelectFolders(const std::vector<std::string>& entries,
                              const std::function<FolderLookup(const std::string&)>& lookUp);

// bwrap's argument vector: the whole file system as it is, each folder
// read-only over itself, no capabilities for the command, the command killed
// with bwrap, then inside (the program and its arguments) after "--".
std::vector<std::string> SandboxArguments(const std::string& bwrap, const std::vector<std::string>& readOnly,
                                          const std::vector<std::string>& inside);

// The run command; returns the exit status described in --help.
int RunCommand(const Options& options);

// The part started inside the sandbox: argv is
// dudezadezctl --sandboxed-exec FD IGNORED -- COMMAND [ARGS...].
// Returns only when COMMAND cannot be executed (126, 127) or argv is wrong.
int SandboxedExec(int argc, char** argv);
