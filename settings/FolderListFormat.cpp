/*
 * Converts the folder list between a vector and its stored text; an empty entry does not survive
 * the round trip, since splitting stops there.
 */
#include "FolderListFormat.h"

std::vector<std::string> SplitFolderList(const std::string& value)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        // With "/a;/b;;/c;" the third search finds ';' at its own start, so the result is "/a" and
        // "/b".
        const std::size_t semicolon = value.find(';', start);
        // No ';' left, or an empty entry: both end the list.
        if (semicolon == std::string::npos || semicolon == start)
            return entries;
        entries.emplace_back(value, start, semicolon - start);
        start = semicolon + 1;
    }
}

std::string JoinFolderList(const std::vector<std::string>& entries)
{
    std::size_t size = 0;
    for (const std::string& entry : entries)
        size += entry.size() + 1;
    std::string value;
    value.reserve(size);
    for (const std::string& entry : entries) {
        value += entry;
        value += ';';
    }
    return value;
}
