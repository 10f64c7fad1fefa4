/*
 * A list view of one column whose rows all have the same height. The scroll bar's value is the top
 * row, and positions are worked out from it and rowHeight_ alone, with no stored layout.
 * Inserting, removing or resetting rows updates the bar's range first and then repaints what
 * moved. Painting hands each exposed row to the delegate, with hover_ as the row under the
 * pointer. A mouse press goes to Qt first and then to the owning control.
 */
#include "ControlListView.h"

#include <QAccessible>
#include <QCursor>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "DragManager.h"
#include "ListScrollBar.h"
#include "QtBridge.h"

ControlListView::ControlListView(TControl* owner) : owner_(owner)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Matches the bar's unit here, which is rows, not pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Must come before the verticalScrollBar() call below, which would otherwise return the old
    // bar. The view owns the new bar and deletes the one it replaces.
    setVerticalScrollBar(new ListScrollBar);
    // The base class listens to the scroll bar it made, not to a new one.
    QScrollBar* bar = verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, this, &ControlListView::verticalScrollbarValueChanged);
    QObject::connect(bar, &QScrollBar::actionTriggered, this, &ControlListView::verticalScrollbarAction);
    // A scroll area's scroll bars are marked see-through, for styles whose
    // scroll bars fade in over the content. The program's style paints every
    // pixel of them: saying so spares repainting the frames behind the
    // scroll bar each time a row added or removed moves it.
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
}

void ControlListView::SetRowHeight(int height)
{
    // Row numbers are found by dividing by this height, so it must not be 0.
    rowHeight_ = std::max(1, height);
    UpdateScrollBar();
    viewport()->update();
}

int ControlListView::SelectedRow() const
{
    // Reads the selection and not the current index: after clearSelection a row can still be
    // current without being selected.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ControlListView::SelectRow(int row)
{
    if (row < 0 || row >= RowCount()) {
        // The current index stays, so the arrow keys go on from the row that was current.
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(IndexOfRow(row), QItemSelectionModel::ClearAndSelect);
}

int ControlListView::RowAt(TPoint pos, bool existing) const
{
    // Tested first, so that a point outside the viewport gives -1 whatever existing says. With 3
    // rows of 13 pixels, unscrolled, y = 40 gives -1 or, with existing = false, 3.
    if (!viewport()->rect().contains(pos.X, pos.Y))
        return -1;
    const QModelIndex index = indexAt(QPoint(pos.X, pos.Y));
    if (index.isValid())
        return index.row();
    return existing ? -1 : RowCount();
}

// ---------------------------------------------------------------- geometry

int ControlListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int ControlListView::TopRow() const { return verticalScrollBar()->value(); }

// At least 1, so paging and the scroll range still work in a viewport lower than one row.
int ControlListView::FullyVisibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

// Needs a model; callers check RowCount first, which is 0 without one.
QModelIndex ControlListView::IndexOfRow(int row) const { return model()->index(row, 0, rootIndex()); }

int ControlListView::horizontalOffset() const { return 0; }

// The scroll bar counts rows.
int ControlListView::verticalOffset() const { return TopRow() * rowHeight_; }

bool ControlListView::isIndexHidden(const QModelIndex&) const { return false; }

QRect ControlListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    // Rows out of sight get a rectangle outside the viewport, not an empty one. With rows of 20
    // pixels and row 4 on top, row 6 lies at 120 - 80 = 40 and row 3 at -20.
    return QRect(0, index.row() * rowHeight_ - verticalOffset(), viewport()->width(), rowHeight_);
}

QModelIndex ControlListView::indexAt(const QPoint& point) const
{
    const int y = point.y() + verticalOffset();
    // A negative y must be turned away before the division, which rounds towards zero: -5 / 13
    // would give row 0.
    if (point.x() < 0 || point.x() >= viewport()->width() || y < 0)
        return {};
    const int row = y / rowHeight_;
    return row < RowCount() ? IndexOfRow(row) : QModelIndex();
}

void ControlListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Invalid means the index is not a row of this list; a row merely out of sight passes.
    if (!visualRect(index).isValid())
        return;
    const int row = index.row();
    const int top = TopRow();
    const int visible = FullyVisibleRows();
    int newTop = top;
    switch (hint) {
    // Scrolls as little as possible. With row 10 on top and 5 rows visible, rows 10 to 14 change
    // nothing, row 8 becomes the top, and row 17 makes 17 - 5 + 1 = 13 the top, which puts it on
    // the last full line.
    case EnsureVisible:
        if (row < top)
            newTop = row;
        else if (row >= top + visible)
            newTop = row - visible + 1;
        break;
    case PositionAtTop: newTop = row; break;
    case PositionAtBottom: newTop = row - visible + 1; break;
    case PositionAtCenter: newTop = row - visible / 2; break;
    }
    // The scroll bar limits the value to its range, so a negative newTop ends at 0.
    verticalScrollBar()->setValue(newTop);
}

