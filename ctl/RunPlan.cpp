#include "RunPlan.h"

#include "SysUtils.h"

#include <algorithm>

namespace {

// Orders paths so that everything below a folder comes right after it:
// bytes compared as unsigned, with '/' before every other byte.
bool TreeOrder(const std::string& a, const std::string& b)
{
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
        if (found.realPath)
            real.push_back(std::move(*found.realPath));
        else
            selection.skipped.emplace_back(entry, found.problem);
    }
    // bwrap binds each folder recursively, so a folder inside another that
    // is bound already needs no bind of its own; and bwrap's time grows with
    // the square of the number of binds.
    std::sort(real.begin(), real.end(), TreeOrder);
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
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (slash + 1 < path.size())
                ancestors.push_back(path.substr(0, slash));
        }
    }
    std::sort(ancestors.begin(), ancestors.end(), TreeOrder);
    ancestors.erase(std::unique(ancestors.begin(), ancestors.end()), ancestors.end());
    return ancestors;
}

std::vector<std::string> SandboxArguments(const SandboxPlan& plan, const std::vector<std::string>& inside)
{
    std::vector<std::string> args = {plan.bwrap, "--dev-bind", "/", "/", "--unshare-pid", "--proc", "/proc"};
    args.reserve(args.size() + 3 * (plan.pinned.size() + plan.readOnly.size() + plan.hiddenSockets.size())
                 + 2 * plan.hiddenFolders.size() + 3 * plan.environment.size() + 12 + inside.size());
    const auto bind = [&](const char* how, const std::string& source, const std::string& target) {
        args.push_back(how);
        args.push_back(source);
        args.push_back(target);
    };
    for (const std::string& folder : plan.pinned)
        bind("--dev-bind", folder, folder);
    for (const std::string& path : plan.readOnly)
        bind("--ro-bind", path, path);
    for (const std::string& socket : plan.hiddenSockets)
        bind("--ro-bind", "/dev/null", socket);
    for (const std::string& folder : plan.hiddenFolders) {
        args.push_back("--tmpfs");
        args.push_back(folder);
    }
    for (const auto& [name, value] : plan.environment)
        bind("--setenv", name, value);
    if (plan.seccompFd >= 0) {
        args.push_back("--add-seccomp-fd");
        args.push_back(std::to_string(plan.seccompFd));
    }
    for (const char* arg :
         {"--cap-drop", "ALL", "--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP", "--die-with-parent", "--"})
        args.push_back(arg);
    args.insert(args.end(), inside.begin(), inside.end());
    return args;
}
