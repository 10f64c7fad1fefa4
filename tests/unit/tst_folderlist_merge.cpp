// The window's edits put together with a change made elsewhere.

#include "FolderListMerge.h"
#include "StringListSupport.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;
using stringlists::ListOf;

// base is the list both sides started from, mine the window's edit of it, theirs the change made
// elsewhere. name becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct MergeCase {
    const char* name;
    Entries base, mine, theirs, merged;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeepsEveryonesAdditionsAndRemovals)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(MergeFolderLists(ListOf(c.base), ListOf(c.mine), ListOf(c.theirs)).ToVector(), c.merged);
}

// The result starts from theirs, in their order. Entries of base that mine no longer holds are
// dropped, every copy of them; entries new in mine and not there yet go to the end, once. With
// base /a /b, mine /b and theirs /a /b /t, /a is dropped and /b /t remain. A mere move within mine
// is not carried over, since the entry is in both base and mine.
INSTANTIATE_TEST_SUITE_P(Cases, MergeTest, ::testing::Values(
    MergeCase{"NothingChanged", {"/a", "/b"}, {"/a", "/b"}, {"/a", "/b"}, {"/a", "/b"}},
    MergeCase{"OnlyTheyAdded", {"/a"}, {"/a"}, {"/a", "/t"}, {"/a", "/t"}},
    MergeCase{"OnlyIAdded", {"/a"}, {"/a", "/m"}, {"/a"}, {"/a", "/m"}},
    MergeCase{"BothAddedDifferentEntries", {"/a"}, {"/a", "/m1", "/m2"}, {"/t", "/a"}, {"/t", "/a", "/m1", "/m2"}},
    MergeCase{"BothAddedTheSameEntry", {"/a"}, {"/a", "/x"}, {"/a", "/x"}, {"/a", "/x"}},
    MergeCase{"IRemovedTheyKept", {"/a", "/b"}, {"/b"}, {"/a", "/b", "/t"}, {"/b", "/t"}},
    MergeCase{"TheyRemovedIKept", {"/a", "/b"}, {"/a", "/b", "/m"}, {"/b"}, {"/b", "/m"}},
    MergeCase{"BothRemovedTheSame", {"/a", "/b"}, {"/b"}, {"/b"}, {"/b"}},
    MergeCase{"IRemovedAndReAddedAtTheEnd", {"/a", "/b"}, {"/b", "/a"}, {"/a", "/b", "/t"}, {"/a", "/b", "/t"}},
    MergeCase{"TheyReorderedAndIAdded", {"/a", "/b"}, {"/a", "/b", "/m"}, {"/b", "/a"}, {"/b", "/a", "/m"}},
    MergeCase{"ARemovedDuplicateOfTheBaseRemovesEveryCopy", {"/a", "/a", "/b"}, {"/b"}, {"/a", "/b", "/a", "/t"}, {"/b", "/t"}},
    MergeCase{"ADuplicateIStillHoldIsKept", {"/a", "/a"}, {"/a"}, {"/a", "/a", "/t"}, {"/a", "/a", "/t"}},
    MergeCase{"TheirDuplicatesStay", {"/a"}, {"/a"}, {"/a", "/t", "/t"}, {"/a", "/t", "/t"}},
    MergeCase{"MyAddedDuplicatesAreAddedOnce", {}, {"/m", "/m"}, {"/t"}, {"/t", "/m"}},
    MergeCase{"EmptyBase", {}, {"/m"}, {"/t"}, {"/t", "/m"}},
    MergeCase{"TheyEmptiedTheList", {"/a", "/b"}, {"/a", "/b", "/m"}, {}, {"/m"}},
    MergeCase{"IEmptiedTheList", {"/a", "/b"}, {}, {"/a", "/b", "/t"}, {"/t"}},
    MergeCase{"AllEmpty", {}, {}, {}, {}},
    MergeCase{"CaseAndBytesMatter", {"/A"}, {"/A", "/\xff"}, {"/a", "/A"}, {"/a", "/A", "/\xff"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SameFolderListTest, ComparesEntriesInOrder)
{
    EXPECT_TRUE(SameFolderList(ListOf({"/a", "/b"}), ListOf({"/a", "/b"})));
    EXPECT_FALSE(SameFolderList(ListOf({"/a", "/b"}), ListOf({"/b", "/a"})));
    EXPECT_FALSE(SameFolderList(ListOf({"/a"}), ListOf({"/a", "/a"})));
    // Both lists have two entries and six bytes in total, so neither the count nor the total
    // length tells them apart; the place where one entry ends and the next begins has to count
    // too.
    EXPECT_FALSE(SameFolderList(ListOf({"/a;b", "/c"}), ListOf({"/a", "/b;c"})));
    EXPECT_TRUE(SameFolderList(ListOf({}), ListOf({})));
}

} // namespace
