#pragma once
// How a list is kept in one settings value: every entry followed by ';'.

#include <string>

#include "StringLists.h"

// Entries up to the first empty one; text after the last ';' is ignored.
// Nothing is trimmed and duplicates stay. The value's buffer becomes the
// list's: a long list is not copied.
TStringList SplitListValue(std::string value);

std::string JoinListValue(const TStrings& entries);
