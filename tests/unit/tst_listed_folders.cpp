// The daemon's kept lookups of the listed folders: they must name what a
// fresh lookup of the whole list would, and a recheck must follow folders
// that are removed, renamed or made again in the meantime.

#include "FileIdentity.h"
#include "ListedFolders.h"
#include "MountsBelow.h"
#include "ProtectedSet.h"
#include "SystemSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::map<FileIdentity, std::string> Collected(const ListedFolders& listed, std::vector<std::string>* problems = nullptr)
{
    IdentityPaths views;
    std::vector<std::string> found;
    listed.Collect(views, found);
    SortAndKeepFirst(views);
    if (problems)
        *problems = found;
    return {views.begin(), views.end()};
}

// A folder made again at the same path under a new inode: the new one is
// made before the old goes, so the file system cannot hand out the old
// number again.
void MakeAgain(const std::string& folder)
{
    ASSERT_EQ(mkdir((folder + ".new").c_str(), 0755), 0);
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(rename((folder + ".new").c_str(), folder.c_str()), 0);
}

TEST(ListedFolders, NamesWhatALookupOfTheWholeListNames)
{
    testsupport::TempFolder temp;
    const std::string root = temp.Path();
    for (const char* folder : {"/data", "/data/cache", "/other", "/file-dir"})
        mkdir((root + folder).c_str(), 0755);
    ASSERT_EQ(symlink((root + "/data").c_str(), (root + "/alias").c_str()), 0);
    ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
    const std::vector<MountEntry> mounts = ParseMountTable("50 1 0:60 / " + root + "/data/cache rw - tmpfs t rw\n");

    SystemSettings settings;
    settings.folders = {root + "/alias",    root + "/missing",       root + "/other",
                        root + "/dangling", root + "/other/../data", root + "/alias"};
    ListedFolders listed;
    listed.Update(settings.folders, mounts, true);
    std::vector<std::string> problems;
    const auto kept = Collected(listed, &problems);
    const ProtectedSet fresh = BuildProtectedSet(settings, mounts, {});

    EXPECT_EQ(kept, fresh.inodes) << "the same identities, each with the path events show";
    EXPECT_EQ(problems, fresh.problems);
    EXPECT_TRUE(kept.contains(IdentityOf(root + "/data/cache"))) << "the root of a mount below a linked folder";
    EXPECT_EQ(listed.Size(), 5u) << "an entry listed twice is looked up once";
}

TEST(ListedFolders, RecheckFollowsFoldersChangedSinceTheLookup)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> change;
        bool stillThere; // the listed path names a folder afterwards
    };
    const Case cases[] = {
        {"removed", [](const std::string& root) { ASSERT_EQ(rmdir((root + "/a").c_str()), 0); }, false},
        {"renamed away",
         [](const std::string& root) { ASSERT_EQ(rename((root + "/a").c_str(), (root + "/gone").c_str()), 0); }, false},
        {"made again", [](const std::string& root) { MakeAgain(root + "/a"); }, true},
        {"its parent renamed and the path made again",
         [](const std::string& root) {
             ASSERT_EQ(rename((root + "/p").c_str(), (root + "/p.old").c_str()), 0);
             ASSERT_EQ(mkdir((root + "/p").c_str(), 0755), 0);
             ASSERT_EQ(mkdir((root + "/p/a").c_str(), 0755), 0);
         },
         true},
        {"a link in its path pointed elsewhere",
         [](const std::string& root) {
             ASSERT_EQ(unlink((root + "/l").c_str()), 0);
             ASSERT_EQ(symlink((root + "/b").c_str(), (root + "/l").c_str()), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder temp;
        const std::string root = temp.Path();
        for (const char* folder : {"/a", "/b", "/p", "/p/a"})
            mkdir((root + folder).c_str(), 0755);
        ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/l").c_str()), 0);
        const std::vector<std::string> list = {root + "/a", root + "/p/a", root + "/l", root + "/b"};

        ListedFolders listed;
        listed.Update(list, {}, true);
        const auto before = Collected(listed);
        EXPECT_FALSE(listed.Sweep({}, list.size())) << "nothing changed yet";

        c.change(root);
        EXPECT_TRUE(listed.Sweep({}, list.size()));
        std::vector<std::string> problems;
        const auto after = Collected(listed, &problems);
        SystemSettings settings;
        settings.folders = list;
        const ProtectedSet fresh = BuildProtectedSet(settings, {}, {});
        EXPECT_EQ(after, fresh.inodes) << "the recheck agrees with a fresh lookup";
        EXPECT_EQ(problems, fresh.problems);
        EXPECT_NE(after, before);
        EXPECT_EQ(problems.empty(), c.stillThere);
        EXPECT_FALSE(listed.Sweep({}, list.size())) << "a second recheck finds nothing new";
    }
}

TEST(ListedFolders, KeepsLookupsAcrossListChangesAndRechecksInSlices)
{
    testsupport::TempFolder temp;
    const std::string root = temp.Path();
    for (const char* folder : {"/a", "/b", "/c"})
        mkdir((root + folder).c_str(), 0755);
    ListedFolders listed;
    listed.Update({root + "/a", root + "/b"}, {}, true);
    const FileIdentity oldA = IdentityOf(root + "/a");
    const FileIdentity oldB = IdentityOf(root + "/b");

    // A change to the list looks up what it adds and keeps the rest as it was
    // found; looking up everything again sees the folder made again.
    MakeAgain(root + "/a");
    listed.Update({root + "/b", root + "/a", root + "/c"}, {}, false);
    auto now = Collected(listed);
    EXPECT_TRUE(now.contains(oldA));
    EXPECT_TRUE(now.contains(IdentityOf(root + "/c")));
    listed.Update({root + "/b", root + "/a", root + "/c"}, {}, true);
    now = Collected(listed);
    EXPECT_FALSE(now.contains(oldA));
    EXPECT_TRUE(now.contains(IdentityOf(root + "/a")));

    // Entries dropped from the list are gone from what is collected.
    listed.Update({root + "/b"}, {}, false);
    EXPECT_EQ(Collected(listed), (std::map<FileIdentity, std::string>{{oldB, root + "/b"}}));

    // A recheck of one entry at a time goes round the list.
    listed.Update({root + "/a", root + "/b", root + "/c"}, {}, false);
    MakeAgain(root + "/b");
    MakeAgain(root + "/c");
    EXPECT_FALSE(listed.Sweep({}, 1)) << "the first entry did not change";
    EXPECT_TRUE(listed.Sweep({}, 1));
    EXPECT_TRUE(listed.Sweep({}, 1));
    EXPECT_FALSE(listed.Sweep({}, 3)) << "once round, everything is current";
    // Changes to the list between rechecks do not start the round again,
    // or the end of a list changed often would never be rechecked.
    const std::vector<std::string> list = {root + "/a", root + "/b", root + "/c"};
    MakeAgain(root + "/c");
    bool followed = false;
    for (int round = 0; round < 3; ++round) {
        listed.Update(list, {}, false);
        followed = listed.Sweep({}, 1) || followed;
    }
    EXPECT_TRUE(followed) << "the last entry was rechecked";

    // The file system may hand one folder's old number to another, so the
    // check is against a fresh lookup.
    SystemSettings settings;
    settings.folders = {root + "/a", root + "/b", root + "/c"};
    EXPECT_EQ(Collected(listed), BuildProtectedSet(settings, {}, {}).inodes);
}

} // namespace
