#pragma once
// Putting together one program's edits of a stored list and a change made
// elsewhere in the meantime.

#include "StringLists.h"

// The stored list theirs with the edits that led from base to mine: theirs,
// without every entry that base held and mine no longer holds, then the
// entries of mine that base did not hold and the result does not hold yet,
// in mine's order. Entries are compared byte for byte. An entry mine still
// holds at least once counts as kept, so nothing of theirs is dropped for a
// duplicate the user removed. Linear in the lengths of the three lists;
// theirs is taken over and edited in place.
TStringList MergeLists(const TStrings& base, const TStrings& mine, TStringList theirs);

// Whether two lists hold the same entries in the same order.
bool SameList(const TStrings& a, const TStrings& b);
