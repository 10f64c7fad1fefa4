// A list box far longer than its window: where its rows are once scrolled,
// which row a point or a key reaches, that a change or a repaint touches only
// the rows in sight, and that the scroll bar, repainted in part, shows what a
// whole drawing of it shows.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QScreen>
#include <QScrollBar>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "GuiTest.h"
#include "StdCtrls.h"

using namespace guitest;

namespace {

// Fills a list box with 100 rows of 13 pixels, scrolls it through the Qt view under it, and checks
// what the box reports against plain row arithmetic. The fixture hands over a window already
// shown, exposed and checked for size, since row positions and repaints mean nothing before that.
// Scrolling goes in through the view's model index, while answers come back through the box's own
// row and point look-ups, so the two must agree. Where paints are counted or recorded, pending
// ones are let through first and the record is then cleared.
constexpr int kRows = 100;
constexpr int kRowHeight = 13;
// 15 * 13 = 195, so the viewport may be 195 to 207 pixels high before this count is wrong. SetUp
// checks it, because the expected tops and page steps below are worked out from it.
constexpr int kRowsInSight = 15; // whole rows in the main window's list, 206 pixels high

// Sees a widget's events before the widget does. Qt drops a filter by itself when the filter
// object is destroyed, so a counter local to a test may go before the widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        // False passes the event on; true would swallow it and the widget would never paint.
        return false;
    }
};

// Tuples compare edge by edge and gtest prints them, so a mismatch shows all four numbers.
auto Corners(const TRect& r) { return std::tuple(r.Left, r.Top, r.Right, r.Bottom); }

class LongList : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kRows; ++i)
            box_.Items()->Add("/entry/" + std::to_string(i));
        WidgetOf(&box_)->resize(249, 206);
        WidgetOf(&box_)->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(&box_)));
        // A fatal failure here keeps the test body from running on a window of another height.
        ASSERT_EQ(Viewport()->height() / kRowHeight, kRowsInSight);
    }

    QAbstractItemView* View() const { return box_.View(); }
    QWidget* Viewport() const { return MouseWidgetOf(&box_); }

    void ScrollTo(int row, QAbstractItemView::ScrollHint hint)
    {
        View()->scrollTo(View()->model()->index(row, 0), hint);
    }

    // Rows scrolled off the top have a negative Top. From top 0, row 14 ends at 195 and fits,
    // while row 15 ends at 208 and does not.
    bool WhollyInSight(int row) const
    {
        const TRect r = box_.ItemRect(row);
        return r.Top >= 0 && r.Bottom <= Viewport()->height();
    }

    TListBox box_{nullptr};
};

TEST_F(LongList, ScrollingPutsTheRowWhereAskedAndRowsFollowTheScrolling)
{
    using Hint = QAbstractItemView::ScrollHint;
    struct Case {
        int top;
        int row;
        Hint hint;
        int expectedTop;
    };
    // With 15 rows in sight, row 50 is last when the top is 50 - 14 = 36 and in the middle when it
    // is 50 - 7 = 43. The largest top is 100 - 15 = 85.
    const Case cases[] = {
        {0, 10, Hint::EnsureVisible, 0},   // already in sight
        {0, 50, Hint::EnsureVisible, 36},  // from below: the last whole row
        {60, 50, Hint::EnsureVisible, 50}, // from above: the first row
        {0, 50, Hint::PositionAtTop, 50},
        {0, 50, Hint::PositionAtCenter, 43},
        {0, 50, Hint::PositionAtBottom, 36},
        {0, 99, Hint::PositionAtTop, kRows - kRowsInSight}, // never past the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from top " << c.top << " to row " << c.row << " hint " << c.hint);
        // EnsureVisible moves no further than it must, so its result depends on the starting top,
        // which is set anew for each case.
        ScrollTo(c.top, Hint::PositionAtTop);
        ScrollTo(c.row, c.hint);
        EXPECT_EQ(box_.TopIndex(), c.expectedTop);
        const TRect r = box_.ItemRect(c.row);
        // Row 50 under top 36 gives (50 - 36) * 13 = 182 to 195.
        EXPECT_EQ(Corners(r), std::tuple(0, (c.row - c.expectedTop) * kRowHeight, Viewport()->width(),
                                         (c.row - c.expectedTop + 1) * kRowHeight));
        // The first and last pixel lines of the row. Bottom is exclusive, hence the - 1 below:
        // Bottom itself belongs to the next row.
        EXPECT_EQ(box_.ItemAtPos({r.Left + 5, r.Top}, true), c.row);
        EXPECT_EQ(box_.ItemAtPos({r.Left + 5, r.Bottom - 1}, true), c.row);
    }
}

TEST_F(LongList, APressSelectsTheRowUnderItInAScrolledListBeforeOnMouseDownRuns)
{
    ScrollTo(40, QAbstractItemView::PositionAtTop);
    // Neither a row nor -1, so a failure tells a handler that never ran from one that saw no
    // selection.
    int selectedOnMouseDown = -2;
    box_.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { selectedOnMouseDown = box_.ItemIndex(); };
    // y is 2 * 13 + 5 = 31, inside the third row in sight: 40 + 2 = 42. The right button has to
    // select as well.
    Click(Viewport(), QPoint(60, 2 * kRowHeight + 5), Qt::RightButton);
    EXPECT_EQ(box_.ItemIndex(), 42);
    EXPECT_EQ(selectedOnMouseDown, 42);
    EXPECT_EQ(box_.ItemAtPos({Viewport()->width(), 5}, true), -1) << "right of the rows";
}

