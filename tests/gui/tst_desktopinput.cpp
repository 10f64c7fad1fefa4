// Folders coming from the rest of the desktop and from the keyboard: drops
// of file-manager URI lists onto the protected list, Delete, Ctrl+V and
// Ctrl+S.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>

#include "FileUri.h"
#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitMain.h"
#include "UriList.h"

using namespace guitest;
using testsupport::FileUri;

namespace {

class DesktopInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* d : {"alpha", "beta", "semi;colon", "caf\xe9-\xff"})
            ASSERT_EQ(mkdir(Path(d).c_str(), 0700), 0);
        WriteFile(Path("notes.txt"), "a file, not a folder\n");
        ASSERT_EQ(chdir(home_.Path().c_str()), 0);
    }

    void Open(const std::string& stored = "")
    {
        if (!stored.empty())
            window_.WriteSettings("[Dudezadez]\nfolderList=" + stored + "\n");
        window_.Open(MainWindowFixture::Activated);
    }

    void SaveFirst()
    {
        ClickCentre(Form1->Button1);
        ASSERT_FALSE(Form1->Button1->Enabled());
    }

    std::string Path(const std::string& name) const { return home_ / name; }
    std::string SettingsFile() const { return window_.SettingsFile(); }
    std::vector<std::string> Entries() const { return Form1->ListBox1->Items()->ToVector(); }
    QWindow* Window() const { return WidgetOf(Form1)->windowHandle(); }

    static QMimeData* UriList(const std::vector<std::string>& uris)
    {
        std::string list;
        for (const auto& uri : uris)
            list += uri + "\r\n";
        auto* mime = new QMimeData;
        mime->setData("text/uri-list", QByteArray(list.data(), static_cast<qsizetype>(list.size())));
        return mime;
    }

    struct DragResult {
        bool enterAccepted = false;
        bool moveAccepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };

    // Drags the data in over the list and, when drop is set, lets go there:
    // the events a file manager's drag brings, in their order.
    DragResult DragOnto(QMimeData* mime, bool drop = true)
    {
        std::unique_ptr<QMimeData> owned(mime);
        QWidget* viewport = MouseWidgetOf(Form1->ListBox1);
        const QPointF at(100, 150);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        DragResult result;
        QDragEnterEvent enter(at.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        result.enterAccepted = enter.isAccepted();
        if (!result.enterAccepted)
            return result;
        QDragMoveEvent move(at.toPoint() + QPoint(3, 3), offered, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        result.moveAccepted = move.isAccepted();
        result.action = move.dropAction();
        if (drop) {
            QDropEvent dropEvent(at + QPointF(3, 3), offered, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &dropEvent);
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
        }
        return result;
    }

    void PressOnList(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Offscreen, no window manager gives the window back its activation
        // after a message box closed.
        QApplication::setActiveWindow(WidgetOf(Form1));
        Form1->ListBox1->SetFocus();
        QTest::keyClick(Window(), key, modifiers);
    }

    testsupport::TempFolder home_;
    MainWindowFixture window_;
};

// ---------------------------------------------------------------- drops

TEST_F(DesktopInput, ADropAddsTheFoldersInDraggedOrderAndIgnoresEverythingElse)
{
    Open("/elsewhere;");
    SaveFirst();
    const std::string odd = Path("caf\xe9-\xff");
    const DragResult result = DragOnto(UriList({
        FileUri(Path("beta")),
        FileUri(Path("notes.txt")),
        FileUri(Path("missing")),
        "http://example.com/" + Path("alpha").substr(1),
        FileUri(odd) + "/",
        FileUri(Path("alpha")),
        FileUri(Path("beta")),
        "file:///elsewhere",
    }));
    EXPECT_TRUE(result.enterAccepted && result.moveAccepted);
    EXPECT_EQ(result.action, Qt::CopyAction) << "the file manager keeps its folders";
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/elsewhere", Path("beta"), odd, Path("alpha")}));
    EXPECT_TRUE(Form1->Button1->Enabled());

    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(SettingsFile()),
              "[Dudezadez]\nfolderList=/elsewhere;" + Path("beta") + ";" + odd + ";" + Path("alpha") + ";\n");
}

