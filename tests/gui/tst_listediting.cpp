// Editing the protected-folder list: dragging folders from the folder
// browser onto the list with real mouse events, removing entries through
// the pop-up menu, and how entries are drawn.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>

#include <sys/stat.h>
#include <unistd.h>

#include "DragManager.h"
#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitMain.h"

using namespace guitest;

namespace {

// Drives the main window with mouse events and checks the list's entries, the Save button and the
// painted pixels. The fixture creates folders in a temporary home and makes it the current folder;
// a test then opens the window, optionally with stored entries. Helpers turn list items into
// window coordinates, and the drag helper sends press, moves and release to the window. Drag state
// lives in the single DragManager, so it is cancelled after each test. A derived fixture adds the
// path through the pop-up menu.
class ListEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two names differ only in case, which the duplicate test needs. The folders must exist
        // before Open() so that the browser can list them.
        for (const char* d : {"Reports", "reports", "Zeta"})
            ASSERT_EQ(mkdir((Home() + "/" + d).c_str(), 0700), 0);
        ASSERT_EQ(chdir(home_.Path().c_str()), 0);
    }

    // A drag a test left going must not carry over into the next one.
    void TearDown() override { DragManager::Instance().Cancel(); }

    // Settings have to be written before the window opens, since the list is loaded at start. With
    // an empty argument nothing is written. Stored entries are separated by semicolons, as in
    // "/a;/b;".
    void Open(const std::string& stored = "")
    {
        if (!stored.empty())
            window_.WriteSettings("[Dudezadez]\nfolderList=" + stored + "\n");
        window_.Open(MainWindowFixture::Activated);
    }

    std::string Home() const { return home_.Path(); }
    std::vector<std::string> Entries() const { return Form1->ListBox1->Items()->ToVector(); }
    QWindow* Window() const { return WidgetOf(Form1)->windowHandle(); }

    // The search starts at 1 because item 0 is the drive's root. Full paths are compared, so a
    // parent folder in the browser cannot match by its bare name. The function returns a value and
    // so cannot use ASSERT; after a failure the caller goes on with -1.
    int FolderItem(const std::string& name) const
    {
        TDirectoryListBox* list = Form1->DirectoryListBox1;
        for (int i = 1; i < list->Count(); ++i)
            if (list->GetItemPath(i) == list->Directory() + "/" + name)
                return i;
        ADD_FAILURE() << "no subfolder " << name;
        return -1;
    }

    // A point inside item Index of the folder list, in window coordinates.
    QPoint OnFolderItem(int index) const
    {
        const TRect r = Form1->DirectoryListBox1->ItemRect(index);
        return InWindow(MouseWidgetOf(Form1->DirectoryListBox1), QPoint(r.Left + 30, r.Top + r.Height() / 2));
    }

    // The default point lies below the entries of a short list: with rows 13 pixels high, y = 150
    // falls in row 11, which exists only from twelve entries on.
    QPoint OnList(QPoint local = QPoint(100, 150)) const { return InWindow(MouseWidgetOf(Form1->ListBox1), local); }

    // Press on from, move to to in small steps with the button held, release.
    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton, bool release = true)
    {
        QTest::mousePress(Window(), button, Qt::NoModifier, from);
        const int steps = 8;
        // Multiplying before dividing matters: i / steps alone would be integer division and give
        // 0 until the last step. At i = 8 the pointer lands exactly on the target.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(Window(), from + (to - from) * i / steps);
        // Without the release the button stays down, so a test can look at the drag midway; it
        // must then send the release itself.
        if (release)
            QTest::mouseRelease(Window(), button, Qt::NoModifier, to);
    }

    // Leaves Save disabled, so that a later check of the button shows the effect of the action
    // under test. The ASSERT returns only from this helper, not from the calling test.
    void SaveFirst()
    {
        ClickCentre(Form1->Button1);
        ASSERT_FALSE(Form1->Button1->Enabled());
    }

    testsupport::TempFolder home_;
    MainWindowFixture window_;
};

TEST_F(ListEditing, DraggingASubfolderOntoTheListAppendsItsPathAndEnablesSave)
{
    Open("/elsewhere;");
    SaveFirst();
    Drag(OnFolderItem(FolderItem("Zeta")), OnList());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/elsewhere", Home() + "/Zeta"}));
    EXPECT_TRUE(Form1->Button1->Enabled());
    EXPECT_EQ(DragManager::Instance().CurrentState(), DragManager::State::Idle);
}

TEST_F(ListEditing, DropPositionDoesNotMatterTheEntryGoesLast)
{
    Open("/a;/b;/c;");
    // At 13 pixels a row, y = 3 is on the first entry, yet the new folder must follow "/c".
    Drag(OnFolderItem(FolderItem("Zeta")), OnList(QPoint(40, 3)));
    EXPECT_EQ(Entries().back(), Home() + "/Zeta");
    EXPECT_EQ(Entries().size(), 4u);
}

