/*
 * Turns mountinfo text into MountEntry records. A line is split at spaces first and its fields are
 * unescaped afterwards, so a blank written as \040 stays inside its field. Both table readers keep
 * the lines ParseMountLine accepts, in order, and skip the others silently.
 */
#include "MountTable.h"

#include <algorithm>
#include <charconv>
#include <fstream>

std::string UnescapeMountField(std::string_view field)
{
    // A first digit of at most 3 keeps the value within a byte: \377 is 255, and \040 is 4 * 8 =
    // 32, a space.
    const auto octal = [&](size_t i, char max) { return field[i] >= '0' && field[i] <= max; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            // The whole escape is passed over, so a decoded backslash never starts another one:
            // \134040 becomes the four characters \040.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
bool ParseMountLine(std::string_view line, MountEntry& entry)
{
    std::vector<std::string_view> fields;
    for (size_t pos = 0; pos < line.size();) {
        // Without a further space, min turns npos into the line's length and the loop ends. Empty
        // pieces between adjacent spaces are dropped.
        const size_t end = std::min(line.find(' ', pos), line.size());
        if (end > pos)
            fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    // The optional fields end at a lone "-"; type and source follow it.
    size_t dash = 6;
    // In the example master:1 is field 6, so dash stops at 7 and the type is field 8. Starting at
    // 6 passes over the fixed fields.
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    // As dash is at least 6, this also guarantees the fixed fields read below.
    if (dash + 2 >= fields.size())
        return false;
    // The whole field must be digits, with an optional minus: "36x" is refused.
    const auto number = [&](std::string_view field, int& out) {
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
        return error == std::errc() && end == field.data() + field.size();
    };
    if (!number(fields[0], entry.id) || !number(fields[1], entry.parentId))
        return false;
    entry.device = std::string(fields[2]);
    entry.root = UnescapeMountField(fields[3]);
    entry.mountPoint = UnescapeMountField(fields[4]);
    entry.type = UnescapeMountField(fields[dash + 1]);
    entry.source = UnescapeMountField(fields[dash + 2]);
    entry.superOptions = dash + 3 < fields.size() ? UnescapeMountField(fields[dash + 3]) : std::string();
    return !entry.mountPoint.empty() && entry.mountPoint[0] == '/';
}

std::vector<MountEntry> ParseMountTable(std::string_view text)
{
    std::vector<MountEntry> mounts;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        MountEntry entry;
        if (ParseMountLine(text.substr(pos, end - pos), entry))
            mounts.push_back(std::move(entry));
        pos = end + 1;
    }
    return mounts;
}

std::vector<MountEntry> ReadMountTable(const std::string& path)
{
    std::vector<MountEntry> mounts;
    std::ifstream in(path);
    for (std::string line; in && std::getline(in, line);) {
        MountEntry entry;
        if (ParseMountLine(line, entry))
            mounts.push_back(std::move(entry));
    }
    return mounts;
}
