/*
 * Turns mountinfo text, one mount a line, into entries and picks out the mount points under a
 * folder. ReadMountInfo only fetches the text and ParseMountInfo only parses what it is given, so
 * the two can be used apart. The entries keep the table's order, and nothing is remembered between
 * calls.
 */
#include "MountTable.h"

#include "GuardError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string Unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: \377 is 255. A backslash
        // without three such digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // For \040: 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text)
{
    std::vector<MountEntry> table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        MountEntry entry;
        std::string devices, root, mountPoint, word;
        if (!(words >> entry.id >> entry.parentId >> devices >> root >> mountPoint))
            continue;
        // Optional fields up to the lone "-", then the file system type.
        bool separator = false;
        while (words >> word) {
            if (word == "-") {
                separator = true;
                break;
            }
        }
        if (!separator || !(words >> entry.fsType))
            continue;
        // Undone only after the line is split: a space in a path would otherwise break it into two
        // words.
        entry.root = Unescape(root);
        entry.mountPoint = Unescape(mountPoint);
        table.push_back(std::move(entry));
    }
    return table;
}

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
    // The slash at the end keeps /srv/database from counting as below /srv/data.
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<std::string> below;
    for (const MountEntry& entry : table) {
        if (entry.mountPoint.size() > prefix.size() && entry.mountPoint.compare(0, prefix.size(), prefix) == 0)
            below.push_back(entry.mountPoint);
    }
    return below;
}
