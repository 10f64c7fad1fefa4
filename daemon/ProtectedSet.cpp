/*
 * Resolves listed paths to the inodes behind them and gathers their identities: folders first,
 * then programs, then extra files. The helpers add to one shared set and note a bad entry in
 * problems instead of passing the error on, so the entries after it are still handled. Since
 * emplace leaves an existing key alone, an inode reached twice keeps the path it was first found
 * at.
 */
#include "ProtectedSet.h"

#include "GuardError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder as the mount table names it: symbolic links resolved.
bool Resolve(const std::string& path, std::string& real, std::string& problem)
{
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    real = buffer;
    return true;
}

void AddFolder(ProtectedSet& set, const std::string& entry, const std::vector<MountEntry>& mounts)
{
    std::string real, problem;
    if (!Resolve(entry, real, problem)) {
        set.problems.push_back(problem);
        return;
    }
    try {
        set.inodes.emplace(IdentityOf(real), entry);
        // The table holds resolved paths, so real is needed: with /data linking to /srv/data, a
        // mount at /srv/data/disk would not be found under /data.
        for (const std::string& mountPoint : MountPointsBelow(mounts, real))
            set.inodes.emplace(IdentityOf(mountPoint), mountPoint);
    } catch (const GuardError& e) {
        set.problems.push_back(e.what());
    }
}

void AddProgram(ProtectedSet& set, const std::string& entry)
{
    // A relative path would be resolved against the daemon's working directory and could name
    // another file.
    if (entry.empty() || entry[0] != '/') {
        set.problems.push_back(entry + ": not an absolute path; refused");
        return;
    }
    std::string real, problem;
    if (!Resolve(entry, real, problem)) {
        set.problems.push_back(problem);
        return;
    }
    struct stat st {};
    // One execute bit is enough, whether the owner's, the group's or the others'.
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) {
        set.problems.push_back(entry + ": not an executable file");
        return;
    }
    try {
        set.programs.emplace(IdentityOf(real), entry);
    } catch (const GuardError& e) {
        set.problems.push_back(e.what());
    }
}

} // namespace

ProtectedSet BuildProtectedSet(const SystemSettings& settings, const std::vector<MountEntry>& mounts,
                               const std::vector<std::string>& extraFiles)
{
    ProtectedSet set;
    for (std::size_t i = 0; i < settings.folders.Count(); ++i)
        AddFolder(set, std::string(settings.folders.At(i)), mounts);
    for (const std::string& program : settings.programs)
        AddProgram(set, program);
    for (const std::string& file : extraFiles) {
        // A file not made yet is no problem to report.
        if (access(file.c_str(), F_OK) != 0)
            continue;
        try {
            set.inodes.emplace(IdentityOf(file), file);
        } catch (const GuardError& e) {
            set.problems.push_back(e.what());
        }
    }
    return set;
}
