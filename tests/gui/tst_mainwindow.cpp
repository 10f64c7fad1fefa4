// The main window as a user meets it: its layout, the list filled from the
// settings file, Save and its failure, Exit, and the folder browser.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitMain.h"

using namespace guitest;

namespace {

// Opens the main form over a settings file prepared beforehand, works its controls as a user
// would, and compares both the window and the file afterwards. The order matters: the file is
// written first, then the form is opened, which loads it, and only then are buttons pressed or
// keys sent. A message box is prepared for before the action that raises it. The folder browser's
// tests build on the same fixture and start from a temporary folder made the current one. The text
// here is compared whole with the caption and also measured for width.
constexpr char kUserListStatus[] = "本列表只对用 dudezadezctl run 启动的命令生效，防护所有程序请用全系统列表";

class MainWindow : public ::testing::Test {
protected:
    // The current folder belongs to the whole process, and the folder browser starts on it, so it
    // is set before any window opens.
    void SetUp() override { ASSERT_EQ(chdir(home_.Path().c_str()), 0); }

    // Kept out of SetUp so that a test can first put the settings file in the state it needs.
    void Open() { window_.Open(); }

    std::string Ini() const { return window_.SettingsFile(); }
    std::string Home() const { return home_.Path(); }

    std::vector<std::string> Entries() const { return Form1->ListBox1->Items()->ToVector(); }

    // Declared before the window, so destroyed after it: the folder is still there while the
    // window is taken down.
    testsupport::TempFolder home_;
    MainWindowFixture window_;
};

TEST_F(MainWindow, LaysOutEveryControlAsDesigned)
{
    Open();
    QWidget* window = WidgetOf(Form1);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("墨桐星舍文件夹保护器"));
    // The designed 515 x 300 and the status line below the buttons.
    EXPECT_EQ(window->size(), QSize(515, 320));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window cannot be resized";
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->pos(), QPoint(209, 146));

    struct Expected {
        TControl* control;
        QRect geometry;
        const char* caption;
    };
    // Positions are relative to the parent widget. ListBox1 at 16, 23 lies in GroupBox1 at 224,
    // 16, which puts it at 240, 39 in the window; moving a control to another parent changes its
    // numbers here.
    const Expected table[] = {
        {Form1->Button1, {47, 268, 81, 25}, "保存设置"},
        {Form1->Button2, {390, 268, 81, 25}, "退 出"},
        {Form1->Button3, {142, 268, 81, 25}, "关 于"},
        {Form1->GroupBox1, {224, 16, 281, 241}, "受保护的文件夹"},
        {Form1->ListBox1, {16, 23, 249, 206}, ""},
        {Form1->GroupBox2, {8, 16, 209, 241}, "文件夹列表"},
        {Form1->DriveComboBox1, {16, 24, 179, 19}, ""},
        {Form1->DirectoryListBox1, {15, 53, 179, 176}, ""},
        {Form1->Button4, {232, 270, 105, 25}, "墨桐星舍网站"},
        {Form1->ProtectionStatus, {8, 301, 499, 16}, kUserListStatus},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.control->Name());
        EXPECT_EQ(WidgetOf(e.control)->geometry(), e.geometry);
        EXPECT_EQ(e.control->Caption(), e.caption);
        // Qt calls a widget visible only when its parents are shown too.
        EXPECT_TRUE(WidgetOf(e.control)->isVisible());
    }
    EXPECT_EQ(WidgetOf(Form1->ListBox1)->parentWidget(), WidgetOf(Form1->GroupBox1));
    EXPECT_EQ(WidgetOf(Form1->DirectoryListBox1)->parentWidget(), WidgetOf(Form1->GroupBox2));
    EXPECT_EQ(Form1->ListBox1->ItemHeight(), 13);
    EXPECT_EQ(Form1->ListBox1->Color(), clMoneyGreen);
    EXPECT_EQ(Form1->DirectoryListBox1->Color(), clMoneyGreen);
    EXPECT_EQ(Form1->DriveComboBox1->Color(), clMoneyGreen);
    EXPECT_EQ(WidgetOf(Form1->ListBox1)->toolTip(), QString::fromUtf8("拖动你想保护的文件夹到此！"));
    EXPECT_EQ(Form1->N1->Caption(), "删 除");
    EXPECT_EQ(Form1->ListBox1->PopupMenu(), Form1->PopupMenu1);

    for (TSpeedButton* b : {Form1->Button1, Form1->Button2, Form1->Button3}) {
        // The cast is unchecked and holds only while a speed button is built on a QToolButton.
        auto* tool = static_cast<QToolButton*>(WidgetOf(b));
        EXPECT_TRUE(tool->autoRaise()) << b->Name() << " is flat";
        EXPECT_EQ(b->Glyph().Width(), 16);
        EXPECT_EQ(b->Glyph().Height(), 16);
        // This also keeps the speed buttons out of the Tab order tested further down.
        EXPECT_EQ(tool->focusPolicy(), Qt::NoFocus);
    }
    // Fonts: 12-pixel Chinese on buttons and frames, 13 on the lists; the
    // folder list takes its frame's font, the website button the window's.
    EXPECT_EQ(WidgetOf(Form1->Button1)->font().pixelSize(), 12);
    EXPECT_EQ(WidgetOf(Form1->GroupBox2)->font().pixelSize(), 12);
    EXPECT_EQ(WidgetOf(Form1->ListBox1)->font().pixelSize(), 13);
    EXPECT_EQ(WidgetOf(Form1->DriveComboBox1)->font().pixelSize(), 13);
    EXPECT_EQ(Form1->DirectoryListBox1->Font(), Form1->GroupBox2->Font());
    EXPECT_EQ(Form1->Button4->Font(), Form1->Font());
}

