#include "FolderListMerge.h"

#include <string>
#include <unordered_set>

namespace {

std::unordered_set<std::string> EntriesOf(const TStrings& list)
{
    std::unordered_set<std::string> entries;
    entries.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0, n = list.Count(); i < n; ++i)
        entries.insert(list.Get(i));
    return entries;
}

} // namespace

TStringList MergeFolderLists(const TStrings& base, const TStrings& mine, const TStrings& theirs)
{
    const std::unordered_set<std::string> inBase = EntriesOf(base);
    const std::unordered_set<std::string> inMine = EntriesOf(mine);

    TStringList merged;
    std::unordered_set<std::string> inMerged;
    merged.BeginUpdate();
    for (int i = 0, n = theirs.Count(); i < n; ++i) {
        std::string entry = theirs.Get(i);
        const bool removedByMe = inBase.count(entry) && !inMine.count(entry);
        if (removedByMe)
            continue;
        inMerged.insert(entry);
        merged.Add(entry);
    }
    for (int i = 0, n = mine.Count(); i < n; ++i) {
        std::string entry = mine.Get(i);
        if (!inBase.count(entry) && inMerged.insert(entry).second)
            merged.Add(entry);
    }
    merged.EndUpdate();
    return merged;
}

bool SameFolderList(const TStrings& a, const TStrings& b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0, n = a.Count(); i < n; ++i)
        if (a.Get(i) != b.Get(i))
            return false;
    return true;
}
