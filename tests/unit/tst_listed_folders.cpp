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

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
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
    settings.folders = FolderList({root + "/alias", root + "/missing", root + "/other", root + "/dangling",
                                   root + "/other/../data", root + "/alias"});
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
    // A folder in force stays in force while it exists, wherever its path
    // leads; only a deleted one is looked up anew by its path.
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> change;
        bool stillThere; // the listed path names a folder afterwards (for a fresh lookup)
        // Where the folder listed as moved is now; null when the recheck
        // agrees with a fresh lookup of the list.
        const char* keptAt;
        const char* moved; // the listed path that leads elsewhere now
    };
    const Case cases[] = {
        {"removed", [](const std::string& root) { ASSERT_EQ(rmdir((root + "/a").c_str()), 0); }, false, nullptr,
         nullptr},
        {"made again", [](const std::string& root) { MakeAgain(root + "/a"); }, true, nullptr, nullptr},
        {"renamed away",
         [](const std::string& root) { ASSERT_EQ(rename((root + "/a").c_str(), (root + "/gone").c_str()), 0); }, false,
         "/gone", "/a now leads nowhere (No such file or directory)"},
        {"its parent renamed and the path made again",
         [](const std::string& root) {
             ASSERT_EQ(rename((root + "/p").c_str(), (root + "/p.old").c_str()), 0);
             ASSERT_EQ(mkdir((root + "/p").c_str(), 0755), 0);
             ASSERT_EQ(mkdir((root + "/p/a").c_str(), 0755), 0);
         },
         true, "/p.old/a", "/p/a now leads to "},
        {"a link in its path pointed elsewhere",
         [](const std::string& root) {
             ASSERT_EQ(unlink((root + "/l").c_str()), 0);
             ASSERT_EQ(symlink((root + "/b").c_str(), (root + "/l").c_str()), 0);
         },
         true, "/a", "/l now leads to "},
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
        settings.folders = FolderList(list);
        const ProtectedSet fresh = BuildProtectedSet(settings, {}, {});
        if (c.keptAt == nullptr) {
            EXPECT_EQ(after, fresh.inodes) << "the recheck agrees with a fresh lookup";
            EXPECT_TRUE(listed.Moved().empty());
            EXPECT_NE(after, before);
        } else {
            std::set<FileIdentity> beforeIds, afterIds;
            for (const auto& [identity, path] : before)
                beforeIds.insert(identity);
            for (const auto& [identity, path] : after)
                afterIds.insert(identity);
            EXPECT_EQ(afterIds, beforeIds) << "the folders in force are the same ones";
            EXPECT_EQ(after.at(IdentityOf(root + c.keptAt)), root + c.keptAt) << "events name where it is now";
            const std::vector<std::string> moves = listed.Moved();
            const auto moved = std::find_if(moves.begin(), moves.end(), [&](const std::string& line) {
                return line.rfind(root + c.moved, 0) == 0;
            });
            ASSERT_NE(moved, moves.end()) << testing::PrintToString(moves);
            EXPECT_NE(moved->find("which stays protected at " + root + c.keptAt), std::string::npos) << *moved;
            EXPECT_TRUE(problems.empty()) << "a folder kept in force is not left out";
        }
        if (c.keptAt == nullptr) {
            EXPECT_EQ(problems, fresh.problems);
            EXPECT_EQ(problems.empty(), c.stillThere);
        }
        EXPECT_FALSE(listed.Sweep({}, list.size())) << "a second recheck finds nothing new";
    }
}

