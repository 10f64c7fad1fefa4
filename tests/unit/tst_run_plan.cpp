// What dudezadezctl run binds and how it tells bwrap, decided from the list
// and a stand-in for the file system.

#include <gtest/gtest.h>

#include "RunPlan.h"
#include "StartingPoint.h"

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
        {"bytes above 0x7f",
         {"/a\xff", "/a/b", "/a"},
         {{"/a", "/a"}, {"/a/b", "/a/b"}, {"/a\xff", "/a\xff"}},
         {"/a", "/a\xff"}},
        {"the root covers everything", {"/a", "/"}, {{"/", "/"}, {"/a", "/a"}}, {"/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderSelection selection = Select(c.entries, c.fs);
        EXPECT_EQ(selection.protect, c.protect);
        EXPECT_TRUE(selection.skipped.empty());
        // Each entry keeps the real path it was found at, bound or covered.
        for (const std::string& entry : c.entries)
            EXPECT_EQ(selection.realPaths.at(entry), c.fs.at(entry));
    }
}

TEST(RunPlan, EntriesThatCannotBeBoundAreSkippedWithTheReason)
{
    // "--help" would be an option to bwrap; a relative path names nothing
    // fixed; a missing folder says why from the lookup.
    const FolderSelection selection = Select({"--help", "/gone", "relative/folder", "", "/a"}, {{"/a", "/a"}});
    EXPECT_EQ(selection.protect, Strings{"/a"});
    EXPECT_EQ(selection.skipped, (Skipped{{"--help", "not an absolute path"},
                                          {"/gone", "missing"},
                                          {"relative/folder", "not an absolute path"},
                                          {"", "not an absolute path"}}));
    EXPECT_EQ(selection.realPaths, (std::map<std::string, std::string>{{"/a", "/a"}}));
}

TEST(RunPlan, AncestorsComeOnceEachAndBeforeTheFoldersBelowThem)
{
    struct Case {
        const char* name;
        Strings paths;
        Strings ancestors;
    };
    const Case cases[] = {
        {"none above a top folder", {"/a", "/"}, {}},
        {"each level", {"/a/b/c"}, {"/a", "/a/b"}},
        {"shared ones once", {"/a/b/x", "/a/c/y", "/a/b/z"}, {"/a", "/a/b", "/a/c"}},
        {"a sibling sorting between", {"/a-x/f", "/a/b/f"}, {"/a", "/a/b", "/a-x"}},
        {"a trailing slash adds nothing", {"/a/b/"}, {"/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AncestorFolders(c.paths), c.ancestors);
    }
}

TEST(RunPlan, BwrapHidesTheSessionAndRunsTheCommandAsGivenLeavingTheBindsToTheStepInside)
{
    SandboxPlan plan;
    plan.bwrap = "/usr/bin/bwrap";
    plan.binds.pinned = {"/a", "/c"};
    plan.binds.readOnly = {"/a b", "/c/d"};
    plan.hiddenSockets = {"/run/user/1/bus"};
    plan.hiddenFolders = {"/run/user/1/systemd"};
    plan.keptSockets = {"/run/user/1/systemd/kept"};
    plan.seccompFd = 7;
    const Strings inside = {"/bin/prog", "--ro-bind", "-x"};
    const Strings args = SandboxArguments(plan, inside);
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "/usr/bin/bwrap");
    EXPECT_EQ(Strings(args.begin() + 1, args.begin() + 4), (Strings{"--dev-bind", "/", "/"}));

    // Everything after the first "--" is the command's, word for word, even
    // when it looks like bwrap's own options.
    const auto end = std::find(args.begin(), args.end(), "--");
    ASSERT_NE(end, args.end());
    EXPECT_EQ(Strings(end + 1, args.end()), inside);

    const auto at = [&](const Strings& words) {
        const auto found = std::search(args.begin() + 4, end, words.begin(), words.end());
        EXPECT_NE(found, end) << words[0] << " " << words[1];
        return found - args.begin();
    };
    at({"--ro-bind", "/dev/null", "/run/user/1/bus"});
    const auto hidden = at({"--tmpfs", "/run/user/1/systemd"});
    // A socket kept in a hidden folder is bound back after the folder is
    // covered, or the tmpfs would cover it too.
    EXPECT_GT(at({"--bind", "/run/user/1/systemd/kept", "/run/user/1/systemd/kept"}), hidden);
    // The command is started in "/": entered before the step inside binds,
    // the caller's folder would stay on the mount underneath.
    at({"--chdir", "/"});
    EXPECT_EQ(std::find(args.begin(), end, "--unshare-net"), end);
    // bwrap rereads the whole mount table after each bind it makes: the
    // folders are the step inside's to bind, and bwrap never sees them.
    for (const char* path : {"/a", "/c", "/a b", "/c/d"})
        EXPECT_EQ(std::find(args.begin(), end, path), end) << path;

    // Its own PID namespace and /proc, the filter, and no capability but
    // the two the step inside drops before the command; never --as-pid-1,
    // whose command would be pid 1 and drop signals.
    at({"--unshare-pid", "--proc", "/proc"});
    at({"--add-seccomp-fd", "7"});
    at({"--cap-drop", "ALL", "--cap-add", "CAP_SYS_ADMIN", "--cap-add", "CAP_SETPCAP"});
    EXPECT_EQ(std::find(args.begin(), end, "--as-pid-1"), end);
    EXPECT_EQ(std::count(args.begin(), end, "--cap-add"), 2);
}

TEST(RunPlan, AnIsolatedCommandHasANetworkOfItsOwnAndNoDisplayVariables)
{
    SandboxPlan plan;
    plan.bwrap = "/usr/bin/bwrap";
    plan.ownNetwork = true;
    plan.unsetEnvironment = {"DISPLAY", "XAUTHORITY"};
    const Strings args = SandboxArguments(plan, {"/bin/prog", "--unshare-net"});
    const auto end = std::find(args.begin(), args.end(), "--");
    EXPECT_EQ(std::count(args.begin(), end, "--unshare-net"), 1);
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
        const Strings unset = {"--unsetenv", name};
        EXPECT_NE(std::search(args.begin(), end, unset.begin(), unset.end()), end) << name;
    }
}

