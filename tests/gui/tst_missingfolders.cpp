// Entries whose folder is not there: drawn faded with their own picture,
// told in the tooltip, found out in the background without holding the
// window up. And rows whose text is never cut.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "FolderPresence.h"
#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitMain.h"

using namespace guitest;

namespace {

class MissingFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(Path("here").c_str(), 0700), 0);
        WriteFile(Path("a-file"), "not a folder\n");
    }

    void Open(const std::vector<std::string>& entries)
    {
        std::string value;
        for (const auto& e : entries)
            value += e + ";";
        window_.WriteSettings("[Dudezadez]\nfolderList=" + value + "\n");
        window_.Open(MainWindowFixture::Activated);
        // No focus rectangle over the rows looked at.
        Form1->DirectoryListBox1->SetFocus();
    }

    std::string Path(const std::string& name) const { return home_ / name; }
    QImage Shot() const
    {
        return MouseWidgetOf(Form1->ListBox1)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Whether the row shows the picture's opaque pixels at its left (inside
    // where a focus rectangle would go).
    static bool ShowsPicture(const QImage& shot, int top, const char* resource)
    {
        const QImage picture = QImage(resource).convertToFormat(QImage::Format_ARGB32);
        for (int y = 1; y < 12; ++y)
            for (int x = 1; x < 16; ++x)
                if (qAlpha(picture.pixel(x, y)) == 255 && shot.pixel(x, top + y) != (picture.pixel(x, y) | 0xFF000000u))
                    return false;
        return true;
    }

    static int PixelsOf(const QImage& shot, int top, QColor colour)
    {
        int n = 0;
        for (int y = top; y < top + 13; ++y)
            for (int x = 20; x < shot.width() - 4; ++x)
                n += QColor(shot.pixel(x, y)) == colour;
        return n;
    }

    QString TooltipAt(int row)
    {
        QWidget* viewport = MouseWidgetOf(Form1->ListBox1);
        const TRect r = Form1->ListBox1->ItemRect(row);
        const QPoint at(r.Left + 60, r.Top + 6);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    testsupport::TempFolder home_;
    MainWindowFixture window_;
};

TEST_F(MissingFolders, AMissingEntryIsDrawnGreyWithItsOwnPictureAndAPresentOneAsBefore)
{
    Open({Path("gone"), Path("here"), Path("a-file")});
    const QPalette palette = QApplication::palette();
    const QColor text = palette.color(QPalette::Text);
    const QColor grey(0x50, 0x50, 0x50);
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = Shot();
        return ShowsPicture(shot, 26, ":/pictures/folder-missing.png");
    })) << "the file's entry never showed as missing";
    EXPECT_TRUE(ShowsPicture(shot, 0, ":/pictures/folder-missing.png"));
    EXPECT_TRUE(ShowsPicture(shot, 13, ":/pictures/folder.png"));
    EXPECT_FALSE(ShowsPicture(shot, 13, ":/pictures/folder-missing.png"));
    EXPECT_EQ(PixelsOf(shot, 0, text), 0) << "a missing entry's text is in its own grey";
    EXPECT_GT(PixelsOf(shot, 13, text), 0);
    EXPECT_EQ(PixelsOf(shot, 13, grey), 0);

    // Selected, a missing entry keeps its picture on the highlight.
    Form1->ListBox1->SetItemIndex(0);
    shot = Shot();
    EXPECT_TRUE(ShowsPicture(shot, 0, ":/pictures/folder-missing.png"));
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 4, 6)), palette.color(QPalette::Highlight));
}

