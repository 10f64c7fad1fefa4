// The window's edits put together with a change made elsewhere.

#include "ListMerge.h"
#include "StringListSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Entries = std::vector<std::string>;
using stringlists::ListOf;

struct MergeCase {
    const char* name;
    // base is the list both sides started from, mine and theirs are what each side made of it, and
    // merged is the expected result. An edit is seen only as a difference from base, so the same
    // mine can mean an addition or no change at all, depending on base.
    Entries base, mine, theirs, merged;
    friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeepsEveryonesAdditionsAndRemovals)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(MergeLists(ListOf(c.base), ListOf(c.mine), ListOf(c.theirs)).ToVector(), c.merged);
}

// The result keeps the order of theirs, and my additions follow at the end. A move of mine is
// therefore lost: base {/a, /b} with mine {/b, /a} and theirs {/a, /b, /t} gives {/a, /b, /t},
// since both entries are still held. Only presence counts, not the number of copies: dropping one
// of two /a entries removes nothing, while dropping both removes every /a in theirs.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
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
        MergeCase{"ARemovedDuplicateOfTheBaseRemovesEveryCopy",
                  {"/a", "/a", "/b"},
                  {"/b"},
                  {"/a", "/b", "/a", "/t"},
                  {"/b", "/t"}},
        MergeCase{"ADuplicateIStillHoldIsKept", {"/a", "/a"}, {"/a"}, {"/a", "/a", "/t"}, {"/a", "/a", "/t"}},
        MergeCase{"TheirDuplicatesStay", {"/a"}, {"/a"}, {"/a", "/t", "/t"}, {"/a", "/t", "/t"}},
        MergeCase{"MyAddedDuplicatesAreAddedOnce", {}, {"/m", "/m"}, {"/t"}, {"/t", "/m"}},
        MergeCase{"EmptyBase", {}, {"/m"}, {"/t"}, {"/t", "/m"}},
        MergeCase{"TheyEmptiedTheList", {"/a", "/b"}, {"/a", "/b", "/m"}, {}, {"/m"}},
        MergeCase{"IEmptiedTheList", {"/a", "/b"}, {}, {"/a", "/b", "/t"}, {"/t"}},
        MergeCase{"AllEmpty", {}, {}, {}, {}},
        // One edit inside a long list: the entries around it are the same in
        // base and mine, and what the edit touched may also stand among them.
        MergeCase{"IReplacedOneInTheMiddle",
                  {"/a", "/b", "/c", "/d"},
                  {"/a", "/x", "/c", "/d"},
                  {"/a", "/b", "/c", "/d", "/t"},
                  {"/a", "/c", "/d", "/t", "/x"}},
        MergeCase{"IRemovedOneCopyAndKeptTheOther",
                  {"/a", "/b", "/a", "/c"},
                  {"/a", "/b", "/c"},
                  {"/a", "/b", "/a", "/c"},
                  {"/a", "/b", "/a", "/c"}},
        MergeCase{"IAddedACopyOfAnEntryAroundTheEdit",
                  {"/a", "/b"},
                  {"/a", "/x", "/b", "/a"},
                  {"/a", "/b"},
                  {"/a", "/b", "/x"}},
        MergeCase{"IAddedAtTheStartAndRemovedAtTheEnd",
                  {"/a", "/b", "/c"},
                  {"/m", "/a", "/b"},
                  {"/a", "/b", "/c"},
                  {"/a", "/b", "/m"}},
        MergeCase{"CaseAndBytesMatter", {"/A"}, {"/A", "/\xff"}, {"/a", "/A"}, {"/a", "/A", "/\xff"}}),
    [](const auto& info) { return std::string(info.param.name); });

