// The temporary folder every kind of test works in: fresh and private, and
// gone afterwards with everything in it, even where a test took permissions
// away, without reaching through a symbolic link to what lies outside.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "IniTestSupport.h"
#include "TempFolder.h"

namespace {

using testsupport::TempFolder;

TEST(TempFolder, IsAFreshPrivateFolderNamedByItsRealPath)
{
    std::string first;
    {
        TempFolder a("tempfolder-test");
        TempFolder b("tempfolder-test");
        first = a.Path();
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_EQ(initest::FolderEntries(a.Path()), std::vector<std::string>{});
        EXPECT_EQ(initest::ModeOf(a.Path()), 0700u);
        char* real = realpath(a.Path().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(a.Path(), real);
        free(real);
        EXPECT_EQ(a / "x", a.Path() + "/x");
    }
    EXPECT_FALSE(initest::Exists(first));
    EXPECT_THROW(TempFolder("x", "/nonexistent-dudezadez"), std::runtime_error);
}

// As a user without root's right to ignore modes, or the permissions taken
// away would not stop anything.
TEST(TempFolder, GoesWithEverythingInItWhateverTheTestLeftThere)
{
    INITEST_EXPECT_CHILD_REPORT(initest::RunCheckedInChild([](initest::Report& report) {
        if (!initest::BecomeUnprivileged())
            return report.Skip("cannot give up root's rights");
        TempFolder outside("tempfolder-outside", "/tmp");
        std::ofstream(outside / "kept") << "kept\n";
        chmod(outside.Path().c_str(), 0500);
        std::string path;
        {
            TempFolder folder("tempfolder-test", "/tmp");
            path = folder.Path();
            mkdir((folder / "closed").c_str(), 0700);
            mkdir((folder / "closed/deeper").c_str(), 0700);
            std::ofstream(folder / "closed/deeper/file") << "x";
            chmod((folder / "closed/deeper").c_str(), 0);
            chmod((folder / "closed").c_str(), 0100);
            mkdir((folder / "read-only").c_str(), 0700);
            std::ofstream(folder / "read-only/file") << "x";
            chmod((folder / "read-only").c_str(), 0500);
            report.Check(symlink(outside.Path().c_str(), (folder / "link").c_str()) == 0, "no link made");
            chmod(folder.Path().c_str(), 0500);
            report.Check(access((folder / "closed/deeper/file").c_str(), F_OK) != 0,
                         "the test's folders are not closed");
        }
        report.Check(!initest::Exists(path), "the folder is still there");
        report.Check(initest::ModeOf(outside.Path()) == 0500, "a folder reached through a link changed its mode");
        report.Check(initest::Exists(outside / "kept"), "a file reached through a link was removed");
    }));
}

} // namespace
