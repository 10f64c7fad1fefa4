// On a screen twice as dense the windows are twice the size in device
// pixels and the pictures come from their dense drawings, not scaled up.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "GuiTest.h"
#include "MainWindowFixture.h"
#include "UnitMain.h"

namespace {

// Before the application object exists: Qt reads the factor at start-up.
const bool scaled = [] { return setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

class HiDpi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scaled);
        window_.WriteSettings("[Dudezadez]\nfolderList=/tmp;\n");
        window_.Open();
    }

    guitest::MainWindowFixture window_;
};

TEST_F(HiDpi, TheWindowIsTwiceTheSizeInDevicePixels)
{
    const QImage shot = WidgetOf(Form1)->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1030, 640));
    EXPECT_EQ(WidgetOf(Form1)->size(), QSize(515, 320)) << "the layout stays in 96-dpi pixels";
}

TEST_F(HiDpi, TheListsFolderImageIsTheDenseDrawing)
{
    Form1->DirectoryListBox1->SetFocus(); // no focus frame over the row
    const QImage shot = MouseWidgetOf(Form1->ListBox1)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage dense = QImage(":/pictures/folder@2x.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(dense.size(), QSize(32, 32));
    const TRect row = Form1->ListBox1->ItemRect(0);
    int compared = 0;
    // The row is 13 layout pixels (26 device pixels) high; the next row, if
    // any, would paint over the picture's bottom.
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(dense.pixel(x, y)) == 255) {
                ++compared;
                EXPECT_EQ(QColor(shot.pixel(row.Left * 2 + x, row.Top * 2 + y)), QColor(dense.pixel(x, y)))
                    << x << "," << y;
            }
    EXPECT_GT(compared, 100);
}

} // namespace