TEST_F(ListEditing, NothingIsAddedWhenTheDragDoesNotHappenOrEndsElsewhere)
{
    Open();
    SaveFirst();
    const QPoint zeta = OnFolderItem(FolderItem("Zeta"));

    // The drag becomes active only once the pointer has moved 5 pixels
    // along one axis; released before that, it ends without a drop.
    Drag(zeta, zeta + QPoint(4, -4), Qt::LeftButton, false);
    // The offset (4, -4) is about 5.7 pixels long in a straight line but only 4 along each axis,
    // so the drag is still pending.
    EXPECT_EQ(DragManager::Instance().CurrentState(), DragManager::State::Pending);
    // The button is still held from the call above; exactly 5 pixels on one axis is enough.
    QTest::mouseMove(Window(), zeta + QPoint(0, 5));
    EXPECT_EQ(DragManager::Instance().CurrentState(), DragManager::State::Active);
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, zeta + QPoint(0, 5));
    EXPECT_EQ(DragManager::Instance().CurrentState(), DragManager::State::Idle);

    // The drive's root never starts a drag.
    Drag(OnFolderItem(0), OnList());

    // Released over a control that does not accept the folder.
    Drag(zeta, InWindow(WidgetOf(Form1->Button4), QPoint(10, 10)));

    // Escape before the release cancels.
    Drag(zeta, OnList(), Qt::LeftButton, false);
    EXPECT_EQ(DragManager::Instance().CurrentState(), DragManager::State::Active);
    // Checked before Escape: the list would have taken the folder, so the empty list at the end is
    // due to the cancel.
    EXPECT_TRUE(DragManager::Instance().TargetAccepts());
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_EQ(DragManager::Instance().CurrentState(), DragManager::State::Idle);
    // The late release arrives over the list and must not count as a drop.
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, OnList());

    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Form1->Button1->Enabled());
}

TEST_F(ListEditing, TheListAcceptsOnlyTheFolderBrowserAsSource)
{
    Open();
    // Starts as true so that the first call has to clear it; the second call then receives false
    // and has to set it. The handler must write the flag in both cases.
    bool accept = true;
    Form1->ListBox1DragOver(Form1->ListBox1, Form1->ListBox1, 0, 0, dsDragMove, accept);
    EXPECT_FALSE(accept);
    Form1->ListBox1DragOver(Form1->ListBox1, Form1->DirectoryListBox1, 0, 0, dsDragMove, accept);
    EXPECT_TRUE(accept);
}

TEST_F(ListEditing, ADuplicateIsRefusedSilentlyComparingExactly)
{
    Open();
    Drag(OnFolderItem(FolderItem("Reports")), OnList());
    // The first drop enabled Save, so it is disabled again before the duplicate is tried.
    SaveFirst();
    Drag(OnFolderItem(FolderItem("Reports")), OnList());
    EXPECT_EQ(Entries(), (std::vector<std::string>{Home() + "/Reports"}));
    EXPECT_FALSE(Form1->Button1->Enabled()) << "a refused duplicate changes nothing";

    // On Linux these are two different folders: both can be protected.
    Drag(OnFolderItem(FolderItem("reports")), OnList());
    EXPECT_EQ(Entries(), (std::vector<std::string>{Home() + "/Reports", Home() + "/reports"}));
}

TEST_F(ListEditing, ANameThatIsNotUtf8IsStoredByteForByte)
{
    // The bytes E9 and FF do not form valid UTF-8 here. A detour through a Unicode string could
    // replace them, so both the entry and the settings file are compared byte for byte.
    const std::string name = "caf\xe9-\xff";
    ASSERT_EQ(mkdir((Home() + "/" + name).c_str(), 0700), 0);
    Open();
    Drag(OnFolderItem(FolderItem(name)), OnList());
    ASSERT_EQ(Entries(), (std::vector<std::string>{Home() + "/" + name}));
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(window_.SettingsFile()), "[Dudezadez]\nfolderList=" + Home() + "/" + name + ";\n");
}

TEST_F(ListEditing, DuplicatesLoadedAtStartStay)
{
    // The duplicate check applies to adding, not to loading: a stored list keeps repeated entries.
    Open("/x;/x;");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/x", "/x"}));
}

TEST_F(ListEditing, ARightButtonDragAddsTheFolderUnderThePress)
{
    Open();
    const int zeta = FolderItem("Zeta");
    // The folder must not be selected beforehand, otherwise the result could come from the old
    // selection instead of the press.
    ASSERT_NE(Form1->DirectoryListBox1->ItemIndex(), zeta);
    Drag(OnFolderItem(zeta), OnList(), Qt::RightButton);
    EXPECT_EQ(Entries(), (std::vector<std::string>{Home() + "/Zeta"}));
}

