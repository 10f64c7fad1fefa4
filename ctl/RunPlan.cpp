#include "RunPlan.h"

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

bool IsWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
        && (path.size() == folder.size() || path[folder.size()] == '/');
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
        if (selection.protect.empty() || !IsWithin(path, selection.protect.back()))
            selection.protect.push_back(std::move(path));
    }
    return selection;
}

std::vector<std::string> SandboxArguments(const std::string& bwrap, const std::vector<std::string>& readOnly,
                                          const std::vector<std::string>& inside)
{
    std::vector<std::string> args = {bwrap, "--dev-bind", "/", "/"};
    args.reserve(args.size() + 3 * readOnly.size() + 5 + inside.size());
    for (const std::string& folder : readOnly) {
        args.push_back("--ro-bind");
        args.push_back(folder);
        args.push_back(folder);
    }
    for (const char* arg : {"--cap-drop", "ALL", "--die-with-parent", "--"})
        args.push_back(arg);
    args.insert(args.end(), inside.begin(), inside.end());
    return args;
}