// Saving the user's list protects nothing from other programs: the window
// says so in full sight, in a line that fits it, and the tooltip tells the
// way to protect from every program.
TEST_F(MainWindow, TheStatusLineSaysWhatProtectsTheListAndFits)
{
    Open();
    QWidget* line = WidgetOf(Form1->ProtectionStatus);
    EXPECT_EQ(Form1->ProtectionStatus->Caption(), kUserListStatus);
    EXPECT_TRUE(line->isVisible());
    // Measured in the label's own font; a wider text would be cut.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(QString::fromUtf8(kUserListStatus)), line->width());
    // Keeps the width check from being met by shrinking the font.
    EXPECT_GE(line->fontMetrics().height(), 12);
    // QRect's bottom is the last line inside it: 301 + 16 - 1 = 316, against 319 for the window.
    EXPECT_LE(line->geometry().bottom(), WidgetOf(Form1)->height() - 1);
    EXPECT_NE(Form1->ProtectionStatus->Hint().find("dudezadez --system"), std::string::npos);
    EXPECT_NE(Form1->ProtectionStatus->Hint().find("dudezadezd"), std::string::npos);
    EXPECT_EQ(Form1->GuardStatePoll, nullptr) << "the user's list has no guard to follow";
}

// A settings file that exists and cannot be read is not an empty list: the
// window says so at start, and Save says it cannot read the file (writing
// it would lose its entries) and leaves it as it was.
TEST_F(MainWindow, AnUnreadableSettingsFileIsSaidAtStartAndAtSave)
{
    const std::string stored = "[Dudezadez]\nfolderList=/a;/b;\n";
    WriteFile(Ini(), stored);
    // Readable by its owner alone, so another user is refused. The folder is opened to 0755 below,
    // so that the refusal comes from the file and not from its folder.
    ASSERT_EQ(chmod(Ini().c_str(), 0600), 0);
    const std::string folder = Ini().substr(0, Ini().rfind('/'));
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // Root reads any file: the window then runs as nobody would.
    const bool root = geteuid() == 0;
    // Only the effective user changes; the real one stays root, which is what allows the way back
    // further down. Without root, taking all mode bits away shuts out the owner as well.
    if (root)
        ASSERT_EQ(seteuid(65534), 0);
    else
        ASSERT_EQ(chmod(Ini().c_str(), 0), 0);
    SeenBox atStart;
    AnswerNextBox(atStart);
    window_.Open(MainWindowFixture::Activated);
    SeenBox atSave;
    // An if and not an ASSERT, because a fatal failure returns at once and would leave the process
    // running as the other user.
    if (atStart.shown) {
        AnswerNextBox(atSave);
        ClickCentre(Form1->Button1);
    }
    // Undone before the checks below, which may end the test early, and before the file is read
    // back.
    if (root)
        ASSERT_EQ(seteuid(0), 0);
    else
        ASSERT_EQ(chmod(Ini().c_str(), 0600), 0);

    ASSERT_TRUE(atStart.shown);
    EXPECT_EQ(atStart.text.toStdString(), "无法读取受保护文件夹列表 " + Ini()
                                              + "（Permission denied）。列表暂时显示为空。在能读取这个文件之前，"
                                                "保存设置不会写入它，文件中的文件夹不会丢失.");
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    ASSERT_TRUE(atSave.shown);
    EXPECT_EQ(atSave.text.toStdString(),
              "没有保存：无法读取受保护文件夹列表 " + Ini() + "（Permission denied）。文件没有改动.");
    EXPECT_TRUE(Form1->Button1->Enabled());
    // The same bytes as at the start show that Save wrote nothing, not even an empty list.
    EXPECT_EQ(ReadFile(Ini()), stored);
}