TEST(RunPlan, WhereTheCommandStartsReachesTheStepInsideAsItWas)
{
    StartingPoint start;
    start.workingFolder = {-1, 2049, 77, 0, -1, "/home/P x/odd \xff\nname"};
    start.onProtected = {{0, 2049, 78, 0, 12345678901, "/home/P x/in"}, {2, 5, 6, 1, -1, "/home/P x/log"}};
    const auto back = DecodeStartingPoint(EncodeStartingPoint(start));
    ASSERT_TRUE(back);
    const auto same = [](const PlacedFile& a, const PlacedFile& b) {
        return a.fd == b.fd && a.device == b.device && a.inode == b.inode && a.accessMode == b.accessMode
               && a.offset == b.offset && a.path == b.path;
    };
    EXPECT_TRUE(same(back->workingFolder, start.workingFolder));
    ASSERT_EQ(back->onProtected.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(same(back->onProtected[i], start.onProtected[i])) << i;

    using namespace std::string_literals;
    const std::pair<const char*, std::string> bad[] = {
        {"nothing at all", ""s},
        {"no working folder first", "0 1 2 0 -1 /a\0"s},
        {"a descriptor above 2", "-1 1 2 0 -1 /a\0"s + "3 1 2 0 -1 /b\0"s},
        {"a relative path", "-1 1 2 0 -1 a\0"s},
        {"a missing field", "-1 1 2 0 /a\0"s},
        {"no NUL at the end", "-1 1 2 0 -1 /a"s},
    };
    for (const auto& [name, bytes] : bad)
        EXPECT_FALSE(DecodeStartingPoint(bytes)) << name;
}

TEST(RunPlan, TheBindsReachTheStepInsideAsTheyWereInTheirOrder)
{
    InsideBinds binds;
    binds.pinned = {"/", "/home", "/home/P x", "/home/P x/R"};
    binds.readOnly = {"/home/P x/R/odd \xff\nname", "/home/.config/Dudezadez.ini"};
    const auto back = DecodeInsideBinds(EncodeInsideBinds(binds));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pinned, binds.pinned);
    EXPECT_EQ(back->readOnly, binds.readOnly);

    const auto none = DecodeInsideBinds(EncodeInsideBinds({}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->pinned.empty() && none->readOnly.empty());
}

TEST(RunPlan, BindsThatAreNotAWellFormedListAreRefusedWhole)
{
    using namespace std::string_literals;
    const std::pair<const char*, std::string> cases[] = {
        {"no NUL at the end", "P/a\0R/b"s},
        {"a relative path", "Pa\0"s},
        {"an empty path", "R\0"s},
        {"an unknown kind", "X/a\0"s},
        {"a pin after a read-only bind", "R/a\0P/b\0"s},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(DecodeInsideBinds(bytes)) << name;
}

} // namespace
