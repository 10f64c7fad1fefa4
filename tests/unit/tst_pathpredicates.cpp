// The path predicates every layer shares: whether a path lies within a
// folder, and whether it names a folder.

#include "SysUtils.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct WithinCase {
    const char* path;
    const char* folder;
    bool within;
    // GoogleTest finds this friend by the argument's type and prints the pair when a case fails.
    friend void PrintTo(const WithinCase& c, std::ostream* os) { *os << c.path << " in " << c.folder; }
};

class IsPathWithinTest : public ::testing::TestWithParam<WithinCase> {};

TEST_P(IsPathWithinTest, ComparesWholeComponents)
{
    EXPECT_EQ(IsPathWithin(GetParam().path, GetParam().folder), GetParam().within);
}

// "/mnt/ab" begins with the characters of "/mnt/a", but the next one is no slash, so it is a
// sibling. The root is the special case: it already ends in a slash, so for "/srv/data" the
// character after it is "s", and the path still counts as within. Relative paths lie outside even
// the root, and letter case matters.
INSTANTIATE_TEST_SUITE_P(Paths, IsPathWithinTest,
                         ::testing::Values(WithinCase{"/mnt/a", "/mnt/a", true}, WithinCase{"/mnt/a/x", "/mnt/a", true},
                                           WithinCase{"/mnt/a/x/y", "/mnt/a", true},
                                           WithinCase{"/mnt/ab", "/mnt/a", false}, WithinCase{"/mnt", "/mnt/a", false},
                                           WithinCase{"/srv/data", "/", true}, WithinCase{"/", "/", true},
                                           WithinCase{"relative", "/", false}, WithinCase{"", "/", false},
                                           WithinCase{"/MNT/a", "/mnt/a", false}));

TEST(DirectoryExists, IsTrueForFoldersAndLinksToThemOnly)
{
    testsupport::TempFolder temp;
    const std::filesystem::path root = temp.Path();
    std::filesystem::create_directory(root / "folder");
    std::ofstream(root / "file") << "x";
    // Links are followed: this one counts because its target is a folder, while the next one names
    // a target that is never created.
    std::filesystem::create_directory_symlink(root / "folder", root / "link");
    std::filesystem::create_symlink(root / "missing", root / "dangling");

    EXPECT_TRUE(DirectoryExists((root / "folder").string()));
    EXPECT_TRUE(DirectoryExists((root / "link").string()));
    // The file exists, so being there is not enough; the path has to lead to a folder.
    EXPECT_FALSE(DirectoryExists((root / "file").string()));
    EXPECT_FALSE(DirectoryExists((root / "dangling").string()));
    EXPECT_FALSE(DirectoryExists((root / "missing").string()));
    EXPECT_FALSE(DirectoryExists(""));
}

} // namespace
