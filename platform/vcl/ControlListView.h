#pragma once
// The list view under the library's list controls. A press is handled by
// the view first (it selects the item), then the control's OnMouseDown runs,
// in the order the library gives them.

#include <QListView>
#include <QMouseEvent>

#include "Controls.h"
#include "DragManager.h"
#include "QtBridge.h"

class ControlListView : public QListView {
public:
    // A single-selection list of equally high rows, no editing, no
    // horizontal scrolling, in a sunken frame: the library's list boxes.
    explicit ControlListView(TControl* owner) : owner_(owner)
    {
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }

    // The selected row, -1 when none.
    int SelectedRow() const
    {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.first().row();
    }

    // Selects a row and makes it current; a row out of range clears the selection.
    void SelectRow(int row)
    {
        if (row < 0 || row >= model()->rowCount()) {
            selectionModel()->clearSelection();
            return;
        }
        selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    // The row at a point of the viewport; -1 outside it, and below the last
    // row -1 or (Existing false) the number of rows.
    int RowAt(TPoint pos, bool existing) const
    {
        if (!viewport()->rect().contains(pos.X, pos.Y))
            return -1;
        const QModelIndex index = indexAt(QPoint(pos.X, pos.Y));
        if (index.isValid())
            return index.row();
        return existing ? -1 : model()->rowCount();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        QListView::mousePressEvent(e);
        DragManager::Instance().NotePress(e->globalPosition().toPoint());
        const QPoint p = e->position().toPoint();
        owner_->MouseDown(ToMouseButton(e->button()), ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y());
    }

private:
    TControl* owner_;
};
