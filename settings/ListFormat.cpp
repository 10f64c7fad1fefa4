#include "ListFormat.h"

TStringList SplitListValue(std::string value)
{
    // Text after the last ';' is not an entry.
    const std::size_t last = value.rfind(';');
    value.resize(last == std::string::npos ? 0 : last + 1);
    TStringList entries;
    entries.SetText(std::move(value), ';');
    // The list ends at its first empty entry.
    const int empty = entries.IndexOf("");
    while (empty >= 0 && entries.Count() > empty)
        entries.Delete(entries.Count() - 1);
    return entries;
}

std::string JoinListValue(const TStrings& entries) { return entries.Text(';'); }
