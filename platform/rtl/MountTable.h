#pragma once
// The kernel's table of mounts as /proc/self/mountinfo writes it: one line a
// mount, fields split by spaces, blanks and backslashes inside a field
// written as octal escapes.

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    int id = 0;         // the mount's own number
    int parentId = 0;   // the mount it is on
    std::string device; // major:minor
    std::string root;   // the part of the volume shown at mountPoint
    std::string mountPoint;
    std::string type;
    std::string source;
    std::string superOptions;
};

// Undoes the escapes of a field: a backslash and three octal digits (up to
// \377) stand for that byte; any other backslash is itself.
std::string UnescapeMountField(std::string_view field);

// One line of the table; false when the line is not a mount with an
// absolute mount point.
bool ParseMountLine(std::string_view line, MountEntry& entry);

// Every mount of the text, as ReadMountTable reads the file.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Every mount of the file in its order (later mounts on top of earlier ones
// at the same place); empty when the file cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = "/proc/self/mountinfo");