TEST_F(DesktopInput, TheDropIsOfferedOnlyWhenAFolderIsAmongTheFiles)
{
    Open();
    struct Case {
        const char* name;
        std::vector<std::string> uris;
        bool accepted;
    };
    const Case cases[] = {
        {"a folder", {FileUri(Path("alpha"))}, true},
        {"a file, then a folder", {FileUri(Path("notes.txt")), FileUri(Path("beta"))}, true},
        {"only a file", {FileUri(Path("notes.txt"))}, false},
        {"a missing folder", {FileUri(Path("gone"))}, false},
        {"a web address", {"https://example.com/"}, false},
        {"another computer's folder", {"file://elsewhere.example" + Path("alpha")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DragResult result = DragOnto(UriList(c.uris), false);
        EXPECT_EQ(result.enterAccepted, c.accepted);
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DesktopInput, TextThatIsNotAUriListIsNotDropped)
{
    Open();
    SaveFirst();
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(Path("alpha")));
    EXPECT_FALSE(DragOnto(mime).enterAccepted);

    // Even a drop that arrives without a drag before it does nothing.
    QMimeData text;
    text.setText(QString::fromStdString(Path("alpha")));
    QDropEvent drop(QPointF(100, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(MouseWidgetOf(Form1->ListBox1), &drop);
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Form1->Button1->Enabled());
}

TEST_F(DesktopInput, ADropOfOnlyListedFoldersChangesNothing)
{
    Open(Path("alpha") + ";");
    SaveFirst();
    DragOnto(UriList({FileUri(Path("alpha")), FileUri(Path("alpha") + "/")}));
    EXPECT_EQ(Entries(), std::vector<std::string>{Path("alpha")});
    EXPECT_FALSE(Form1->Button1->Enabled());
}

TEST_F(DesktopInput, AFolderWhoseNameCannotBeStoredIsRefusedWithTheDropsMessageAndTheOthersStay)
{
    Open();
    SaveFirst();
    SeenBox box;
    AnswerNextBox(box);
    DragOnto(UriList({FileUri(Path("alpha")), FileUri(Path("semi;colon")), FileUri(Path("beta"))}));
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QString::fromUtf8("墨桐星舍文件夹保护器"));
    EXPECT_TRUE(box.text.contains(QString::fromUtf8("分号"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("semi;colon")) << box.text.toStdString();
    EXPECT_EQ(Entries(), (std::vector<std::string>{Path("alpha"), Path("beta")}));
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// ---------------------------------------------------------------- keys

TEST_F(DesktopInput, DeleteRemovesTheSelectedEntryAsTheMenuDoes)
{
    Open("/a;/b;/c;");
    SaveFirst();
    Form1->ListBox1->SetItemIndex(1);
    PressOnList(Qt::Key_Delete);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_TRUE(Form1->Button1->Enabled());

    // With nothing selected the menu removes nothing but enables Save: so does Delete.
    SaveFirst();
    Form1->ListBox1->SetItemIndex(-1);
    PressOnList(Qt::Key_Delete);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_TRUE(Form1->Button1->Enabled());

    // Delete elsewhere in the window leaves the list alone.
    Form1->ListBox1->SetItemIndex(0);
    Form1->DirectoryListBox1->SetFocus();
    QTest::keyClick(Window(), Qt::Key_Delete);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/a", "/c"}));
}

TEST_F(DesktopInput, CtrlVPastesFolderPathsAndUrisByTheDropRules)
{
    Open("/elsewhere;");
    SaveFirst();
    const std::string odd = Path("caf\xe9-\xff");
    QApplication::clipboard()->setText(QString::fromStdString(
        Path("beta") + "\n" + FileUri(odd) + "\n" + Path("notes.txt") + "\nalpha\nhttps://example.com/\n"
        + Path("missing") + "\n" + "/elsewhere\n" + FileUri(Path("alpha")) + "\n"));
    SeenBox box; // for the lines that name no folder, which the next test tries one by one
    AnswerNextBox(box);
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/elsewhere", Path("beta"), odd, Path("alpha")}));
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// What a paste cannot take is refused with a message that names it, as a
// drop refuses a name it cannot store; nothing of it is added.
TEST_F(DesktopInput, CtrlVRefusesWhatNamesNoFolderWithAMessage)
{
    Open();
    SaveFirst();
    struct Case {
        std::string pasted;
        std::string message;
    };
    const Case cases[] = {
        {Path("notes.txt"), "不能保护 " + Path("notes.txt") + "：它不是文件夹"},
        {FileUri(Path("gone")), "不能保护 " + Path("gone") + "：它不是文件夹"},
        {Path("alpha") + "/../gone/../notes.txt", "不能保护 " + Path("notes.txt") + "：它不是文件夹"},
        {"alpha", "不能保护“alpha”：它不是完整的路径，文件夹的路径要以 / 开头"},
        {"  ./beta  ", "不能保护“./beta”：它不是完整的路径，文件夹的路径要以 / 开头"},
        {"https://example.com/", "不能保护“https://example.com/”：它不是完整的路径，文件夹的路径要以 / 开头"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        QApplication::clipboard()->setText(QString::fromStdString(c.pasted));
        SeenBox box;
        AnswerNextBox(box);
        PressOnList(Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(box.shown);
        EXPECT_EQ(box.text.toStdString(), c.message + ".");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(Entries().empty());
        EXPECT_FALSE(Form1->Button1->Enabled());
    }
}

// A pasted path is stored as dudezadezctl add stores it: one spelling of
// each folder, so "alpha/../beta" is beta, already listed.
TEST_F(DesktopInput, CtrlVStoresThePathWithDotsTakenOut)
{
    Open(Path("beta") + ";");
    SaveFirst();
    QApplication::clipboard()->setText(QString::fromStdString(Path("alpha") + "/../beta"));
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Entries(), std::vector<std::string>{Path("beta")});
    EXPECT_FALSE(Form1->Button1->Enabled());

    QApplication::clipboard()->setText(QString::fromStdString(home_.Path() + "//./alpha/"));
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Entries(), (std::vector<std::string>{Path("beta"), Path("alpha")}));
    ClickCentre(Form1->Button1);
    EXPECT_EQ(ReadFile(SettingsFile()), "[Dudezadez]\nfolderList=" + Path("beta") + ";" + Path("alpha") + ";\n");
}

TEST_F(DesktopInput, CtrlVTakesTheFileListThatAFileManagerCopied)
{
    Open();
    QApplication::clipboard()->setMimeData(UriList({FileUri(Path("alpha")), FileUri(Path("notes.txt"))}));
    SeenBox notAFolder;
    AnswerNextBox(notAFolder);
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Entries(), std::vector<std::string>{Path("alpha")});
    EXPECT_TRUE(notAFolder.shown);

    SeenBox box;
    AnswerNextBox(box);
    QApplication::clipboard()->setText(QString::fromStdString(Path("semi;colon")));
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(Entries(), std::vector<std::string>{Path("alpha")});
}

TEST_F(DesktopInput, CtrlSSavesWhileSaveIsEnabled)
{
    Open("/a;rest");
    // From anywhere in the window: Save is enabled at start and writes the
    // list as loaded, without what reading ignored.
    ASSERT_TRUE(Form1->Button1->Enabled());
    Form1->DirectoryListBox1->SetFocus();
    QTest::keyClick(Window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(SettingsFile()), "[Dudezadez]\nfolderList=/a;\n");
    ASSERT_FALSE(Form1->Button1->Enabled());

    // A disabled Save does nothing.
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(SettingsFile().c_str(), &before), 0);
    PressOnList(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(stat(SettingsFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a write would put a new file in place";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(DesktopInput, CtrlVTakesAClipboardThatOffersOnlyGnomesCopiedFiles)
{
    Open();
    const std::string list
        = "copy\n" + FileUri(Path("alpha")) + "\n" + FileUri(Path("notes.txt")) + "\n" + FileUri(Path("caf\xe9-\xff"));
    auto* mime = new QMimeData;
    mime->setData("x-special/gnome-copied-files", QByteArray(list.data(), static_cast<qsizetype>(list.size())));
    QApplication::clipboard()->setMimeData(mime);
    ASSERT_FALSE(QApplication::clipboard()->mimeData()->hasUrls());
    ASSERT_FALSE(QApplication::clipboard()->mimeData()->hasText());
    SeenBox notAFolder;
    AnswerNextBox(notAFolder);
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(notAFolder.shown);
    EXPECT_EQ(Entries(), (std::vector<std::string>{Path("alpha"), Path("caf\xe9-\xff")}));
    EXPECT_TRUE(Form1->Button1->Enabled());
}

// ---------------------------------------------------------------- the folder browser from the keyboard

class BrowserKeys : public DesktopInput {
protected:
    // Selects the browser's item for a path and gives the browser the focus.
    void Select(const std::string& path)
    {
        TDirectoryListBox* browser = Form1->DirectoryListBox1;
        int index = -1;
        for (int i = 0; i < browser->Count() && index < 0; ++i)
            if (browser->GetItemPath(i) == path)
                index = i;
        ASSERT_GE(index, 0) << path << " is not in the folder browser";
        browser->SetItemIndex(index);
        browser->SetFocus();
    }
};

// Insert adds the selected folder by the rules of a drop: appended, Save
// enabled, a duplicate or the drive's root refused without a word, a name
// that cannot be stored refused with the drop's message. The browser stays
// where it is.
TEST_F(BrowserKeys, InsertAddsTheSelectedFolderAsADropDoes)
{
    Open("/elsewhere;");
    Select(Path("beta"));
    QTest::keyClick(Window(), Qt::Key_Insert);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/elsewhere", Path("beta")}));
    EXPECT_TRUE(Form1->Button1->Enabled());
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), home_.Path());

    ClickCentre(Form1->Button1);
    ASSERT_FALSE(Form1->Button1->Enabled());
    QTest::keyClick(Window(), Qt::Key_Insert);
    Form1->DirectoryListBox1->SetItemIndex(0);
    QTest::keyClick(Window(), Qt::Key_Insert);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/elsewhere", Path("beta")}));
    EXPECT_FALSE(Form1->Button1->Enabled());

    Select(Path("semi;colon"));
    SeenBox box;
    AnswerNextBox(box);
    QTest::keyClick(Window(), Qt::Key_Insert);
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/elsewhere", Path("beta")}));

    // With a modifier, Insert is not this key.
    Select(Path("alpha"));
    QTest::keyClick(Window(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Entries().size(), 2u);
}

// Ctrl+C copies the folder's whole path, as a file manager does (a URI list
// and the path as text), not the bare name the list shows; paste takes it.
TEST_F(BrowserKeys, CtrlCCopiesTheFullPathThatPasteTakes)
{
    Open();
    QClipboard* clipboard = QApplication::clipboard();
    Select(Path("alpha"));
    QTest::keyClick(Window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text().toStdString(), Path("alpha"));
    const QByteArray uris = clipboard->mimeData()->data("text/uri-list");
    EXPECT_EQ(LocalPathsOfUriList(std::string_view(uris.constData(), static_cast<size_t>(uris.size()))),
              std::vector<std::string>{Path("alpha")});

    // A name that is not UTF-8 keeps its bytes through the URI list.
    const std::string odd = Path("caf\xe9-\xff");
    Select(odd);
    QTest::keyClick(Window(), Qt::Key_C, Qt::ControlModifier);
    PressOnList(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Entries(), std::vector<std::string>{odd});
}

} // namespace
