/*
 * Reads the mount table as one text and finds, by comparing paths alone, which parsed entries lie
 * under a folder.
 */
#include "MountsBelow.h"

#include "GuardError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

std::string ReadMountInfo(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw GuardError("cannot read the mount table " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> MountPointsBelow(const std::vector<MountEntry>& table, const std::string& folder)
{
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<std::string> below;
    for (const MountEntry& entry : table) {
        // Longer than the prefix, so that for "/" the mount point "/" itself is left out.
        if (entry.mountPoint.size() > prefix.size() && entry.mountPoint.compare(0, prefix.size(), prefix) == 0)
            below.push_back(entry.mountPoint);
    }
    return below;
}
