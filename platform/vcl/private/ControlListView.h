#pragma once
// The list view under the library's list controls: one column of rows of
// one height, single selection, no editing, no horizontal scrolling, in a
// sunken frame. Every row's place follows from its number, so adding a row,
// scrolling or painting costs the same whether the list has ten rows or a
// hundred thousand; only the rows on screen are ever looked at.
//
// A press is handled by the view first (it selects the row), then the
// control's OnMouseDown runs, in the order the library gives them.

#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include "Controls.h"

class ControlListView : public QAbstractItemView {
public:
    explicit ControlListView(TControl* owner);

    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }

    // The selected row, -1 when none.
    int SelectedRow() const;
    // Selects a row and makes it current; a row out of range clears the selection.
    void SelectRow(int row);
    // The row at a point of the viewport; -1 outside it, and below the last
    // row -1 or (existing false) the number of rows.
    int RowAt(TPoint pos, bool existing) const;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    int RowCount() const;
    int TopRow() const;
    // Rows wholly inside the viewport, at least one.
    int FullyVisibleRows() const;
    QModelIndex IndexOfRow(int row) const;
    void UpdateScrollBar();
    // Repaints from a row down to the bottom of the viewport, when that row
    // is not below it: what a row added or removed there moves.
    void RepaintFromRow(int row);
    void RowsRemoved(const QModelIndex& parent, int first);

    TControl* owner_;
    int rowHeight_ = 16;
    QPersistentModelIndex hover_;
    QMetaObject::Connection rowsRemoved_;
};
