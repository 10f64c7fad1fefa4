#include "ListMerge.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A list's entries as views: in place when the list keeps them end to end,
// else copied end to end once. No allocation per entry, which on a list of
// 100,000 would cost more than the merge itself.
class Entries {
public:
    explicit Entries(const TStrings& list) : packed_(list.Packed())
    {
        if (packed_)
            return;
        const int n = list.Count();
        ends_.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            text_ += list.Get(i);
            ends_.push_back(text_.size());
        }
    }
    std::size_t Count() const { return packed_ ? packed_->Count() : ends_.size(); }
    std::string_view At(std::size_t i) const
    {
        if (packed_)
            return packed_->At(i);
        const std::size_t start = i ? ends_[i - 1] : 0;
        return std::string_view(text_).substr(start, ends_[i] - start);
    }

private:
    const PackedStrings* packed_;
    std::string text_;
    std::vector<std::size_t> ends_;
};

// What the merge needs to know of an entry that differs between base and
// mine.
struct Marks {
    bool inBaseChange = false;    // among base's entries that mine does not share in place
    bool inMineChange = false;    // among mine's entries that base does not share in place
    bool elsewhereInBoth = false; // among the entries base and mine share in place
    bool merged = false;          // in the merged list already
};

// The entries of the changed stretches of base and mine, with their marks:
// open addressing over views, and a filter on their lengths that lets most
// entries of a long list pass by without being hashed.
class ChangedEntries {
public:
    explicit ChangedEntries(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.resize(size);
    }

    Marks& Add(std::string_view entry)
    {
        lengths_.set(entry.size() % kLengthBits);
        Slot& slot = slots_[Find(entry)];
        if (!slot.used) {
            slot.used = true;
            slot.entry = entry;
        }
        return slot.marks;
    }

    // nullptr when the entry is not one of them.
    Marks* Look(std::string_view entry)
    {
        if (!lengths_.test(entry.size() % kLengthBits))
            return nullptr;
        Slot& slot = slots_[Find(entry)];
        return slot.used ? &slot.marks : nullptr;
    }

private:
    static constexpr std::size_t kLengthBits = 1024;
    struct Slot {
        std::string_view entry;
        bool used = false;
        Marks marks;
    };

    std::size_t Find(std::string_view entry) const
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>()(entry) & mask;
        while (slots_[i].used && slots_[i].entry != entry)
            i = (i + 1) & mask;
        return i;
    }

    std::bitset<kLengthBits> lengths_;
    std::vector<Slot> slots_;
};

} // namespace

// Edits in a window touch a few entries of a long list: base and mine then
// share a long first and last stretch, and only the entries between (the
// changed stretches) can have been added or removed. Only those are hashed;
// the rest of each list is checked against them through the length filter.
TStringList MergeLists(const TStrings& base, const TStrings& mine, TStringList theirs)
{
    const Entries b(base), m(mine);
    const std::size_t nb = b.Count(), nm = m.Count();
    std::size_t head = 0;
    while (head < nb && head < nm && b.At(head) == m.At(head))
        ++head;
    std::size_t tail = 0;
    while (tail < nb - head && tail < nm - head && b.At(nb - 1 - tail) == m.At(nm - 1 - tail))
        ++tail;

    ChangedEntries changed((nb - head - tail) + (nm - head - tail));
    for (std::size_t i = head; i < nb - tail; ++i)
        changed.Add(b.At(i)).inBaseChange = true;
    for (std::size_t i = head; i < nm - tail; ++i)
        changed.Add(m.At(i)).inMineChange = true;
    const auto markShared = [&](std::size_t i) {
        if (Marks* marks = changed.Look(b.At(i)))
            marks->elsewhereInBoth = true;
    };
    for (std::size_t i = 0; i < head; ++i)
        markShared(i);
    for (std::size_t i = nb - tail; i < nb; ++i)
        markShared(i);

    // base = shared + base's change, mine = shared + mine's change.
    const auto removedByMe = [](const Marks& e) { return e.inBaseChange && !e.inMineChange && !e.elsewhereInBoth; };
    const auto addedByMe = [](const Marks& e) { return e.inMineChange && !e.inBaseChange && !e.elsewhereInBoth; };

    // Theirs is edited where it lies: a long list is not copied.
    PackedStrings merged = theirs.TakeStrings();
    merged.EraseIf([&](std::string_view entry) {
        Marks* marks = changed.Look(entry);
        if (!marks)
            return false;
        if (removedByMe(*marks))
            return true;
        marks->merged = true;
        return false;
    });
    for (std::size_t i = head; i < nm - tail; ++i) {
        const std::string_view entry = m.At(i);
        Marks& marks = *changed.Look(entry);
        if (addedByMe(marks) && !marks.merged) {
            marks.merged = true;
            merged.Insert(merged.Count(), entry);
        }
    }
    return TStringList(std::move(merged));
}

bool SameList(const TStrings& a, const TStrings& b)
{
    if (a.Count() != b.Count())
        return false;
    const Entries x(a), y(b);
    for (std::size_t i = 0, n = x.Count(); i < n; ++i)
        if (x.At(i) != y.At(i))
            return false;
    return true;
}
