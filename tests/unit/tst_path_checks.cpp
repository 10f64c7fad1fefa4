// The folders a protected path was made of, checked again inside the
// sandbox: a folder on the way exchanged or replaced by a link is found.

#include <gtest/gtest.h>

#include "PathChecks.h"
#include "TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a fresh tree per call and records its chain of checks while it is intact; the tests then
// change the tree and ask FindChangedPath what differs. Members are initialized in the order they
// are declared, so temp_ must stay above dir_, which reads its path.
class PathChecks : public ::testing::Test {
protected:
    // a/b/prot, the protected path, and decoy/b/prot, a twin of its parent.
    std::vector<PathCheck> MakeTree()
    {
        // A test may call this several times. Leftovers of an earlier change, such as a.real or
        // b.old, would otherwise make the next rename fail or alter the tree.
        fs::remove_all(dir_ + "/t");
        fs::create_directories(dir_ + "/t/a/b/prot");
        fs::create_directories(dir_ + "/t/decoy/b/prot");
        std::vector<PathCheck> checks;
        std::string error;
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // the checks.
        EXPECT_TRUE(AddChecksOfChain(dir_ + "/t/a/b/prot", checks, error)) << error;
        return checks;
    }

    testsupport::TempFolder temp_{"path-checks"};
    const std::string dir_ = temp_.Path();
};

TEST_F(PathChecks, TheChainNamesEveryFolderFromTheRootDownAndCrossesIntact)
{
    const std::vector<PathCheck> checks = MakeTree();
    // The root, t, a, b and prot make five; the folders leading to the temporary folder add more.
    ASSERT_GE(checks.size(), 5u);
    EXPECT_EQ(checks.front().path, "/");
    EXPECT_EQ(checks.back().path, dir_ + "/t/a/b/prot");
    EXPECT_EQ(checks[checks.size() - 2].path, dir_ + "/t/a/b");
    // Intact, but outside a sandbox nothing made the folder read-only.
    EXPECT_EQ(FindChangedPath(checks), checks.back().path + " is not read-only");
    // With nameInode at 0 the last check no longer asks for a read-only folder, so what remains is
    // the comparison of the folders themselves, and that finds nothing.
    std::vector<PathCheck> withoutMount = checks;
    withoutMount.back().nameInode = 0;
    EXPECT_EQ(FindChangedPath(withoutMount), std::nullopt);
    const auto decoded = DecodePathChecks(EncodePathChecks(checks));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ((*decoded)[i].path, checks[i].path);
        EXPECT_EQ((*decoded)[i].device, checks[i].device);
        EXPECT_EQ((*decoded)[i].inode, checks[i].inode);
        EXPECT_EQ((*decoded)[i].nameInode, checks[i].nameInode);
    }
}

TEST_F(PathChecks, AChangeAnywhereOnThePathIsFound)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& t)> change;
        const char* changed; // the first path found changed, below t
    };
    // A rename keeps the inode, so the twin put in place has the right names below it but another
    // identity. The link case is the reverse: following it would reach the very same folder, so
    // the link itself has to be noticed.
    const Case cases[] = {
        {"a parent exchanged with a twin",
         [](const std::string& t) {
             fs::rename(t + "/a/b", t + "/b.old");
             fs::rename(t + "/decoy/b", t + "/a/b");
         },
         "/a/b"},
        {"a parent replaced by a link to the same folder",
         [](const std::string& t) {
             fs::rename(t + "/a", t + "/a.real");
             fs::create_directory_symlink("a.real", t + "/a");
         },
         "/a"},
        {"the folder itself replaced by an empty one",
         [](const std::string& t) {
             fs::rename(t + "/a/b/prot", t + "/prot.old");
             fs::create_directory(t + "/a/b/prot");
         },
         "/a/b/prot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PathCheck> checks = MakeTree();
        c.change(dir_ + "/t");
        const auto changed = FindChangedPath(checks);
        ASSERT_TRUE(changed);
        // Searching with rfind from position 0 tests for a prefix. The space after the path ends
        // it: a report about /t/a/b does not pass for one about /t/a.
        EXPECT_EQ(changed->rfind(dir_ + "/t" + c.changed + " ", 0), 0u) << *changed;
    }
}

TEST_F(PathChecks, ChainsSharingFoldersCheckEachOnceAndStillFindAChangeInAny)
{
    // Two protected folders below a shared a/, in tree order as run gives
    // them; the changes hit the shared part, the second chain's own part
    // (walked on from the shared folder's descriptor), and its end.
    struct Case {
        const char* name;
        std::function<void(const std::string& t)> change;
        const char* changed; // the first path found changed, below t; nullptr: none
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, nullptr},
        {"the shared parent exchanged with a twin",
         [](const std::string& t) {
             fs::rename(t + "/a", t + "/a.old");
             fs::rename(t + "/decoy", t + "/a");
         },
         "/a"},
        {"the second folder's own parent exchanged with a twin",
         [](const std::string& t) {
             fs::rename(t + "/a/c", t + "/c.old");
             fs::rename(t + "/decoy/c", t + "/a/c");
         },
         "/a/c"},
        {"the second folder replaced by a link to it",
         [](const std::string& t) {
             // The link's target is relative to the folder holding the link, so it leads to the
             // renamed prot beside it, still the same inode.
             fs::rename(t + "/a/c/prot", t + "/a/c/prot.real");
             fs::create_directory_symlink("prot.real", t + "/a/c/prot");
         },
         "/a/c/prot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = dir_ + "/t";
        fs::remove_all(t);
        for (const char* folder : {"/a/b/prot", "/a/c/prot", "/decoy/b/prot", "/decoy/c/prot"})
            fs::create_directories(t + folder);
        std::vector<PathCheck> checks;
        std::string error;
        ASSERT_TRUE(AddChecksOfChains({t + "/a/b/prot", t + "/a/c/prot"}, checks, error)) << error;
        std::vector<std::string> paths;
        for (PathCheck& check : checks) {
            paths.push_back(check.path);
            check.nameInode = 0; // nothing is read-only out here
        }
        // Sorting a copy brings equal paths together, and std::unique returns the end only if it
        // found no such pair. The two chains have the root down to a/ in common, which must show
        // up once.
        std::vector<std::string> unique = paths;
        std::sort(unique.begin(), unique.end());
        EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "a folder was checked twice";
        // Dropping repeated folders must not drop the end of the second chain.
        EXPECT_NE(std::find(paths.begin(), paths.end(), t + "/a/c/prot"), paths.end());

        // The checks were collected before this, so they describe the tree as it was.
        c.change(t);
        const auto changed = FindChangedPath(checks);
        // The unchanged tree must give no report, which shows that the reports in the other cases
        // come from the change.
        if (!c.changed) {
            EXPECT_EQ(changed, std::nullopt);
            continue;
        }
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->rfind(t + c.changed + " ", 0), 0u) << *changed;
    }
}

TEST(PathChecksFormat, BytesThatAreNotAListAreRefused)
{
    // The explicit lengths keep the closing NUL in the string, since a plain literal would stop
    // before it: "x 2 0 /a" is 8 bytes, 9 with the NUL. The first entry lacks that NUL; the others
    // have a letter for a number, a relative path, an empty number, one number too few and no
    // separators.
    for (const std::string& bytes :
         {std::string("1 2 0 /a"), std::string("x 2 0 /a\0", 9), std::string("1 2 0 a\0", 8),
          std::string("1  0 /a\0", 8), std::string("1 2 /a\0", 7), std::string("12/a\0", 5)}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(DecodePathChecks(bytes));
    }
    EXPECT_TRUE(DecodePathChecks(""));
}

} // namespace
