#pragma once
// What dudezadezctl run protects and how bwrap is told to: pure functions of
// the list and of what the file system says about it, so that each decision
// can be tried without starting anything.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A listed entry as the file system sees it: its real path (no symbolic
// link, no "." or ".."), or why it cannot be protected; and the device and
// inode of what the same look found there.
struct FolderLookup {
    std::optional<std::string> realPath;
    std::string problem;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct FolderSelection {
    std::vector<std::string> protect;                         // real paths, see SelectFolders
    std::vector<std::pair<std::string, std::string>> skipped; // entry, why
    std::map<std::string, std::string> realPaths;             // each entry found, and its real path
    std::map<std::string, FolderLookup> lookedUp;             // each real path, as its first look found it
};

// The folders to bind read-only for the entries: the real paths of the
// absolute entries lookUp finds, each once, leaving out those inside
// another one (which is bound recursively). Other entries are skipped with
// the reason.
FolderSelection SelectFolders(const std::vector<std::string>& entries,
                              const std::function<FolderLookup(const std::string&)>& lookUp);

// Every folder above the given absolute paths, "/" left out, each once and
// each before the folders below it.
std::vector<std::string> AncestorFolders(const std::vector<std::string>& paths);

// The binds the step inside makes before the command, in this order.
struct InsideBinds {
    // Bound onto themselves, writable as before: a mount point cannot be
    // renamed, moved or exchanged, so the paths below them stay as they are.
    std::vector<std::string> pinned;
    // Bound over themselves read-only, with every mount below them.
    std::vector<std::string> readOnly;
};

// The binds as bytes for the step inside ("P" or "R", the path and a NUL
// each), and back; nothing when the bytes are not such a list.
std::string EncodeInsideBinds(const InsideBinds& binds);
std::optional<InsideBinds> DecodeInsideBinds(std::string_view bytes);

// Everything run sets up around the command: what bwrap is told, and the
// binds the step inside makes. bwrap 0.8 reads the whole mount table again
// after each bind it makes, which makes thousands of binds take many
// seconds; the step inside makes them with a system call each.
struct SandboxPlan {
    std::string bwrap;
    InsideBinds binds;
    std::vector<std::string> hiddenSockets;                       // covered by /dev/null: nothing answers there
    std::vector<std::string> hiddenFolders;                       // covered by an empty tmpfs
    std::vector<std::string> keptSockets;                         // in a hidden folder, bound back from outside
    bool ownNetwork = false;                                      // a network namespace of its own
    int seccompFd = -1;                                           // the filter, for --add-seccomp-fd; none when -1
    std::vector<std::pair<std::string, std::string>> environment; // set for the command
    std::vector<std::string> unsetEnvironment;                    // taken out for the command
};

// bwrap's argument vector: the whole file system as it is, in a PID
// namespace of its own with its own /proc, started in "/" (the step inside
// enters the caller's folder once its binds are made: a folder entered
// before them stays on the writable mount underneath); the hidden sockets
// and folders, then the sockets kept in them;
// no capabilities but the two the step inside needs for a moment (it makes
// the binds, then drops them before the command); the sandbox killed with
// its caller; then inside (the program and its arguments) after "--".
std::vector<std::string> SandboxArguments(const SandboxPlan& plan, const std::vector<std::string>& inside);

// bwrap refuses a command line of more arguments than this (its own name
// not counted), also through --args.
inline constexpr std::size_t kBwrapMaxArguments = 9000;
