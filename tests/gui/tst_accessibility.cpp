// Using the windows without a mouse or without sight: every control names
// itself and tells its keys, the lists report their entries and their
// selection, the pop-up menu opens from the keyboard.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMenu>

#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitAbout.h"
#include "UnitMain.h"

using namespace guitest;

namespace {

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.WriteSettings("[Dudezadez]\nfolderList=/srv/甲;/srv/b;\n");
        window_.Open(MainWindowFixture::WithAbout | MainWindowFixture::Activated);
    }

    MainWindowFixture window_;
};

// Every control names itself; a description says what the role does not
// (the hint, the keys), and is left empty rather than repeat the role.
TEST_F(Accessibility, EveryControlOfBothWindowsHasANameAndNoDescriptionRepeatsItsRole)
{
    const QStringList roleWords
        = {"控件", "按钮", "分组框", "标签", "列表框", "驱动器选择框", "文件夹列表框", "图片", "面板", "窗口"};
    for (TForm* form : std::initializer_list<TForm*>{Form1, Form3}) {
        EXPECT_FALSE(roleWords.contains(WidgetOf(form)->accessibleDescription()));
        for (int i = 0; i < form->ComponentCount(); ++i) {
            auto* control = dynamic_cast<TControl*>(form->Components(i));
            if (!control || control == Form3->Panel1)
                continue;
            SCOPED_TRACE(control->Name());
            EXPECT_FALSE(WidgetOf(control)->accessibleName().isEmpty());
            EXPECT_FALSE(roleWords.contains(WidgetOf(control)->accessibleDescription()))
                << WidgetOf(control)->accessibleDescription().toStdString();
        }
    }
    const std::pair<TControl*, const char*> names[] = {
        {Form1->ListBox1, "受保护的文件夹"},
        {Form1->DirectoryListBox1, "文件夹列表"},
        {Form1->DriveComboBox1, "驱动器"},
        {Form1->Button1, "保存设置"},
        {Form1->Button2, "退 出"},
        {Form1->Button4, "墨桐星舍网站"},
        {Form3->Button1, "确 定"},
        {Form3->Label1, "墨桐星舍文件夹保护器"},
        // The picture is named for what it shows, not after its window.
        {Form3->Image1, "墨桐星舍文件夹保护器图标"},
    };
    for (const auto& [control, name] : names)
        EXPECT_EQ(WidgetOf(control)->accessibleName(), QString::fromUtf8(name)) << control->Name();
    // The hint, then the keys the list answers to.
    const QString description = WidgetOf(Form1->ListBox1)->accessibleDescription();
    EXPECT_TRUE(description.startsWith(QString::fromUtf8("拖动你想保护的文件夹到此！"))) << description.toStdString();
    for (const char* key : {"Delete", "Ctrl+V", "Ctrl+S"})
        EXPECT_TRUE(description.contains(key)) << description.toStdString();
    const QString browser = WidgetOf(Form1->DirectoryListBox1)->accessibleDescription();
    for (const char* key : {"Insert", "Ctrl+C", "Enter"})
        EXPECT_TRUE(browser.contains(key)) << browser.toStdString();
    EXPECT_EQ(WidgetOf(Form1->DirectoryListBox1)->toolTip(), browser);
}

// A control named by its caption is heard by what it shows now: the status
// line, whose text is set after the form is loaded and changes with the
// guard's state, is not named after the window it sits in.
TEST_F(Accessibility, ANameTakenFromTheCaptionFollowsIt)
{
    TLabel* line = Form1->ProtectionStatus;
    const auto heard
        = [&] { return QAccessible::queryAccessibleInterface(WidgetOf(line))->text(QAccessible::Name).toStdString(); };
    EXPECT_EQ(heard(), line->Caption());
    EXPECT_NE(heard(), Form1->Caption());
    line->SetCaption("守护程序 dudezadezd 没有运行");
    EXPECT_EQ(heard(), "守护程序 dudezadezd 没有运行");
}