// Works out where a key leads and leaves moving there to the base class. With nothing current, any
// action leads to the first row.
QModelIndex ControlListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = RowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return IndexOfRow(0);
    // A page keeps one row of the previous page in sight.
    const int page = std::max(1, FullyVisibleRows() - 1);
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious: --row; break;
    case MoveDown:
    case MoveNext: ++row; break;
    case MovePageUp: row -= page; break;
    case MovePageDown: row += page; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = rows - 1; break;
    case MoveLeft:
    case MoveRight: break;
    }
    // Steps past an end stop at it: a page of 4 up from row 2 gives -2 and so row 0.
    return IndexOfRow(std::clamp(row, 0, rows - 1));
}

void ControlListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    // The rectangle comes relative to the viewport; adding the offset makes it relative to the
    // first row of the list.
    const QRect area = rect.normalized().translated(horizontalOffset(), verticalOffset());
    const int first = std::max(0, area.top() / rowHeight_);
    const int last = std::min(RowCount() - 1, area.bottom() / rowHeight_);
    QItemSelection selection;
    // The test of area.bottom() is needed because a small negative value divided by the height
    // gives row 0, which would select a row the rectangle does not touch.
    if (area.bottom() >= 0 && first <= last && area.right() >= 0 && area.left() < viewport()->width())
        selection.select(IndexOfRow(first), IndexOfRow(last));
    // Runs for an empty selection too, so a command that clears still clears when the rectangle
    // meets no row.
    selectionModel()->select(selection, command);
}

QRegion ControlListView::visualRegionForSelection(const QItemSelection& selection) const
{
    const int top = TopRow();
    const int bottom = top + viewport()->height() / rowHeight_; // the last row with any part in sight
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        // Skips ranges that do not include column 0, the only one shown.
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > 0)
            continue;
        // Ranges are cut to the rows in sight. With row 10 on top, a selected range from 8 to 12
        // becomes rows 10 to 12: y = 0 and three rows high.
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += QRect(0, (first - top) * rowHeight_, viewport()->width(), (last - first + 1) * rowHeight_);
    }
    return region;
}

void ControlListView::UpdateScrollBar()
{
    const int page = FullyVisibleRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    // The highest value puts the last full page in sight: 20 rows with 5 visible give 0 to 15, and
    // a list that fits gives 0 to 0. If the current value falls outside the new range, the bar
    // moves it inside, which scrolls the list.
    bar->setRange(0, std::max(0, RowCount() - page));
}

void ControlListView::updateGeometries()
{
    // The page size follows the viewport's height, so the range is worked out anew whenever the
    // geometry changes.
    UpdateScrollBar();
    QAbstractItemView::updateGeometries();
}

void ControlListView::scrollContentsBy(int dx, int dy)
{
    // dy comes in the scroll bar's unit, rows, and is passed on in pixels: two rows down with rows
    // of 13 pixels is -26.
    QAbstractItemView::scrollContentsBy(dx, dy * rowHeight_);
    // Another row comes under a pointer that stays where it is.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    hover_ = viewport()->rect().contains(pointer) ? indexAt(pointer) : QModelIndex();
}

// ---------------------------------------------------------------- painting

