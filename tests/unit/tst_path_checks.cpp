// The folders a protected path was made of, checked again inside the
// sandbox: a folder on the way exchanged or replaced by a link is found.

#include <gtest/gtest.h>

#include "PathChecks.h"
#include "TempFolder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PathChecks : public ::testing::Test {
protected:
    // a/b/prot, the protected path, and decoy/b/prot, a twin of its parent.
    std::vector<PathCheck> MakeTree()
    {
        fs::remove_all(dir_ + "/t");
        fs::create_directories(dir_ + "/t/a/b/prot");
        fs::create_directories(dir_ + "/t/decoy/b/prot");
        std::vector<PathCheck> checks;
        std::string error;
        EXPECT_TRUE(AddChecksOfChain(dir_ + "/t/a/b/prot", checks, error)) << error;
        return checks;
    }

    testsupport::TempFolder temp_{"path-checks"};
    const std::string dir_ = temp_.Path();
};

TEST_F(PathChecks, TheChainNamesEveryFolderFromTheRootDownAndCrossesIntact)
{
    const std::vector<PathCheck> checks = MakeTree();
    ASSERT_GE(checks.size(), 5u);
    EXPECT_EQ(checks.front().path, "/");
    EXPECT_EQ(checks.back().path, dir_ + "/t/a/b/prot");
    EXPECT_EQ(checks[checks.size() - 2].path, dir_ + "/t/a/b");
    // Intact, but outside a sandbox nothing made the folder read-only.
    EXPECT_EQ(FindChangedPath(checks), checks.back().path + " is not read-only");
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
        EXPECT_EQ(changed->rfind(dir_ + "/t" + c.changed + " ", 0), 0u) << *changed;
    }
}

TEST(PathChecksFormat, BytesThatAreNotAListAreRefused)
{
    for (const std::string& bytes :
         {std::string("1 2 0 /a"), std::string("x 2 0 /a\0", 9), std::string("1 2 0 a\0", 8),
          std::string("1  0 /a\0", 8), std::string("1 2 /a\0", 7), std::string("12/a\0", 5)}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(DecodePathChecks(bytes));
    }
    EXPECT_TRUE(DecodePathChecks(""));
}

} // namespace
