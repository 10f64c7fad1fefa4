// The window and other writers of the settings file: Save merges a change
// made elsewhere with the user's edits, and an unedited list follows the
// file.

#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>

#include <unistd.h>

#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitMain.h"

using namespace guitest;

namespace {

class SettingsFollow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chdir(home_.Path().c_str()), 0); }

    void Open(const std::string& stored)
    {
        window_.WriteSettings(stored);
        window_.Open(MainWindowFixture::Activated);
    }

    // Another program changes the stored list: the command-line companion.
    void Outside(const QStringList& args)
    {
        QProcess ctl;
        ctl.start(DUDEZADEZCTL_BINARY, args);
        ASSERT_TRUE(ctl.waitForFinished(30000));
        ASSERT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    }

    QWindow* Window() const { return WindowOf(WidgetOf(Form1)); }
    QPoint OnEntry(int index) const
    {
        const TRect r = Form1->ListBox1->ItemRect(index);
        return InWindow(MouseWidgetOf(Form1->ListBox1), QPoint(r.Left + 40, r.Top + r.Height() / 2));
    }
    void Select(int index) { QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, OnEntry(index)); }
    void Delete(int index)
    {
        QTest::mouseClick(Window(), Qt::RightButton, Qt::NoModifier, OnEntry(index));
        QMenu* menu = QtMenu(Form1->PopupMenu1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(QtAction(Form1->N1)).center());
        QTRY_VERIFY(!menu->isVisible());
    }
    bool ListBecomes(const std::vector<std::string>& entries, int timeoutMs = 1000)
    {
        return QTest::qWaitFor([&] { return Entries() == entries; }, timeoutMs);
    }

    std::string Ini() const { return window_.SettingsFile(); }
    std::vector<std::string> Entries() const { return Form1->ListBox1->Items()->ToVector(); }

    testsupport::TempFolder home_;
    MainWindowFixture window_;
};

TEST_F(SettingsFollow, SaveKeepsAnOutsideChangeAndTheUsersEditsAndShowsTheMerge)
{
    Open("[Dudezadez]\nfolderList=/a;/b;/c;\n");
    Delete(0); // the user removes /a
    ASSERT_EQ(Entries(), (std::vector<std::string>{"/b", "/c"}));
    Outside({"add", "--missing", "/t"});
    Outside({"remove", "/c"});
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(Ini()), "[Dudezadez]\nfolderList=/b;/t;\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/b", "/t"}));
    EXPECT_FALSE(Form1->Button1->Enabled());

    // What was written is the new base: a second outside change and a save
    // without edits keep it too.
    Outside({"add", "--missing", "/u"});
    ASSERT_TRUE(ListBecomes({"/b", "/t", "/u"}));
}

TEST_F(SettingsFollow, WithoutOutsideChangesSaveWritesTheListAsShown)
{
    Open("[Dudezadez]\nfolderList=/a;/a;/b;\n");
    Delete(2);
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(Ini()), "[Dudezadez]\nfolderList=/a;/a;\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/a"}));
}

TEST_F(SettingsFollow, AnUneditedListFollowsTheFileAndKeepsTheSelectedEntry)
{
    Open("[Dudezadez]\nfolderList=/a;/b;\n");
    Select(1);
    ASSERT_EQ(Form1->ListBox1->ItemIndex(), 1);
    const bool saveEnabled = Form1->Button1->Enabled();
    Outside({"remove", "/a"});
    Outside({"add", "--missing", "/c"});
    ASSERT_TRUE(ListBecomes({"/b", "/c"}));
    EXPECT_EQ(Form1->ListBox1->ItemIndex(), 0) << "still on /b";
    EXPECT_EQ(Form1->Button1->Enabled(), saveEnabled);

    // Replaced by rename, as editors and our own writer do.
    WriteFile(Ini() + ".new", "[Dudezadez]\nfolderList=/x;\n");
    ASSERT_EQ(rename((Ini() + ".new").c_str(), Ini().c_str()), 0);
    ASSERT_TRUE(ListBecomes({"/x"}));
    EXPECT_EQ(Form1->ListBox1->ItemIndex(), -1) << "the selected entry is gone";
}

TEST_F(SettingsFollow, AFileThatVanishesOrCannotBeReadIsTheEmptyListWithoutAnErrorBox)
{
    Open("[Dudezadez]\nfolderList=/a;\n");
    ASSERT_EQ(unlink(Ini().c_str()), 0);
    ASSERT_TRUE(ListBecomes({}));
    WriteFile(Ini(), "[Dudezadez]\nfolderList=/b;\n");
    ASSERT_TRUE(ListBecomes({"/b"}));
    ASSERT_EQ(unlink(Ini().c_str()), 0);
    ASSERT_EQ(mkdir(Ini().c_str(), 0700), 0);
    ASSERT_TRUE(ListBecomes({}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SettingsFollow, EditsAreLeftAloneUntilSave)
{
    Open("[Dudezadez]\nfolderList=/a;/b;\n");
    Delete(1);
    Outside({"add", "--missing", "/t"});
    QTest::qWait(600);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a"}));
    EXPECT_TRUE(Form1->Button1->Enabled());
}

TEST_F(SettingsFollow, AFailedSaveChangesNeitherTheListNorWhatItMergesFrom)
{
    Open("[Dudezadez]\nfolderList=/a;/b;\n");
    Delete(0);
    // The file becomes a folder: nothing can be written there.
    ASSERT_EQ(unlink(Ini().c_str()), 0);
    ASSERT_EQ(mkdir(Ini().c_str(), 0700), 0);
    SeenBox box;
    AnswerNextBox(box);
    ClickCentre(Form1->Button1);
    ASSERT_TRUE(box.shown);
    EXPECT_TRUE(box.text.startsWith(QString::fromStdString("Unable to write to " + Ini() + ".\n")))
        << box.text.toStdString();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/b"}));
    EXPECT_TRUE(Form1->Button1->Enabled());

    // Once it can be written again, the edit still counts from the list it
    // was made on: /a stays removed, /c from elsewhere is kept.
    ASSERT_EQ(rmdir(Ini().c_str()), 0);
    WriteFile(Ini(), "[Dudezadez]\nfolderList=/a;/b;/c;\n");
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(Ini()), "[Dudezadez]\nfolderList=/b;/c;\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/b", "/c"}));
}

} // namespace
