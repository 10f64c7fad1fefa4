// What dudezadezctl run binds and how it tells bwrap, decided from the list
// and a stand-in for the file system.

#include <gtest/gtest.h>

#include "RunPlan.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using Skipped = std::vector<std::pair<std::string, std::string>>;

// A file system of real folders and symbolic links to them; anything else
// is missing.
FolderSelection Select(const Strings& entries, const std::map<std::string, std::string>& realPaths)
{
    return SelectFolders(entries, [&](const std::string& path) {
        const auto found = realPaths.find(path);
        if (found == realPaths.end())
            return FolderLookup{std::nullopt, "missing"};
        return FolderLookup{found->second, {}};
    });
}

TEST(RunPlan, EachFolderIsBoundOnceAndOnlyWhenNoListedParentCoversIt)
{
    struct Case {
        const char* name;
        Strings entries;
        std::map<std::string, std::string> fs;
        Strings protect;
    };
    const Case cases[] = {
        {"in list order when unrelated", {"/b", "/a"}, {{"/a", "/a"}, {"/b", "/b"}}, {"/a", "/b"}},
        {"a folder below a listed one", {"/a/b/c", "/a"}, {{"/a", "/a"}, {"/a/b/c", "/a/b/c"}}, {"/a"}},
        {"a link and its target", {"/l", "/a"}, {{"/l", "/a"}, {"/a", "/a"}}, {"/a"}},
        {"a link into a listed folder", {"/a", "/l"}, {{"/l", "/a/x"}, {"/a", "/a"}}, {"/a"}},
        {"the same entry twice", {"/a", "/a"}, {{"/a", "/a"}}, {"/a"}},
        {"a name that only starts like another", {"/ab", "/a"}, {{"/a", "/a"}, {"/ab", "/ab"}}, {"/a", "/ab"}},
        // '-' sorts before '/' as a byte: "/a-x" between "/a" and "/a/b" must
        // not hide that "/a/b" is below "/a".
        {"a sibling sorting between a folder and its child",
         {"/a/b", "/a-x", "/a"},
         {{"/a", "/a"}, {"/a-x", "/a-x"}, {"/a/b", "/a/b"}},
         {"/a", "/a-x"}},
        {"bytes above 0x7f", {"/a\xff", "/a/b", "/a"}, {{"/a", "/a"}, {"/a/b", "/a/b"}, {"/a\xff", "/a\xff"}},
         {"/a", "/a\xff"}},
        {"the root covers everything", {"/a", "/"}, {{"/", "/"}, {"/a", "/a"}}, {"/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderSelection selection = Select(c.entries, c.fs);
        EXPECT_EQ(selection.protect, c.protect);
        EXPECT_TRUE(selection.skipped.empty());
    }
}

TEST(RunPlan, EntriesThatCannotBeBoundAreSkippedWithTheReason)
{
    // "--help" would be an option to bwrap; a relative path names nothing
    // fixed; a missing folder says why from the lookup.
    const FolderSelection selection =
        Select({"--help", "/gone", "relative/folder", "", "/a"}, {{"/a", "/a"}});
    EXPECT_EQ(selection.protect, Strings{"/a"});
    EXPECT_EQ(selection.skipped, (Skipped{{"--help", "not an absolute path"},
                                          {"/gone", "missing"},
                                          {"relative/folder", "not an absolute path"},
                                          {"", "not an absolute path"}}));
}

TEST(RunPlan, BwrapBindsEverythingThenTheFoldersReadOnlyThenRunsTheCommandAsGiven)
{
    const Strings folders = {"/a b", "/c"};
    const Strings inside = {"/bin/prog", "--ro-bind", "-x"};
    const Strings args = SandboxArguments("/usr/bin/bwrap", folders, inside);
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "/usr/bin/bwrap");
    EXPECT_EQ(Strings(args.begin() + 1, args.begin() + 4), (Strings{"--dev-bind", "/", "/"}));

    // Everything after the first "--" is the command's, word for word, even
    // when it looks like bwrap's own options.
    const auto end = std::find(args.begin(), args.end(), "--");
    ASSERT_NE(end, args.end());
    EXPECT_EQ(Strings(end + 1, args.end()), inside);

    // Each folder read-only over itself, after the bind of the whole file
    // system (a later bind covers an earlier one).
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const Strings bind = {"--ro-bind", folder, folder};
        EXPECT_NE(std::search(args.begin() + 4, end, bind.begin(), bind.end()), end);
    }
    const Strings dropAll = {"--cap-drop", "ALL"};
    EXPECT_NE(std::search(args.begin(), end, dropAll.begin(), dropAll.end()), end);
}

} // namespace