// The flat buttons take no focus: their keys are in their tooltips and
// told to assistive technology.
TEST_F(Accessibility, TheSpeedButtonsTellTheirKeys)
{
    const std::pair<TControl*, const char*> keys[]
        = {{Form1->Button1, "Ctrl+S"}, {Form1->Button3, "F1"}, {Form1->Button2, "Ctrl+Q"}};
    for (const auto& [button, key] : keys) {
        EXPECT_EQ(WidgetOf(button)->accessibleDescription(), key) << button->Name();
        EXPECT_EQ(WidgetOf(button)->toolTip(), key) << button->Name();
    }
}

// The panel under the About box's button is only a frame: a filler without
// the leftover caption.
TEST_F(Accessibility, TheAboutBoxsPanelIsAFillerWithoutItsCaption)
{
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(WidgetOf(Form3->Panel1));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->role(), QAccessible::Whitespace);
    EXPECT_TRUE(panel->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(panel->text(QAccessible::Description).isEmpty());
}

// Both lists offer their selection as Qt's own lists do, as a table of one
// column: which row is selected, and choosing one, follow the list.
TEST_F(Accessibility, BothListsOfferTheirSelection)
{
    for (TCustomListBox* list : std::initializer_list<TCustomListBox*>{Form1->ListBox1, Form1->DirectoryListBox1}) {
        SCOPED_TRACE(list->Name());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(WidgetOf(list));
        ASSERT_NE(accessible, nullptr);
        QAccessibleTableInterface* table = accessible->tableInterface();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rowCount(), accessible->childCount());
        EXPECT_EQ(table->columnCount(), 1);

        list->SetItemIndex(1);
        EXPECT_EQ(table->selectedRows(), QList<int>{1});
        EXPECT_TRUE(table->isRowSelected(1));
        EXPECT_FALSE(table->isRowSelected(0));
        ASSERT_EQ(table->selectedCells().size(), 1);
        EXPECT_EQ(table->selectedCells().first(), accessible->child(1));
        EXPECT_EQ(table->selectedCells().first()->tableCellInterface()->rowIndex(), 1);

        EXPECT_TRUE(table->selectRow(0));
        EXPECT_EQ(list->ItemIndex(), 0);
        EXPECT_FALSE(table->selectRow(accessible->childCount()));
        EXPECT_EQ(list->ItemIndex(), 0);
        EXPECT_FALSE(table->unselectRow(1));
        EXPECT_TRUE(table->unselectRow(0));
        EXPECT_EQ(list->ItemIndex(), -1);
        EXPECT_EQ(table->selectedRowCount(), 0);
    }
}

TEST_F(Accessibility, TheProtectedListReportsItsEntriesAsItemsAndFollowsTheirChanges)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(WidgetOf(Form1->ListBox1));
    ASSERT_NE(list, nullptr);
    const auto items = [list] {
        QStringList texts;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            if (child && (child->role() == QAccessible::ListItem || child->role() == QAccessible::Cell))
                texts << child->text(QAccessible::Name);
        }
        return texts;
    };
    EXPECT_EQ(items(), (QStringList{QString::fromUtf8("/srv/甲"), "/srv/b"}));

    // Asked again after entries came and went, every item tells its entry.
    TStrings* entries = Form1->ListBox1->Items();
    entries->Delete(0);
    EXPECT_EQ(items(), QStringList{"/srv/b"});
    entries->Insert(0, "/srv/c");
    entries->Add("/srv/d");
    EXPECT_EQ(items(), (QStringList{"/srv/c", "/srv/b", "/srv/d"}));
    QAccessibleInterface* second = list->child(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list->indexOfChild(second), 1);
    EXPECT_EQ(second->parent(), list);
}

TEST_F(Accessibility, ThePopUpMenuOpensFromTheKeyboard)
{
    QMenu* menu = QtMenu(Form1->PopupMenu1);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        Form1->ListBox1->SetFocus();
        Form1->ListBox1->SetItemIndex(1);
        QTest::keyClick(WidgetOf(Form1)->windowHandle(), key, modifiers);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu)) << "key " << key;
        // Chosen with the keyboard too: Delete removes the selected entry.
        QTest::keyClick(menu->windowHandle(), Qt::Key_Down);
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
    }
    EXPECT_EQ(Form1->ListBox1->Items()->ToVector(), (std::vector<std::string>{"/srv/甲"}))
        << "the first Delete removed /srv/b; the second found no entry 1 to remove";
}

} // namespace
