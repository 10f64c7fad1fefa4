/*
 * Finds executables through the exe links in /proc, and the control program by trying places
 * relative to the daemon's own folder.
 */
#include "ProcessPaths.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace {

std::string LinkTarget(const std::string& link)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    // readlink puts no NUL at the end, so its count gives the length.
    return n > 0 ? std::string(buffer, n) : std::string();
}

} // namespace

std::string SelfExecutable() { return LinkTarget("/proc/self/exe"); }

std::string ExecutableOf(unsigned pid) { return LinkTarget("/proc/" + std::to_string(pid) + "/exe"); }

std::string CtlExecutable()
{
    const std::filesystem::path folder = std::filesystem::path(SelfExecutable()).parent_path();
    for (const std::filesystem::path& candidate : {folder / "dudezadezctl", folder / ".." / "bin" / "dudezadezctl"}) {
        std::error_code failed;
        // canonical fails for a path that does not exist, so it also tests whether the candidate
        // is there.
        const std::filesystem::path real = std::filesystem::canonical(candidate, failed);
        if (!failed)
            return real.string();
    }
    return (folder / "dudezadezctl").string();
}