TEST_F(MainWindow, SaveIsEnabledAtStartAndTabRunsTheWayTheEyeReads)
{
    WriteFile(Ini(), "[Dudezadez]\nfolderList=/a;\n");
    Open();
    // Save starts enabled: pressed at once, it writes the list as loaded.
    EXPECT_TRUE(Form1->Button1->Enabled());
    // Focus is given only in an active window; without this the checks on Focused() would fail
    // whatever the Tab order.
    QApplication::setActiveWindow(WidgetOf(Form1));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form1)));
    // The folder browser (drive, folders), the protected list, the website
    // button, and round again; the speed buttons never take the focus.
    Form1->Button4->SetFocus();
    // Focus starts on Button4, the last in the round, so the first Tab has to wrap to the drive
    // box. The drive box stands at the end again to close the circle.
    const std::vector<TWinControl*> order
        = {Form1->DriveComboBox1, Form1->DirectoryListBox1, Form1->ListBox1, Form1->Button4, Form1->DriveComboBox1};
    for (TWinControl* next : order) {
        // Sent to the window and not to a control, so that Qt finds the focused widget itself, as
        // with a real key.
        QTest::keyClick(WidgetOf(Form1)->windowHandle(), Qt::Key_Tab);
        EXPECT_TRUE(next->Focused()) << next->Name() << " should have the focus";
    }
}

struct FillCase {
    const char* stored;
    std::vector<std::string> shown;
    // gtest finds this by argument-dependent look-up and names a failing case by its stored text
    // instead of a dump of its bytes.
    friend void PrintTo(const FillCase& c, std::ostream* os) { *os << "\"" << c.stored << "\""; }
};

// WithParamInterface adds the parameter to an existing fixture, so MainWindow's set-up is used
// unchanged.
class FillAtStart : public MainWindow, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillAtStart, ShowsTheStoredListBySplitRules)
{
    WriteFile(Ini(), std::string("[Dudezadez]\nfolderList=") + GetParam().stored + "\n");
    Open();
    EXPECT_EQ(Entries(), GetParam().shown);
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// An entry counts only once a semicolon ends it, so "/data/a;/data/b" shows one row. The first
// empty entry ends the list: nothing after ";;" is shown, and a leading semicolon leaves it empty.
// Duplicates are kept.
INSTANTIATE_TEST_SUITE_P(Values, FillAtStart,
                         ::testing::Values(FillCase{"/data/a;/data/b;", {"/data/a", "/data/b"}},
                                           FillCase{"/data/a;/data/b", {"/data/a"}},
                                           FillCase{"/data/a;;/data/b;", {"/data/a"}}, FillCase{";/data/a;", {}},
                                           FillCase{"/data/a;/data/a;", {"/data/a", "/data/a"}},
                                           FillCase{"/数据/报告;", {"/数据/报告"}}, FillCase{"", {}}));

TEST_F(MainWindow, StartsEmptyWithoutASettingsFileAndCreatesNoFile)
{
    Open();
    EXPECT_TRUE(Entries().empty());
    // Opening only reads; access() returns 0 if the file exists, so any other result means none
    // was made.
    EXPECT_NE(access(Ini().c_str(), F_OK), 0);
}

TEST_F(MainWindow, SaveWritesTheListKeepsTheRestOfTheFileAndDisablesSave)
{
    // "junk" has no closing semicolon, so it is not loaded and is missing after Save. The comment,
    // the other section, the key x and the CRLF line ends must all come through.
    const std::string before = "; kept\r\n[Other]\r\nkey=value\r\n[Dudezadez]\r\nfolderList=/a;/b;junk\r\nx=1\r\n";
    WriteFile(Ini(), before);
    Open();
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(Ini()), "; kept\r\n[Other]\r\nkey=value\r\n[Dudezadez]\r\nfolderList=/a;/b;\r\nx=1\r\n");
    EXPECT_FALSE(Form1->Button1->Enabled());

    // A disabled Save does nothing: the file stays as it is.
    WriteFile(Ini(), before);
    // The old text with "junk" was put back just above. Had the click saved, "junk" would be gone,
    // so an unchanged file proves that nothing was written.
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(Ini()), before);
}

