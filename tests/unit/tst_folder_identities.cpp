// The remembered identity of each listed folder, as add and remove change
// it: a real file in a folder of the test's own, and real folders whose
// inodes change when they are replaced.

#include "FileBytes.h"
#include "FolderIdentities.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::uint64_t InodeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return std::uint64_t(st.st_ino);
}

class FolderIdentitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& folder : {listed_, kept_})
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
        std::string error;
        ASSERT_TRUE(ChangeFolderIdentities(file_, {listed_, kept_}, {}, error)) << error;
        firstInode_ = InodeOf(listed_);
        // Another folder at the same path; the first is kept elsewhere so
        // that its inode cannot be handed out again.
        ASSERT_EQ(std::rename(listed_.c_str(), (listed_ + ".old").c_str()), 0);
        ASSERT_EQ(mkdir(listed_.c_str(), 0755), 0);
        ASSERT_NE(InodeOf(listed_), firstInode_);
    }

    testsupport::TempFolder temp_{"identities"};
    const std::string file_ = temp_.Path() + "/state/dudezadez/identities";
    const std::string listed_ = temp_.Path() + "/listed";
    const std::string kept_ = temp_.Path() + "/kept";
    std::uint64_t firstInode_ = 0;
};

TEST_F(FolderIdentitiesTest, AnEntryRemovedAndAddedAgainStandsForTheFolderThereNow)
{
    // Removed and added by two commands, or by one change naming it in both.
    struct Change {
        std::vector<std::string> remember, forget;
    };
    const std::vector<std::vector<Change>> ways = {
        {Change{{}, {listed_}}, Change{{listed_}, {}}},
        {Change{{listed_}, {listed_}}},
    };
    const std::string before = testsupport::ReadFile(file_);
    ASSERT_EQ(ReadFolderIdentities(file_).at(listed_).inode, firstInode_) << "the first folder is remembered";
    const std::uint64_t keptInode = ReadFolderIdentities(file_).at(kept_).inode;
    for (std::size_t way = 0; way < ways.size(); ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        testsupport::WriteFile(file_, before);
        std::string error;
        for (const Change& change : ways[way])
            ASSERT_TRUE(ChangeFolderIdentities(file_, change.remember, change.forget, error)) << error;

        const FolderIdentities now = ReadFolderIdentities(file_);
        ASSERT_EQ(now.count(listed_), 1u);
        EXPECT_EQ(now.at(listed_).inode, InodeOf(listed_));
        EXPECT_NE(now.at(listed_).inode, firstInode_);
        EXPECT_EQ(now.at(listed_).realPath, listed_);
        EXPECT_EQ(now.at(kept_).inode, keptInode) << "an entry not changed keeps its record";
    }
}

TEST_F(FolderIdentitiesTest, AnEntryAddedAgainWithoutRemovalKeepsTheFolderFirstRemembered)
{
    // What makes a retargeted entry visible: adding it again does not
    // overwrite what was remembered.
    std::string error;
    ASSERT_TRUE(ChangeFolderIdentities(file_, {listed_}, {}, error)) << error;
    EXPECT_EQ(ReadFolderIdentities(file_).at(listed_).inode, firstInode_);
}

TEST_F(FolderIdentitiesTest, ARemovedEntryIsForgotten)
{
    std::string error;
    ASSERT_TRUE(ChangeFolderIdentities(file_, {}, {listed_}, error)) << error;
    const FolderIdentities now = ReadFolderIdentities(file_);
    EXPECT_EQ(now.count(listed_), 0u);
    EXPECT_EQ(now.count(kept_), 1u);
}

TEST_F(FolderIdentitiesTest, ANameTakenBesideTheRecordDoesNotStopASave)
{
    // Anything left where a fixed temporary name would go, a folder
    // included; the save goes through and leaves nothing of its own behind.
    const std::string folder = file_.substr(0, file_.rfind('/'));
    ASSERT_EQ(mkdir((file_ + ".new").c_str(), 0700), 0);
    std::string error;
    ASSERT_TRUE(ChangeFolderIdentities(file_, {}, {listed_}, error)) << error;
    EXPECT_EQ(ReadFolderIdentities(file_).count(listed_), 0u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"identities", "identities.new"}));
}

TEST_F(FolderIdentitiesTest, ARecordThatCannotBeReadIsReportedAndNeverReplaced)
{
    // A folder in the record's place cannot be read; a save would otherwise
    // put the folders there now in place of those remembered.
    std::filesystem::remove(file_);
    ASSERT_EQ(mkdir(file_.c_str(), 0700), 0);
    FolderIdentities identities;
    std::string error;
    EXPECT_FALSE(ReadFolderIdentities(file_, identities, error));
    EXPECT_NE(error.find("cannot read " + file_), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(RememberFolderIdentities(file_, {listed_}, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(ChangeFolderIdentities(file_, {listed_}, {}, error));

    // A missing record is an empty one.
    std::filesystem::remove(file_);
    EXPECT_TRUE(ReadFolderIdentities(file_, identities, error)) << error;
    EXPECT_TRUE(identities.empty());
}

} // namespace