bool Holds(const Entries& list, const std::string& entry)
{
    // Compares whole strings byte for byte, so "/A" and "/a" are two different entries, as the
    // case CaseAndBytesMatter demands.
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// The rule of ListMerge.h, followed word for word.
Entries MergedByTheRule(const Entries& base, const Entries& mine, const Entries& theirs)
{
    Entries merged;
    for (const std::string& entry : theirs)
        if (!(Holds(base, entry) && !Holds(mine, entry)))
            merged.push_back(entry);
    for (const std::string& entry : mine)
        if (!Holds(base, entry) && !Holds(merged, entry))
            merged.push_back(entry);
    return merged;
}

// A list that keeps each string on its own, as a view's items may: the
// merge cannot read it in place.
class SeparateStrings : public TStrings {
public:
    explicit SeparateStrings(Entries strings) : strings_(std::move(strings)) {}
    int Count() const override { return int(strings_.size()); }
    std::string Get(int Index) const override { return strings_.at(std::size_t(Index)); }
    // An Index equal to Count() appends. Insert and Delete do not check the index, unlike Get,
    // whose at() throws when it is out of range.
    void Insert(int Index, const std::string& S) override { strings_.insert(strings_.begin() + Index, S); }
    void Delete(int Index) override { strings_.erase(strings_.begin() + Index); }
    void Clear() override { strings_.clear(); }

private:
    Entries strings_;
};

TEST(MergeRuleTest, EveryShortListOfFewEntriesMergesByTheRule)
{
    // Short lists over a few entries reach every arrangement of duplicates,
    // moves and edits at either end or in the middle. The entries differ in
    // length, two of them by a multiple of 1024, and one is a prefix of
    // another, so that no shortcut on lengths or prefixes goes unseen.
    const Entries pool = {"/a", "/a/b", "/bc", "/" + std::string(1024, 'x')};
    // The seed is fixed, and the standard lays down the sequence of mt19937, so each run tries the
    // same lists and a failing round can be repeated.
    std::mt19937 random(7);
    const auto list = [&] {
        // Between none and six entries, drawn from four strings, so that empty lists and
        // duplicates turn up often.
        Entries entries(random() % 7);
        for (std::string& entry : entries)
            entry = pool[random() % pool.size()];
        return entries;
    };
    for (int round = 0; round < 20000; ++round) {
        const Entries base = list(), theirs = list();
        // Half of the rounds start mine as a copy of base, which gives lists that differ in at
        // most one place. "/m" is not in the pool, so putting it in is certain to be both an
        // addition and the loss of one copy of what stood there.
        Entries mine = random() % 2 ? list() : base;
        if (!mine.empty() && random() % 2)
            mine[random() % mine.size()] = "/m";
        SCOPED_TRACE(::testing::PrintToString(base) + " " + ::testing::PrintToString(mine) + " "
                     + ::testing::PrintToString(theirs));
        const Entries merged = MergedByTheRule(base, mine, theirs);
        ASSERT_EQ(MergeLists(ListOf(base), ListOf(mine), ListOf(theirs)).ToVector(), merged);
        // The same input once more with base and mine in the other kind of list, which must lead
        // to the same result as the first call.
        ASSERT_EQ(MergeLists(SeparateStrings(base), SeparateStrings(mine), ListOf(theirs)).ToVector(), merged);
    }
}

TEST(SameListTest, ComparesEntriesInOrder)
{
    EXPECT_TRUE(SameList(ListOf({"/a", "/b"}), ListOf({"/a", "/b"})));
    EXPECT_FALSE(SameList(ListOf({"/a", "/b"}), ListOf({"/b", "/a"})));
    EXPECT_FALSE(SameList(ListOf({"/a"}), ListOf({"/a", "/a"})));
    // Both sides have two entries and six characters in all, and both would join to eight
    // characters. Only the place where one entry ends and the next begins tells them apart.
    EXPECT_FALSE(SameList(ListOf({"/a;b", "/c"}), ListOf({"/a", "/b;c"})));
    EXPECT_TRUE(SameList(ListOf({}), ListOf({})));
}

} // namespace