TEST_F(MainWindow, SaveOfAnEmptyListWritesAnEmptyValue)
{
    Open();
    ClickCentre(Form1->Button1);
    // A new file gets plain LF line ends, unlike the CRLF file above, which keeps its own.
    EXPECT_EQ(ReadFile(Ini()), "[Dudezadez]\nfolderList=\n");
    EXPECT_FALSE(Form1->Button1->Enabled());
}

TEST_F(MainWindow, AFailedSaveShowsTheErrorBoxAndKeepsSaveEnabled)
{
    WriteFile(Ini() + ".seed", "");
    ASSERT_EQ(mkdir(Ini().c_str(), 0700), 0); // a folder where the file should be
    // Something inside the folder, to show later that the failed save neither emptied nor replaced
    // it.
    WriteFile(Ini() + "/inside", "untouched");
    Open();
    SeenBox box;
    AnswerNextBox(box);
    ClickCentre(Form1->Button1);
    // The checks on title, text, icon and buttons mean something only if a box came up.
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.title, QString::fromUtf8("墨桐星舍文件夹保护器"));
    // The message as it always was, then the system's reason on a line of its own.
    EXPECT_EQ(box.text, QString::fromStdString("Unable to write to " + Ini() + ".\n" + std::strerror(EISDIR)));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{QString::fromUtf8("确定")});
    EXPECT_TRUE(Form1->Button1->Enabled());
    EXPECT_EQ(ReadFile(Ini() + "/inside"), "untouched");

    // The user can try again once the cause is gone.
    ASSERT_EQ(unlink((Ini() + "/inside").c_str()), 0);
    // rmdir removes only an empty folder, hence the unlink before it.
    ASSERT_EQ(rmdir(Ini().c_str()), 0);
    // The same window saves now, without being opened again; success is what disables the button.
    ClickCentre(Form1->Button1);
    EXPECT_FALSE(Form1->Button1->Enabled());
    EXPECT_EQ(ReadFile(Ini()), "[Dudezadez]\nfolderList=\n");
}

TEST_F(MainWindow, ExitClosesTheWindowAndEndsTheProgramWithoutWriting)
{
    WriteFile(Ini(), "[Dudezadez]\nfolderList=/a;\n");
    Open();
    ASSERT_EQ(Application->MainForm(), Form1);
    ClickCentre(Form1->Button2);
    EXPECT_FALSE(WidgetOf(Form1)->isVisible());
    EXPECT_TRUE(Application->Terminated());
    // Save is still enabled at this point, and Exit neither saves nor asks.
    EXPECT_EQ(ReadFile(Ini()), "[Dudezadez]\nfolderList=/a;\n");
}

// Ctrl+Q is Exit, from wherever the focus is; with another modifier, or
// without Ctrl, the window stays.
TEST_F(MainWindow, CtrlQExitsAsTheExitButtonDoes)
{
    Open();
    QApplication::setActiveWindow(WidgetOf(Form1));
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form1)));
    QWindow* window = WidgetOf(Form1)->windowHandle();
    Form1->ListBox1->SetFocus();
    // The combinations that must not exit come first, since after the real one the window is
    // closed and there is nothing left to try.
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::ControlModifier | Qt::ShiftModifier,
          Qt::KeyboardModifiers(Qt::AltModifier)}) {
        QTest::keyClick(window, Qt::Key_Q, modifiers);
        EXPECT_TRUE(WidgetOf(Form1)->isVisible()) << modifiers.toInt();
    }
    // Focus moves from one list to the other, so the shortcut cannot depend on which control has
    // it.
    Form1->DirectoryListBox1->SetFocus();
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(WidgetOf(Form1)->isVisible());
    EXPECT_TRUE(Application->Terminated());
}

// ---------------------------------------------------------------- folder browser

class FolderBrowser : public MainWindow {
protected:
    void SetUp() override
    {
        // The names below are made out of order and mix cases and numbers to test the sorting;
        // ".hidden" and the plain file must not be listed. "Beta" has to come before "Beta/inner",
        // because mkdir makes one level at a time.
        MainWindow::SetUp();
        for (const char* d : {"Zeta", "alpha", "Beta", "beta10", "beta2", ".hidden", "Beta/inner", "中文"})
            ASSERT_EQ(mkdir((Home() + "/" + d).c_str(), 0700), 0) << d;
        WriteFile(Home() + "/file.txt", "not a folder");
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < Form1->DirectoryListBox1->Count(); ++i)
            out.push_back(Form1->DirectoryListBox1->ItemText(i));
        return out;
    }

    // Gives the first match, or -1 for none. The folders on the way down come before the
    // subfolders, so one of them with the same name would be found first.
    int IndexOfText(const std::string& text) const
    {
        auto t = Texts();
        auto it = std::find(t.begin(), t.end(), text);
        return it == t.end() ? -1 : static_cast<int>(it - t.begin());
    }

    void DoubleClickItem(int index)
    {
        TDirectoryListBox* list = Form1->DirectoryListBox1;
        // Scrolled first, because a row out of sight has a rectangle outside the viewport and the
        // click would miss it. The rectangle is read only afterwards, as scrolling changes it.
        list->View()->scrollTo(list->View()->model()->index(index, 0));
        TRect r = list->ItemRect(index);
        DoubleClick(MouseWidgetOf(list), QPoint(r.Left + 30, r.Top + r.Height() / 2));
    }
};

