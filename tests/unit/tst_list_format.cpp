// The folder-list value: split and join.

#include "ListFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringListSupport.h"

namespace {

using Entries = std::vector<std::string>;
using stringlists::ListOf;

struct SplitCase {
    const char* name;
    std::string value;
    Entries entries;

    // GoogleTest finds this friend through the argument's type and prints a failing case by its
    // name. Without it the struct would be shown as a dump of its raw bytes.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitListValueTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitListValueTest, GivesTheEntriesUpToTheFirstEmptyOne)
{
    EXPECT_EQ(SplitListValue(GetParam().value).ToVector(), GetParam().entries);
}

// A semicolon closes an entry rather than parting two, so text counts only once one follows it:
// "C:\A;C:\B" gives C:\A alone, and "/home/user" gives nothing. The first empty entry ends the
// reading, so in "C:\A;;C:\B;" the second path is not reached, and a leading semicolon yields an
// empty list. Blanks, tabs and bytes above 127 come through as they stand.
INSTANTIATE_TEST_SUITE_P(Format, SplitListValueTest,
                         ::testing::Values(SplitCase{"TwoEntries", "C:\\A;C:\\B;", {"C:\\A", "C:\\B"}},
                                           SplitCase{"TextAfterLastSemicolonIgnored", "C:\\A;C:\\B", {"C:\\A"}},
                                           SplitCase{"EmptyEntryEndsTheList", "C:\\A;;C:\\B;", {"C:\\A"}},
                                           SplitCase{"LeadingSemicolonGivesNothing", ";C:\\A;", {}},
                                           SplitCase{"DuplicatesStay", "C:\\A;C:\\A;", {"C:\\A", "C:\\A"}},
                                           SplitCase{"EmptyValue", "", {}},
                                           SplitCase{"NoSemicolonAtAll", "/home/user", {}},
                                           SplitCase{"NothingTrimmed", " /a b ; /c\t;", {" /a b ", " /c\t"}},
                                           SplitCase{"BytesKeptAsTheyAre",
                                                     "/\xb1\xa3\xbb\xa4;/\xe4\xbf\x9d;",
                                                     {"/\xb1\xa3\xbb\xa4", "/\xe4\xbf\x9d"}},
                                           SplitCase{"RootKeepsItsSlash", "/;/home;", {"/", "/home"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
    const char* name;
    Entries entries;
    std::string value;

    friend void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }
};

class JoinListValueTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinListValueTest, PutsASemicolonAfterEveryEntry)
{
    EXPECT_EQ(JoinListValue(ListOf(GetParam().entries)), GetParam().value);
}

// Joining does not escape, so it cannot be undone for every list: {"/a;b", "/c"} becomes
// "/a;b;/c;", which the split rules read as three entries. An empty list gives the empty text,
// which splits back into no entries.
INSTANTIATE_TEST_SUITE_P(
    Format, JoinListValueTest,
    ::testing::Values(JoinCase{"EmptyList", {}, ""}, JoinCase{"OneEntry", {"/data"}, "/data;"},
                      JoinCase{"TwoEntries", {"C:\\Data", "D:\\Work\\Plans"}, "C:\\Data;D:\\Work\\Plans;"},
                      JoinCase{"SemicolonInsideNotEscaped", {"/a;b", "/c"}, "/a;b;/c;"},
                      JoinCase{"NothingTrimmed", {" /a ", "/b "}, " /a ;/b ;"}),
    [](const auto& info) { return std::string(info.param.name); });

// A quadratic split or join (copying the rest of the text for every entry)
// would not finish here in any reasonable time.
TEST(ListFormat, HundredThousandEntriesRoundTrip)
{
    Entries entries;
    for (int i = 0; i < 100000; ++i)
        entries.push_back("/srv/projects/team-" + std::to_string(i % 97) + "/folder " + std::to_string(i));
    // The lists can be compared exactly because no entry made here is empty or holds a semicolon,
    // the two things that do not survive a split.
    EXPECT_EQ(SplitListValue(JoinListValue(ListOf(entries))).ToVector(), entries);
}

} // namespace