TEST(ListedFolders, AFolderKeptWherePathsLeadElsewhereGoesOnceDeletedOrFoundAgain)
{
    testsupport::TempFolder temp;
    const std::string root = temp.Path();
    for (const char* folder : {"/anc", "/anc/p"})
        mkdir((root + folder).c_str(), 0755);
    const std::vector<std::string> list = {root + "/anc/p"};
    ListedFolders listed;
    listed.Update(list, {}, true);
    const FileIdentity folder = IdentityOf(root + "/anc/p");

    ASSERT_EQ(rename((root + "/anc").c_str(), (root + "/moved").c_str()), 0);
    EXPECT_TRUE(listed.Sweep({}, 1));
    EXPECT_TRUE(Collected(listed).contains(folder));
    // A change of the mount table looks everything up again: still kept.
    listed.Update(list, {}, true);
    EXPECT_TRUE(Collected(listed).contains(folder));
    EXPECT_EQ(listed.Moved().size(), 1u);

    // Back where it was listed: nothing to report.
    ASSERT_EQ(rename((root + "/moved").c_str(), (root + "/anc").c_str()), 0);
    EXPECT_TRUE(listed.Sweep({}, 1));
    EXPECT_TRUE(listed.Moved().empty());
    EXPECT_TRUE(Collected(listed).contains(folder));

    // Moved again and deleted there: the path is looked up anew.
    ASSERT_EQ(rename((root + "/anc").c_str(), (root + "/moved").c_str()), 0);
    EXPECT_TRUE(listed.Sweep({}, 1));
    ASSERT_EQ(rmdir((root + "/moved/p").c_str()), 0);
    EXPECT_TRUE(listed.Sweep({}, 1));
    EXPECT_TRUE(Collected(listed).empty());
    EXPECT_TRUE(listed.Moved().empty());
    ASSERT_EQ(mkdir((root + "/anc").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/anc/p").c_str(), 0755), 0);
    EXPECT_TRUE(listed.Sweep({}, 1));
    EXPECT_TRUE(Collected(listed).contains(IdentityOf(root + "/anc/p")));
}

TEST(ListedFolders, EntriesTheGuardMustNotProtectAreRefusedWithAMessage)
{
    testsupport::TempFolder temp;
    const std::string kept = temp.Path();
    struct Case {
        const char* entry;
        const char* says;
    };
    const Case cases[] = {
        {"relative/folder", "relative/folder: not an absolute path; refused"},
        {"/", "/: / is the root folder"},
        {"/proc", "/proc: /proc is one of the system's own folders"},
        {"/sys", "/sys: /sys is one of the system's own folders"},
        {"/dev", "/dev: /dev is one of the system's own folders"},
        {"/run", "/run: /run is one of the system's own folders"},
        {"/proc/self", "/proc/self: a folder of the pseudo-file system proc"},
        {"/sys/kernel", "/sys/kernel: a folder of the pseudo-file system sysfs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ListedFolders listed;
        listed.Update(std::vector<std::string>{c.entry, kept}, {}, true);
        std::vector<std::string> problems;
        const auto inForce = Collected(listed, &problems);
        EXPECT_EQ(inForce.size(), 1u) << "only the folder that may be protected";
        EXPECT_TRUE(inForce.contains(IdentityOf(kept)));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].rfind(c.says, 0), 0u) << problems[0];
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
    settings.folders = FolderList({root + "/a", root + "/b", root + "/c"});
    EXPECT_EQ(Collected(listed), BuildProtectedSet(settings, {}, {}).inodes);
}

TEST(ListedFolders, AChangedListKeepsTheLookupsOfThePathsStillListed)
{
    // Every folder is made again after the first list is looked up, so a
    // path whose kept lookup was found still names the old inode and a
    // path looked up anew names the new one.
    std::vector<std::string> many;
    for (int i = 0; i < 80; ++i)
        many.push_back("m" + std::to_string(i));
    std::vector<std::string> manyThenA = many;
    manyThenA.push_back("a");
    struct Case {
        const char* what;
        std::vector<std::string> before, after;
    };
    const Case cases[] = {
        {"one added at the front", {"a", "b", "c"}, {"d", "a", "b", "c"}},
        {"one added in the middle and one at the end", {"a", "b", "c"}, {"a", "d", "b", "c", "e"}},
        {"one dropped", {"a", "b", "c", "d"}, {"a", "c", "d"}},
        {"one replaced", {"a", "b", "c"}, {"a", "d", "c"}},
        {"reversed", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
        {"listed twice, the second time where it was", {"x", "y", "a"}, {"a", "x", "y", "a"}},
        {"a new one listed twice", {"a"}, {"b", "a", "b", "b"}},
        {"many added before a kept one", {"a"}, manyThenA},
        {"many dropped", manyThenA, {"a", "m3"}},
        {"emptied", {"a", "b"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder temp;
        const std::string root = temp.Path();
        std::vector<std::string> before, after, distinct;
        for (const std::string& name : c.before)
            before.push_back(root + "/" + name);
        for (const std::string& name : c.after) {
            after.push_back(root + "/" + name);
            if (std::find(distinct.begin(), distinct.end(), after.back()) == distinct.end())
                distinct.push_back(after.back());
        }
        for (const auto* list : {&before, &after})
            for (const std::string& folder : *list)
                mkdir(folder.c_str(), 0755);

        ListedFolders listed;
        listed.Update(before, {}, true);
        std::map<std::string, FileIdentity> old;
        for (const std::string& folder : before)
            old[folder] = IdentityOf(folder);
        for (const std::string& folder : distinct)
            MakeAgain(folder);
        listed.Update(after, {}, false);

        std::map<FileIdentity, std::string> expected;
        for (const std::string& folder : distinct)
            expected.emplace(old.contains(folder) ? old[folder] : IdentityOf(folder), folder);
        std::vector<std::string> problems;
        EXPECT_EQ(Collected(listed, &problems), expected);
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(listed.Size(), distinct.size());

        // Looked up again, the paths name the folders as they are now.
        listed.Update(after, {}, true);
        SystemSettings settings;
        settings.folders = FolderList(after);
        EXPECT_EQ(Collected(listed), BuildProtectedSet(settings, {}, {}).inodes);
    }
}

TEST(ListedFolders, SmallChangesOneAfterAnotherStayRight)
{
    // Changes made where the entries are, many in a row, with folders
    // dropped and added again, until the room kept for them runs out.
    testsupport::TempFolder temp;
    const std::string root = temp.Path();
    std::vector<std::string> list;
    for (int i = 0; i < 20; ++i) {
        list.push_back(root + "/base" + std::to_string(i));
        mkdir(list.back().c_str(), 0755);
    }
    ListedFolders listed;
    listed.Update(list, {}, true);
    for (int round = 0; round < 300; ++round) {
        const std::string added = root + "/" + std::string(100, 'n') + std::to_string(round);
        mkdir(added.c_str(), 0755);
        list.insert(list.begin() + round % list.size(), added);
        if (round % 3 == 0)
            list.erase(list.begin() + (round * 7) % list.size());
        listed.Update(list, {}, false);
    }
    SystemSettings settings;
    settings.folders = FolderList(list);
    std::vector<std::string> problems;
    EXPECT_EQ(Collected(listed, &problems), BuildProtectedSet(settings, {}, {}).inodes);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(listed.Size(), list.size());
}

} // namespace
