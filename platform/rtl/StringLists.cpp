/*
 * The TStrings methods do their work string by string through Count, Get and Insert, while
 * TStringList hands whole texts and lists to items_. Bulk changes in TStrings run between
 * BeginUpdate and EndUpdate, which may nest. Indices are int, so counts are held to INT_MAX.
 */
#include "StringLists.h"

#include <climits>

int TStrings::Add(const std::string& S)
{
    int index = Count();
    Insert(index, S);
    return index;
}

int TStrings::IndexOf(const std::string& S) const
{
    const int n = Count();
    for (int i = 0; i < n; ++i)
        if (Get(i) == S)
            return i;
    return -1;
}

std::vector<std::string> TStrings::ToVector() const
{
    std::vector<std::string> out;
    out.reserve(Count());
    for (int i = 0, n = Count(); i < n; ++i)
        out.push_back(Get(i));
    return out;
}

std::string TStrings::Text(char LineBreak) const
{
    std::string text;
    for (int i = 0, n = Count(); i < n; ++i) {
        text += Get(i);
        text += LineBreak;
    }
    return text;
}

void TStrings::SetText(std::string Text, char LineBreak)
{
    TStringList pieces;
    // Splitting comes first, so a text that is refused throws while this list is still unchanged.
    pieces.SetText(std::move(Text), LineBreak);
    BeginUpdate();
    Clear();
    AddStrings(std::move(pieces));
    EndUpdate();
}

void TStrings::AddStrings(TStringList&& Strings)
{
    // Checked for all the strings at once, so that a list too long is refused before the first is
    // added.
    CheckRoomFor(Count(), static_cast<std::size_t>(Strings.Count()));
    BeginUpdate();
    for (int i = 0, n = Strings.Count(); i < n; ++i)
        Add(Strings.Get(i));
    EndUpdate();
    Strings.Clear();
}

void TStrings::BeginUpdate()
{
    // Only the outermost pair reports: SetText calls AddStrings within its own update, and
    // SetUpdateState still runs once with true and once with false.
    if (updateCount_++ == 0)
        SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    // A surplus call is ignored, so the count never falls below zero.
    if (updateCount_ > 0 && --updateCount_ == 0)
        SetUpdateState(false);
}

void TStrings::CheckIndex(int Index, int Limit) const
{
    // Limit is the last index allowed: Count() for inserting, Count() - 1 otherwise, which is -1
    // for an empty list and refuses every index.
    if (Index < 0 || Index > Limit)
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TStrings::CheckRoomFor(int Count, std::size_t More)
{
    // Subtracting cannot overflow as Count + More could: a count of 2147483640 leaves room for 7.
    if (More > static_cast<std::size_t>(INT_MAX - Count))
        throw EListError("Unable to insert a line");
}

std::string TStringList::Get(int Index) const
{
    CheckIndex(Index, Count() - 1);
    return std::string(items_.At(static_cast<std::size_t>(Index)));
}

void TStringList::Insert(int Index, const std::string& S)
{
    CheckIndex(Index, Count());
    CheckRoomFor(Count(), 1);
    items_.Insert(static_cast<std::size_t>(Index), S);
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index, Count() - 1);
    items_.Erase(static_cast<std::size_t>(Index));
}

void TStringList::SetText(std::string Text, char LineBreak)
{
    items_.SetText(std::move(Text), LineBreak);
    // The number of strings is known only after the split, when the old ones are already gone; the
    // list is left empty.
    if (items_.Count() > static_cast<std::size_t>(INT_MAX)) {
        items_.Clear();
        throw EListError("Unable to insert a line");
    }
}

void TStringList::AddStrings(TStringList&& Strings)
{
    CheckRoomFor(Count(), static_cast<std::size_t>(Strings.Count()));
    items_.Append(Strings.TakeStrings());
}
