#include "FolderListMerge.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A list's entries copied end to end once, so that they can be compared and
// hashed in place: no allocation per entry, which on a list of 100,000
// costs more than the merge itself.
class Entries {
public:
    explicit Entries(const TStrings& list)
    {
        const int n = list.Count();
        ends_.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            text_ += list.Get(i);
            ends_.push_back(text_.size());
        }
    }
    std::size_t Count() const { return ends_.size(); }
    std::string_view At(std::size_t i) const
    {
        const std::size_t start = i ? ends_[i - 1] : 0;
        return std::string_view(text_).substr(start, ends_[i] - start);
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// A set of entries, open addressing over their views.
class EntrySet {
public:
    explicit EntrySet(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.resize(size);
    }
    explicit EntrySet(const Entries& entries) : EntrySet(entries.Count())
    {
        for (std::size_t i = 0; i < entries.Count(); ++i)
            Insert(entries.At(i));
    }
    bool Contains(std::string_view entry) const { return slots_[Slot(entry)].data() != nullptr; }
    // False when it was there already.
    bool Insert(std::string_view entry)
    {
        std::string_view& slot = slots_[Slot(entry)];
        if (slot.data())
            return false;
        slot = entry.data() ? entry : std::string_view("", 0);
        return true;
    }

private:
    std::size_t Slot(std::string_view entry) const
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>()(entry) & mask;
        while (slots_[i].data() && slots_[i] != entry)
            i = (i + 1) & mask;
        return i;
    }

    std::vector<std::string_view> slots_; // an empty view with no data is a free slot
};

} // namespace

TStringList MergeFolderLists(const TStrings& base, const TStrings& mine, const TStrings& theirs)
{
    const Entries baseEntries(base), mineEntries(mine), theirEntries(theirs);
    const EntrySet inBase(baseEntries), inMine(mineEntries);
    EntrySet inMerged(theirEntries.Count() + mineEntries.Count());

    std::vector<std::string_view> merged;
    merged.reserve(theirEntries.Count() + mineEntries.Count());
    for (std::size_t i = 0; i < theirEntries.Count(); ++i) {
        const std::string_view entry = theirEntries.At(i);
        const bool removedByMe = inBase.Contains(entry) && !inMine.Contains(entry);
        if (removedByMe)
            continue;
        inMerged.Insert(entry);
        merged.push_back(entry);
    }
    for (std::size_t i = 0; i < mineEntries.Count(); ++i) {
        const std::string_view entry = mineEntries.At(i);
        if (!inBase.Contains(entry) && inMerged.Insert(entry))
            merged.push_back(entry);
    }

    // In the stored form at once, unless an entry holds the separator.
    std::string text;
    bool separable = true;
    for (const std::string_view entry : merged) {
        separable = separable && entry.find(';') == std::string_view::npos && !entry.empty();
        text.append(entry);
        text += ';';
    }
    TStringList list;
    if (separable) {
        list.SetText(std::move(text), ';');
        return list;
    }
    list.BeginUpdate();
    for (const std::string_view entry : merged)
        list.Add(std::string(entry));
    list.EndUpdate();
    return list;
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
