#pragma once
// What dudezadezctl run protects and how bwrap is told to: pure functions of
// the list and of what the file system says about it, so that each decision
// can be tried without starting anything.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