TEST_F(ListEditing, AFolderWhoseNameCannotBeStoredIsRefusedWithAMessage)
{
    // A semicolon separates entries in the settings and a line break ends the line, so neither
    // name could be read back as one entry.
    for (const char* name : {"semi;colon", "line\nbreak"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(mkdir((Home() + "/" + name).c_str(), 0700), 0);
        Open();
        SaveFirst();
        SeenBox box;
        // Prepared before the drag, because the message box appears while the release is being
        // handled.
        AnswerNextBox(box);
        Drag(OnFolderItem(FolderItem(name)), OnList());
        ASSERT_TRUE(box.shown);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.text.contains(QString::fromUtf8("分号"))) << box.text.toStdString();
        EXPECT_TRUE(Entries().empty());
        EXPECT_FALSE(Form1->Button1->Enabled());
        // The next round opens a new window, so this one is closed and its folder removed first.
        window_.Close();
        ASSERT_EQ(rmdir((Home() + "/" + name).c_str()), 0);
    }
}

// ---------------------------------------------------------------- Delete

class DeleteEntry : public ListEditing {
protected:
    QPoint OnEntry(int index) const
    {
        const TRect r = Form1->ListBox1->ItemRect(index);
        return OnList(QPoint(r.Left + 40, r.Top + r.Height() / 2));
    }

    // Right click at a point of the list, then choose Delete in the menu.
    void DeleteVia(QPoint where)
    {
        // The right click opens the menu, a window of its own. The second click therefore goes to
        // the menu's window, in the menu's coordinates, and only once it is exposed.
        QTest::mouseClick(Window(), Qt::RightButton, Qt::NoModifier, where);
        QMenu* menu = QtMenu(Form1->PopupMenu1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction* del = QtAction(Form1->N1);
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(del).center());
        QTRY_VERIFY(!menu->isVisible());
    }
};

TEST_F(DeleteEntry, RemovesTheEntryUnderTheRightClickAndEnablesSave)
{
    Open("/a;/b;/c;");
    SaveFirst();
    // Selecting another entry first shows that the right click moves the selection: "/b" goes, not
    // "/a".
    Form1->ListBox1->SetItemIndex(0);
    DeleteVia(OnEntry(1));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_TRUE(Form1->Button1->Enabled());
}

TEST_F(DeleteEntry, ARightClickOnEmptySpaceKeepsTheSelection)
{
    Open("/a;/b;/c;");
    Form1->ListBox1->SetItemIndex(2);
    // Three rows of 13 pixels end at y = 39, so 190 is empty space and the selected "/c" is
    // removed.
    DeleteVia(OnList(QPoint(100, 190)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(DeleteEntry, WithNothingSelectedRemovesNothingButEnablesSave)
{
    Open("/a;/b;");
    SaveFirst();
    ASSERT_EQ(Form1->ListBox1->ItemIndex(), -1);
    DeleteVia(OnList(QPoint(100, 190)));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// ---------------------------------------------------------------- drawing

TEST_F(ListEditing, EntriesAreDrawnWithTheFolderImageAndTextTwentyPixelsRight)
{
    // Folders that exist: a missing one is drawn with a picture of its own.
    Open(Home() + "/Reports;" + Home() + "/Zeta;");
    Form1->ListBox1->SetItemIndex(1);
    QWidget* viewport = MouseWidgetOf(Form1->ListBox1);
    const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Keeps the alpha channel, since only fully opaque pixels can be compared directly; others
    // would be mixed with the row's background.
    const QImage folder = QImage(":/pictures/folder.png").convertToFormat(QImage::Format_ARGB32);
    const TRect row0 = Form1->ListBox1->ItemRect(0);
    const TRect row1 = Form1->ListBox1->ItemRect(1);
    // The pixel ranges below rely on this height: row 0 covers y 0 to 12 and row 1 starts at 13.
    ASSERT_EQ(row0.Height(), 13);
    ASSERT_EQ(row1.Top, 13);

    const QColor green = QColor(0xC0, 0xDC, 0xC0);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    // An opaque pixel of the picture shows as it is at the row's top-left.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (qAlpha(folder.pixel(x, y)) == 255) {
                EXPECT_EQ(QColor(shot.pixel(row0.Left + x, row0.Top + y)), QColor(folder.pixel(x, y)));
            }
    // Text starts at 20 pixels: the gap between picture and text is background.
    auto inkIn = [&](int x0, int x1, int y0, int y1, QColor background) {
        // Both ranges exclude their end, so columns 16 to 20 mean the four pixels 16, 17, 18 and
        // 19. One pixel that differs from the background counts as ink.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (QColor(shot.pixel(x, y)) != background)
                    return true;
        return false;
    };
    EXPECT_FALSE(inkIn(16, 20, row0.Top, row0.Top + 12, green));
    EXPECT_TRUE(inkIn(20, 40, row0.Top, row0.Top + 13, green)) << "the text of row 0";
    // The selected row has the highlight background right of its text.
    EXPECT_EQ(QColor(shot.pixel(row1.Right - 3, row1.Top + 6)), highlight);
    // Row 0 is not selected and keeps the plain background at the same spot.
    EXPECT_EQ(QColor(shot.pixel(row0.Right - 3, row0.Top + 6)), green);
}

} // namespace