void ControlListView::paintEvent(QPaintEvent* e)
{
    const QRect exposed = e->rect();
    const int offset = verticalOffset();
    const int first = (exposed.top() + offset) / rowHeight_;
    const int last = std::min(RowCount() - 1, (exposed.bottom() + offset) / rowHeight_);
    // Nothing to draw when the list is empty or only the space below its last row is exposed.
    if (first > last)
        return;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State viewState = option.state;
    const bool enabled = viewState & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    // Focus on the viewport counts as focus on the list.
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selection = selectionModel();
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = IndexOfRow(row);
        option.rect = QRect(0, row * rowHeight_ - offset, viewport()->width(), rowHeight_);
        // Starts again from the view's state, so that no flag set for one row carries over to the
        // next.
        option.state = viewState;
        option.state.setFlag(QStyle::State_Selected, selection && selection->isSelected(index));
        // In a disabled view every row stays disabled; only in an enabled one does the item's own
        // flag count.
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        option.state.setFlag(QStyle::State_HasFocus, focus && index == current);
        option.state.setFlag(QStyle::State_MouseOver, index == hover_);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// Only notes the row under the pointer; the event then goes on to the base class in every case.
bool ControlListView::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: hover_ = indexAt(static_cast<QHoverEvent*>(e)->position().toPoint()); break;
    case QEvent::MouseMove: hover_ = indexAt(static_cast<QMouseEvent*>(e)->position().toPoint()); break;
    case QEvent::HoverLeave:
    case QEvent::Leave: hover_ = QPersistentModelIndex(); break;
    default: break;
    }
    return QAbstractItemView::viewportEvent(e);
}

void ControlListView::mousePressEvent(QMouseEvent* e)
{
    // The base class goes first, so the pressed row is already selected when the owner's MouseDown
    // runs. The owner gets the point relative to the viewport, the drag manager gets it relative
    // to the screen.
    QAbstractItemView::mousePressEvent(e);
    DragManager::Instance().NotePress(e->globalPosition().toPoint());
    const QPoint p = e->position().toPoint();
    owner_->MouseDown(ToMouseButton(e->button()), ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y());
}

// ---------------------------------------------------------------- model changes

void ControlListView::setModel(QAbstractItemModel* newModel)
{
    // Without this, rows removed from the previous model would still be reported here. On the
    // first call the connection is empty and nothing happens.
    QObject::disconnect(rowsRemoved_);
    QAbstractItemView::setModel(newModel);
    if (newModel) {
        // The base class lets a view override the notice that rows are about to go, but not the
        // one that they are gone, hence this connection.
        rowsRemoved_
            = QObject::connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                               [this](const QModelIndex& parent, int first, int) { RowsRemoved(parent, first); });
    }
    UpdateScrollBar();
}

void ControlListView::reset()
{
    QAbstractItemView::reset();
    // After a reset the old indexes mean nothing, so the hovered row is forgotten until the
    // pointer moves again or the list scrolls.
    hover_ = QPersistentModelIndex();
    UpdateScrollBar();
    viewport()->update();
}

void ControlListView::RepaintFromRow(int row)
{
    // Rows above the change keep their place and are not repainted. A row above the top gives a
    // negative y, which becomes 0 and repaints the whole viewport; a row below the bottom edge
    // repaints nothing.
    const int y = std::max(0, row * rowHeight_ - verticalOffset());
    if (y < viewport()->height())
        viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
}

void ControlListView::rowsInserted(const QModelIndex& parent, int first, int last)
{
    QAbstractItemView::rowsInserted(parent, first, last);
    if (parent != rootIndex())
        return;
    // The new range comes before the repaint, because RepaintFromRow depends on the scroll
    // position, which a range change can move.
    UpdateScrollBar();
    RepaintFromRow(first);
}

// Handled once the rows are gone (not when they are about to go): the
// scroll bar's range, and the place the rows below move up to, depend on
// the rows that remain.
void ControlListView::RowsRemoved(const QModelIndex& parent, int first)
{
    if (parent != rootIndex())
        return;
    UpdateScrollBar();
    RepaintFromRow(first);
}

// ---------------------------------------------------------------- assistive technology

void ControlListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Told only while the list has the focus, so a selection made by the program elsewhere does
    // not pull a screen reader to this list.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The child's number is the row's number, here and in selectionChanged.
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void ControlListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive()) {
        const auto tell = [this](const QItemSelection& rows, QAccessible::Event change) {
            if (rows.isEmpty())
                return;
            QAccessibleEvent event(this, change);
            // One row is enough to report, since the list allows a single selection.
            event.setChild(rows.first().top());
            QAccessible::updateAccessibility(&event);
        };
        tell(selected, QAccessible::SelectionAdd);
        tell(deselected, QAccessible::SelectionRemove);
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}
