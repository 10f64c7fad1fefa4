#pragma once
// Plain vectors in and out of the library's string lists, for comparing.

#include <string>
#include <vector>

#include "StringLists.h"

namespace stringlists {

inline TStringList ListOf(const std::vector<std::string>& strings)
{
    TStringList list;
    for (const std::string& s : strings)
        list.Add(s);
    return list;
}

} // namespace stringlists
