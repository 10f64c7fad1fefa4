/*
 * Turns the listed entries into the data and the bwrap command line of a protected run, without
 * touching the file system itself: looking up a folder is left to the callback. Sorting in tree
 * order underlies both the choice of folders to bind and the list of their ancestors. The pinned
 * and read-only folders do not appear among bwrap's arguments; they travel as bytes that the
 * encoder writes and the decoder takes back, and the two must agree on record layout and order.
 */
#include "RunPlan.h"

#include "SysUtils.h"

#include <algorithm>

namespace {

// Orders paths so that everything below a folder comes right after it:
// bytes compared as unsigned, with '/' before every other byte.
bool TreeOrder(const std::string& a, const std::string& b)
{
    // With plain byte order "/a-b" would sort between "/a" and "/a/b", as '-' is below '/'.
    // Ranking '/' lowest gives "/a", "/a/b", "/a-b", which SelectFolders relies on.
    const auto key = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)) + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return key(x) < key(y); });
}

} // namespace

FolderSelection SelectFolders(const std::vector<std::string>& entries,
                              const std::function<FolderLookup(const std::string&)>& lookUp)
{
    FolderSelection selection;
    std::vector<std::string> real;
    for (const std::string& entry : entries) {
        if (entry.empty() || entry[0] != '/') {
            selection.skipped.emplace_back(entry, "not an absolute path");
            continue;
        }
        FolderLookup found = lookUp(entry);
        if (found.realPath) {
            selection.realPaths.emplace(entry, *found.realPath);
            // Stores a copy while realPath is still intact; the move on the next line must stay
            // last.
            selection.lookedUp.emplace(*found.realPath, found);
            real.push_back(std::move(*found.realPath));
        } else
            selection.skipped.emplace_back(entry, found.problem);
    }
    // Each folder is bound with everything below it, so a folder inside
    // another that is bound already needs no bind of its own.
    std::sort(real.begin(), real.end(), TreeOrder);
    // Comparing with the last kept folder is enough only because of the sort: whatever lies below
    // it follows before any unrelated path.
    for (std::string& path : real) {
        if (selection.protect.empty() || !IsPathWithin(path, selection.protect.back()))
            selection.protect.push_back(std::move(path));
    }
    return selection;
}

std::vector<std::string> AncestorFolders(const std::vector<std::string>& paths)
{
    std::vector<std::string> ancestors;
    for (const std::string& path : paths) {
        // The search starts past the leading slash, so "/" is never an ancestor: "/a/b/c" gives
        // "/a" and "/a/b". A trailing slash does not make a path its own ancestor.
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (slash + 1 < path.size())
                ancestors.push_back(path.substr(0, slash));
        }
    }
    std::sort(ancestors.begin(), ancestors.end(), TreeOrder);
    ancestors.erase(std::unique(ancestors.begin(), ancestors.end()), ancestors.end());
    return ancestors;
}

std::string EncodeInsideBinds(const InsideBinds& binds)
{
    std::string bytes;
    // Pinned records must come first: the decoder rejects a 'P' after an 'R'.
    for (const auto& [kind, paths] : {std::pair{'P', &binds.pinned}, std::pair{'R', &binds.readOnly}}) {
        for (const std::string& path : *paths) {
            bytes += kind;
            bytes += path;
            bytes += '\0';
        }
    }
    return bytes;
}

std::optional<InsideBinds> DecodeInsideBinds(std::string_view bytes)
{
    InsideBinds binds;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\0');
        // The length test comes before bytes[1] is read; the shortest record is a kind and "/".
        if (end == std::string_view::npos || end < 2 || bytes[1] != '/')
            return std::nullopt;
        const std::string_view path = bytes.substr(1, end - 1);
        if (bytes[0] == 'P' && binds.readOnly.empty())
            binds.pinned.emplace_back(path);
        else if (bytes[0] == 'R')
            binds.readOnly.emplace_back(path);
        else
            return std::nullopt;
        bytes.remove_prefix(end + 1);
    }
    return binds;
}

std::vector<std::string> SandboxArguments(const SandboxPlan& plan, const std::vector<std::string>& inside)
{
    std::vector<std::string> args = {plan.bwrap, "--dev-bind", "/", "/", "--unshare-pid", "--proc", "/proc"};
    // The 16 covers the optional and fixed words added below, 13 at most.
    args.reserve(args.size() + 3 * plan.hiddenSockets.size() + 2 * plan.hiddenFolders.size()
                 + 3 * plan.keptSockets.size() + 3 * plan.environment.size() + 2 * plan.unsetEnvironment.size() + 16
                 + inside.size());
    if (plan.ownNetwork)
        args.emplace_back("--unshare-net");
    for (const std::string& socket : plan.hiddenSockets)
        args.insert(args.end(), {"--ro-bind", "/dev/null", socket});
    for (const std::string& folder : plan.hiddenFolders)
        args.insert(args.end(), {"--tmpfs", folder});
    // bwrap applies its mounts in the order given, so these must follow the tmpfs that would
    // otherwise cover them.
    for (const std::string& socket : plan.keptSockets)
        args.insert(args.end(), {"--bind", socket, socket});
    for (const auto& [name, value] : plan.environment)
        args.insert(args.end(), {"--setenv", name, value});
    for (const std::string& name : plan.unsetEnvironment)
        args.insert(args.end(), {"--unsetenv", name});
    args.insert(args.end(), {"--chdir", "/"});
    if (plan.seccompFd >= 0)
        args.insert(args.end(), {"--add-seccomp-fd", std::to_string(plan.seccompFd)});
    // The "--" ends bwrap's own options, so words in inside that begin with a dash are left to the
    // program started there.
    args.insert(args.end(), {"--cap-drop", "ALL", "--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP",
                             "--die-with-parent", "--"});
    args.insert(args.end(), inside.begin(), inside.end());
    return args;
}