// WCAG 2's measure: relative luminance, and the contrast of two colours.
double Luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text of a missing entry, measured as drawn: its strongest pixel
// against the row's background reaches 4.5:1, and stays below a present
// entry's, which keeps the two apart.
TEST_F(MissingFolders, AMissingEntrysTextIsReadableOnTheListsGreen)
{
    Open({Path("gone"), Path("here")});
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = Shot();
        return ShowsPicture(shot, 0, ":/pictures/folder-missing.png");
    })) << "the entry never showed as missing";
    const auto strongest = [&](int top) {
        const QColor background(shot.pixel(shot.width() - 4, top + 6));
        double best = 1;
        for (int y = top; y < top + 13; ++y)
            for (int x = 20; x < shot.width() - 4; ++x)
                best = std::max(best, Contrast(QColor(shot.pixel(x, y)), background));
        return best;
    };
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 4, 6)), QColor(0xC0, 0xDC, 0xC0)) << "the list's own green";
    const double missing = strongest(0);
    EXPECT_GE(missing, 4.5);
    EXPECT_LT(missing, strongest(13)) << "still set apart from a present entry";
}

TEST_F(MissingFolders, TheTooltipSaysTheFolderDoesNotExist)
{
    Open({Path("gone"), Path("here")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPicture(Shot(), 0, ":/pictures/folder-missing.png"); }));
    const QString missing = TooltipAt(0);
    EXPECT_TRUE(missing.contains(QString::fromUtf8("文件夹不存在"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(QString::fromStdString(Path("gone")))) << missing.toStdString();
    const QString present = TooltipAt(1);
    EXPECT_EQ(present, QString::fromStdString(Path("here")));
}

TEST_F(MissingFolders, TheStateIsCheckedAgainWhenTheWindowIsActivatedAgain)
{
    Open({Path("later"), Path("here")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPicture(Shot(), 0, ":/pictures/folder-missing.png"); }));
    ASSERT_EQ(mkdir(Path("later").c_str(), 0700), 0);
    ASSERT_EQ(rmdir(Path("here").c_str()), 0);
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(WidgetOf(Form1));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QImage shot = Shot();
        return ShowsPicture(shot, 0, ":/pictures/folder.png")
               && ShowsPicture(shot, 13, ":/pictures/folder-missing.png");
    }));
}

TEST_F(MissingFolders, AFolderAddedByADropIsCheckedToo)
{
    Open({Path("here")});
    Form1->ListBox1->Items()->Add(Path("gone"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsPicture(Shot(), 13, ":/pictures/folder-missing.png"); }));
}

// A folder whose look-up never answers (a hung network mount) holds up
// neither the window nor the folders on other mounts; the rest of its own
// mount waits until it answers.
TEST(FolderPresence, AHungFolderTimesOutAndItsMountIsSkippedUntilItAnswers)
{
    std::mutex m;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> hungProbes{0};
    auto probe = [&](const std::string& path) {
        if (path.starts_with("/hung/")) {
            ++hungProbes;
            std::unique_lock lock(m);
            released.wait(lock, [&] { return release; });
            return TFolderPresence::TState::Missing;
        }
        return path.ends_with("-gone") ? TFolderPresence::TState::Missing : TFolderPresence::TState::Present;
    };
    auto volumeOf = [](const std::string& path) { return path.substr(0, path.find('/', 1)); };
    auto presence = std::make_unique<TFolderPresence>(std::chrono::milliseconds(50), probe, volumeOf);
    int changes = 0;
    presence->OnChange = [&](TObject*) { ++changes; };

    TStringList list;
    for (const char* p : {"/hung/a", "/hung/b-gone", "/ok/x-gone", "/hung/c", "/ok/y"})
        list.Add(p);
    presence->CheckAll(list);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence->IsMissing("/ok/x-gone"); }, 5000));
    // On a busy machine the first look-up may start only after its time is
    // up; either way it is the only one on that mount.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hungProbes.load() > 0; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(hungProbes.load(), 1) << "the other folders of the hung mount were not skipped";
    EXPECT_FALSE(presence->IsMissing("/hung/a")) << "a folder that did not answer is not known missing";
    EXPECT_GT(changes, 0);

    {
        std::lock_guard lock(m);
        release = true;
    }
    released.notify_all();
    // Checked again now and then, as the window does when it is activated,
    // until the mount has answered and its other folders are looked at.
    bool seen = false;
    for (int i = 0; i < 20 && !seen; ++i) {
        presence->CheckAll(list);
        seen = QTest::qWaitFor([&] { return presence->IsMissing("/hung/b-gone"); }, 500);
    }
    EXPECT_TRUE(seen);
}

