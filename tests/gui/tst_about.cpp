// The About window: built from its own form description, shown modally by
// the About button, closed by its button or its title bar, shown again.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitAbout.h"
#include "UnitMain.h"

using namespace guitest;

namespace {

class About : public ::testing::Test {
protected:
    void SetUp() override { window_.Open(MainWindowFixture::WithAbout); }

    // Clicks About (or runs open()); while the About window is up, runs
    // during() and then closes it with close().
    void WhileShown(
        std::function<void()> during, std::function<void()> close,
        std::function<void()> open = [] { ClickCentre(Form1->Button3); })
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == WidgetOf(Form3), 5000);
            ran = true;
            during();
            close();
        });
        open();
        EXPECT_TRUE(ran) << "the About window was not shown modally";
        EXPECT_FALSE(WidgetOf(Form3)->isVisible());
    }

    void ClickOk() { ClickCentre(Form3->Button1); }
    static void Press(TForm* form, Qt::Key key) { QTest::keyClick(WidgetOf(form)->windowHandle(), key); }

    MainWindowFixture window_;
};

TEST_F(About, IsBuiltFromItsFormDescriptionAndStaysHiddenUntilAsked)
{
    QWidget* w = WidgetOf(Form3);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("关于软件"));
    EXPECT_EQ(w->size(), QSize(330, 143));
    EXPECT_EQ(w->pos(), QPoint(453, 258));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w->windowIcon().isNull());

    EXPECT_EQ(Form3->Image1->BoundsRect().Left, 10);
    EXPECT_EQ(WidgetOf(Form3->Image1)->size(), QSize(32, 32));
    EXPECT_EQ(Form3->Label1->Caption(), "墨桐星舍文件夹保护器");
    EXPECT_TRUE(WidgetOf(Form3->Label1)->font().bold());
    EXPECT_EQ(WidgetOf(Form3->Label1)->font().pixelSize(), 12);
    EXPECT_EQ(Form3->Button1->Caption(), "确 定");
    EXPECT_EQ(WidgetOf(Form3->Button1)->geometry(), QRect(124, 113, 74, 25));
    EXPECT_EQ(Form3->Panel1->BevelInner(), bvLowered);
    EXPECT_EQ(Form3->Panel1->BevelOuter(), bvLowered);
    EXPECT_TRUE(Form3->Panel1->Font().Style & fsUnderline) << "the panel takes the window's underlined font";
    // The button lies over the panel.
    EXPECT_GT(w->children().indexOf(WidgetOf(Form3->Button1)), w->children().indexOf(WidgetOf(Form3->Panel1)));
}

TEST_F(About, IsModalAndItsButtonClosesIt)
{
    Form1->N1->Click(); // Delete with nothing selected: Save is enabled
    WhileShown(
        [&] {
            // The main window takes no input meanwhile: Save does nothing.
            ClickCentre(Form1->Button1);
            EXPECT_TRUE(Form1->Button1->Enabled());
            EXPECT_NE(access(window_.SettingsFile().c_str(), F_OK), 0);
        },
        [&] { ClickOk(); });
    EXPECT_TRUE(WidgetOf(Form1)->isVisible());
}

// Without a mouse: F1 on the main window opens it, Escape closes it as its
// title bar's close does, Return presses its button.
TEST_F(About, OpensWithF1AndClosesWithEscapeOrReturn)
{
    int clicks = 0;
    Form3->Button1->OnClick = [&](TObject* sender) {
        ++clicks;
        Form3->Button1Click(sender);
    };
    // The offscreen platform has no window manager to activate the windows.
    const auto activate = [](TForm* form) {
        QApplication::setActiveWindow(WidgetOf(form));
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
    };
    const auto pressF1 = [&] {
        activate(Form1);
        Form1->DirectoryListBox1->SetFocus();
        Press(Form1, Qt::Key_F1);
    };
    const auto whileUp = [&] { activate(Form3); };
    WhileShown(
        whileUp, [] { Press(Form3, Qt::Key_Escape); }, pressF1);
    WhileShown(
        whileUp, [] { Press(Form3, Qt::Key_Return); }, pressF1);
    EXPECT_EQ(clicks, 2) << "Escape and Return each press the button that closes the box";

    // Neither key does anything on the main window, which has no such button.
    activate(Form1);
    Form1->DirectoryListBox1->SetFocus();
    const std::string folder = Form1->DirectoryListBox1->Directory();
    Press(Form1, Qt::Key_Escape);
    EXPECT_TRUE(WidgetOf(Form1)->isVisible());
    EXPECT_FALSE(WidgetOf(Form3)->isVisible());
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), folder);
}

TEST_F(About, ShowsTheSameWindowAgainAfterATitleBarClose)
{
    TForm3* first = Form3;
    WhileShown([] {}, [&] { WidgetOf(Form3)->close(); });
    WhileShown([&] { EXPECT_EQ(Form3, first); }, [&] { ClickOk(); });
    EXPECT_EQ(Form3->Label1->Caption(), "墨桐星舍文件夹保护器");
}

// ---------------------------------------------------------------- website

class Website : public About {
protected:
    void SetUp() override
    {
        About::SetUp();
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", bin_.Path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    testsupport::TempFolder bin_;
    std::string oldPath_;
};

TEST_F(Website, TheButtonHasTheDesktopOpenTheMakersAddress)
{
    const std::string args = bin_ / "args";
    WriteFile(bin_ / "xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".tmp'\n/bin/mv '" + args + ".tmp' '" + args + "'\n");
    ASSERT_EQ(chmod((bin_ / "xdg-open").c_str(), 0755), 0);
    ClickCentre(Form1->Button4);
    QTRY_VERIFY_WITH_TIMEOUT(access(args.c_str(), F_OK) == 0, 5000);
    EXPECT_EQ(ReadFile(args), std::string(DUDEZADEZ_WEBSITE) + "\n");
}

TEST_F(Website, WithoutAnOpenerAMessageSaysWhatIsMissingAndTheProgramGoesOn)
{
    SeenBox box;
    AnswerNextBox(box);
    ClickCentre(Form1->Button4);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text.toStdString(), std::string("无法打开网站 ") + DUDEZADEZ_WEBSITE
                                          + "：没有找到 xdg-open，请安装 Debian 软件包 xdg-utils.");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(WidgetOf(Form1)->isVisible());
    ClickCentre(Form1->Button1);
    EXPECT_FALSE(Form1->Button1->Enabled()) << "the window still takes input";
}

} // namespace