TEST_F(LongList, KeysMoveTheSelectionByRowsAndPagesAndKeepItInSight)
{
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // A page is 14 rows, one less than fit, so one row stays as a landmark: 0 to 14, 20 to 6.
    // Steps past an end stop there: 3 - 14 gives 0 and 95 + 14 gives 99.
    const Case cases[] = {
        {0, Qt::Key_Down, 1},      {0, Qt::Key_Up, 0},      {5, Qt::Key_Up, 4},     {99, Qt::Key_Down, 99},
        {0, Qt::Key_PageDown, 14}, {20, Qt::Key_PageUp, 6}, {3, Qt::Key_PageUp, 0}, {95, Qt::Key_PageDown, 99},
        {50, Qt::Key_Home, 0},     {50, Qt::Key_End, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        box_.SetItemIndex(c.from);
        QTest::keyClick(View(), c.key);
        EXPECT_EQ(box_.ItemIndex(), c.to);
        EXPECT_TRUE(WhollyInSight(c.to));
    }
}

TEST_F(LongList, AChangeRepaintsTheRowsOnlyWhenItMovesRowsInSight)
{
    PaintCounter rows(Viewport());
    PaintCounter scrollBar(View()->verticalScrollBar());
    struct Step {
        const char* what;
        std::function<void()> before;
        std::function<void()> change;
        bool rowsRepainted;
    };
    const auto nothing = [] {};
    // The steps share one list and depend on their order. The first makes 101 rows, the second
    // deletes index 100, the row just added, and the third leaves 99. In the last, the top is 84
    // and the new row 99 starts at y 195, in the strip below the 15 whole rows.
    const Step steps[] = {
        {"add below the rows in sight", nothing, [&] { box_.Items()->Add("/new"); }, false},
        {"delete below the rows in sight", nothing, [&] { box_.Items()->Delete(kRows); }, false},
        {"delete a row in sight", nothing, [&] { box_.Items()->Delete(3); }, true},
        {"add with the end in sight", [&] { ScrollTo(kRows - 2, QAbstractItemView::PositionAtBottom); },
         [&] { box_.Items()->Add("/new"); }, true},
    };
    // Waited for, not only processed: a repaint the view puts off to a timer counts too.
    const auto settle = [] { QTest::qWait(20); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        settle();
        // Cleared after the preparation has settled, so that its scrolling is not counted as the
        // change's work.
        rows.paints = scrollBar.paints = 0;
        step.change();
        settle();
        // Only whether rows were painted is compared, as Qt may merge several updates into one
        // paint.
        EXPECT_EQ(rows.paints > 0, step.rowsRepainted);
        EXPECT_GT(scrollBar.paints, 0) << "the scroll bar shows the new length";
    }
}

TEST_F(LongList, TheScrollBarOnScreenIsAsAWholeDrawingOfItAfterEachChange)
{
    QScrollBar* bar = View()->verticalScrollBar();
    // What the window's backing store holds: what the repaints left there.
    const auto onScreen = [bar] {
        QWidget* window = bar->window();
        // grabWindow takes its offset in the window's coordinates, not the bar's.
        const QPoint at = bar->mapTo(window, QPoint(0, 0));
        return window->screen()->grabWindow(window->winId(), at.x(), at.y(), bar->width(), bar->height()).toImage();
    };
    // grab() has the whole bar paint itself anew, so stale pixels left by a partial repaint show
    // up as a difference.
    const auto drawnWhole = [bar] { return bar->grab().toImage(); };
    TStrings* items = box_.Items();
    // Each change starts from the state the one before left: 100 rows become 101, 161, 131 and
    // finally 111. The row counts are read when a change runs, not when the table is built.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"one row added", [&] { items->Add("/one"); }},
        {"many rows added",
         [&] {
             for (int i = 0; i < 60; ++i)
                 items->Add("/many");
         }},
        {"scrolled", [&] { ScrollTo(90, QAbstractItemView::PositionAtTop); }},
        {"rows removed",
         [&] {
             for (int i = 0; i < 30; ++i)
                 items->Delete(0);
         }},
        {"scrolled to the end", [&] { ScrollTo(items->Count() - 1, QAbstractItemView::PositionAtBottom); }},
        {"rows removed at the end",
         [&] {
             for (int i = 0; i < 20; ++i)
                 items->Delete(items->Count() - 1);
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        QTest::qWait(20);
        // Images of different formats compare unequal even with the same colours, so both are
        // converted first.
        EXPECT_EQ(onScreen().convertToFormat(QImage::Format_RGB32), drawnWhole().convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(LongList, APaintDrawsEachRowInSightInItsPlaceAndNothingBelowTheLast)
{
    std::vector<std::pair<int, TRect>> drawn;
    box_.SetStyle(lbOwnerDrawFixed);
    box_.OnDrawItem = [&](TWinControl*, int index, TRect rect, TOwnerDrawState) { drawn.emplace_back(index, rect); };
    // The viewport shows 15 whole rows and the top of a 16th; at the end the
    // 16th place is empty.
    for (const auto& [top, last] : {std::pair{50, 65}, std::pair{kRows - kRowsInSight, kRows - 1}}) {
        SCOPED_TRACE(top);
        ScrollTo(top, QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        // The scrolling's own paint was let through above; what is recorded from here on comes
        // from the repaint below, which paints before it returns.
        drawn.clear();
        Viewport()->repaint();
        // 65 - 50 + 1 = 16 calls with a row cut off at the bottom, and 99 - 85 + 1 = 15 at the end
        // of the list.
        ASSERT_EQ(drawn.size(), static_cast<size_t>(last - top + 1));
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].first, top + static_cast<int>(i));
            EXPECT_EQ(Corners(drawn[i].second), Corners(box_.ItemRect(drawn[i].first)));
        }
    }
}

} // namespace