TEST_F(FolderBrowser, StartsOnTheCurrentFolderWithItsChainAndSortedSubfolders)
{
    Open();
    TDirectoryListBox* list = Form1->DirectoryListBox1;
    EXPECT_EQ(list->Directory(), Home());
    const std::vector<std::string> texts = Texts();
    // Rows 0 up to this one are the way down from the drive's root; the rows after it are the
    // subfolders.
    const int current = list->ItemIndex();
    ASSERT_GE(current, 0);
    EXPECT_EQ(list->GetItemPath(current), Home());
    // The root's row ends in a slash, but "/" must not become "//": a drive "/x" gives "/x/".
    EXPECT_EQ(list->GetItemPath(0), list->Drive() == "/" ? "/" : list->Drive() + "/");
    const std::vector<std::string> subfolders(texts.begin() + current + 1, texts.end());
    // Case is ignored and digits count as numbers: beta2 comes before beta10, although "1" sorts
    // before "2" as text.
    EXPECT_EQ(subfolders, (std::vector<std::string>{"alpha", "Beta", "beta2", "beta10", "Zeta", "中文"}));
    // The first row after the current one is alpha, the second Beta.
    EXPECT_EQ(list->GetItemPath(current + 2), Home() + "/Beta");
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), list->Drive());
}

TEST_F(FolderBrowser, DoubleClickOpensASubfolderAndAFolderOnTheWayUp)
{
    Open();
    TDirectoryListBox* list = Form1->DirectoryListBox1;
    DoubleClickItem(IndexOfText("Beta"));
    EXPECT_EQ(list->Directory(), Home() + "/Beta");
    EXPECT_EQ(list->GetItemPath(list->ItemIndex()), Home() + "/Beta");
    // "inner" is Beta's only subfolder, so it is the last row.
    EXPECT_EQ(list->ItemText(list->Count() - 1), "inner");

    DoubleClickItem(list->ItemIndex() - 1); // the parent, on the way down to Beta
    EXPECT_EQ(list->Directory(), Home());

    DoubleClickItem(0);
    // Directory() gives the drive as it stands, without the slash that the root's row path may
    // carry.
    EXPECT_EQ(list->Directory(), list->Drive());
    EXPECT_EQ(list->ItemIndex(), 0);
}

TEST_F(FolderBrowser, AFolderThatVanishedShowsNoSubfoldersAndTheProgramGoesOn)
{
    Open();
    TDirectoryListBox* list = Form1->DirectoryListBox1;
    // Removed after the list was filled, so its row is still there to be double-clicked.
    ASSERT_EQ(rmdir((Home() + "/alpha").c_str()), 0);
    DoubleClickItem(IndexOfText("alpha"));
    EXPECT_EQ(list->Directory(), Home() + "/alpha");
    // The opened folder is the last row, so nothing is listed under it.
    EXPECT_EQ(list->Count() - 1, list->ItemIndex()) << "no subfolders listed";
}

TEST_F(FolderBrowser, ChoosingADriveMovesTheFolderListToItsRoot)
{
    Open();
    TDriveComboBox* drives = Form1->DriveComboBox1;
    ASSERT_GE(drives->DriveCount(), 1);
    // Home in the popup goes to the first item, so the choice below relies on "/" being drive 0.
    EXPECT_EQ(drives->Drives(0), "/");
    auto* combo = static_cast<QComboBox*>(WidgetOf(drives));
    combo->setFocus();
    // Choose "/" with the keyboard the way a user would: open, pick, confirm.
    combo->showPopup();
    QTest::keyClick(combo->view(), Qt::Key_Home);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(drives->Drive(), "/");
    // The temporary folder may already be on "/". Choosing the same drive again must then still
    // take the folder list to its root.
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), "/");
    EXPECT_EQ(Form1->DirectoryListBox1->ItemIndex(), 0);
}

} // namespace