TEST(FolderPresence, AHundredThousandEntriesAreAllChecked)
{
    TFolderPresence presence;
    TStringList list;
    for (int i = 0; i < 100000; ++i)
        list.Add("/nonexistent-dudezadez/" + std::to_string(i));
    presence.CheckAll(list);
    presence.CheckFirst("/nonexistent-dudezadez/last-asked");
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence.IsMissing("/nonexistent-dudezadez/last-asked"); }, 5000));
    EXPECT_FALSE(presence.IsMissing("/nonexistent-dudezadez/99999")) << "asked first, checked before the pass";
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence.IsMissing("/nonexistent-dudezadez/99999"); }, 60000));
}

// ---------------------------------------------------------------- look

// Rows of 13 pixels: a row's text stays inside it, Chinese and Latin,
// descenders too (marks above capitals may rise above a font's ascent).
TEST_F(MissingFolders, TextInARowIsNeverCut)
{
    Open({});
    Form1->ListBox1->Items()->Add("");
    Form1->ListBox1->Items()->Add("gjpqy 甲骨 Jgy_|");
    QWidget* viewport = MouseWidgetOf(Form1->ListBox1);
    const QColor background(0xC0, 0xDC, 0xC0);
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QPixmap pixmap(viewport->size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        viewport->render(&pixmap);
        const QImage shot = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        int inkTop = shot.height(), inkBottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = static_cast<int>(20 * ratio); x < shot.width() - 4; ++x)
                if (QColor(shot.pixel(x, y)) != background) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
        ASSERT_GE(inkBottom, 0) << "no text drawn";
        EXPECT_GE(inkTop, static_cast<int>(13 * ratio)) << "the text reaches into the row above";
        EXPECT_LT(inkBottom, static_cast<int>(26 * ratio)) << "the text reaches into the row below";
    }
}

// The caption sits on the frame's top line, which is broken behind it.
TEST_F(MissingFolders, GroupBoxCaptionsSitOnTheFrameLine)
{
    Open({});
    for (TGroupBox* box : {Form1->GroupBox1, Form1->GroupBox2}) {
        SCOPED_TRACE(box->Name());
        const QImage shot = WidgetOf(box)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor face = QColor(shot.pixel(8, shot.height() / 2));
        // The frame's top line: the first row with a line at the left edge.
        int line = -1;
        for (int y = 0; y < shot.height() && line < 0; ++y)
            if (QColor(shot.pixel(3, y)) != face)
                line = y;
        ASSERT_GT(line, 0) << "the line is below the caption's top, not above it";
        // Caption ink above and below the line, and the line broken there.
        int above = 0, below = 0, lineThroughCaption = 0;
        for (int x = 12; x < 60; ++x) {
            for (int y = 0; y < line; ++y)
                above += QColor(shot.pixel(x, y)) != face;
            for (int y = line + 2; y < line * 2 + 2; ++y)
                below += QColor(shot.pixel(x, y)) != face;
            lineThroughCaption += QColor(shot.pixel(x, line)) == QColor(shot.pixel(3, line));
        }
        EXPECT_GT(above, 0);
        EXPECT_GT(below, 0);
        EXPECT_LT(lineThroughCaption, 48 / 2) << "the line runs on behind the caption";
        // Right of the caption the line goes on to the far edge.
        EXPECT_EQ(QColor(shot.pixel(shot.width() - 10, line)), QColor(shot.pixel(3, line)));
    }
}

} // namespace
