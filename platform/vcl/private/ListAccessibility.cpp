/*
 * Presents a ControlListView to assistive technology as a list that is also a table of one column.
 * ListFactory makes a ListAccessible for the view, and that makes a RowAccessible when a row is
 * first asked for. Rows hold a persistent index rather than a number, so they follow their row as
 * others come and go. The list owns the row interfaces through the ids in rows_, and child() is
 * the one place that makes or replaces them.
 */
#include "ListAccessibility.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

#include <algorithm>

#include "ControlListView.h"

namespace {

// A row, which as a cell of the one-column table tells where it is.
class RowAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    RowAccessible(ControlListView* view, const QModelIndex& index) : view_(view), index_(index) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Cast to the exact interface before it becomes void*, because the two bases lie at
        // different addresses.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }
    bool isSelected() const override { return isValid() && view_->selectionModel()->isSelected(index_); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The parent is the list's interface, which is the table as well.
    QAccessibleInterface* table() const override { return parent(); }

    // The row this stands for now: rows move when rows above them come and go.
    int Row() const { return isValid() ? index_.row() : -1; }
    const ControlListView* View() const { return view_; }

    // False once the view is destroyed or the row removed; the methods that use the view or the
    // index check this first.
    bool isValid() const override { return view_ && index_.isValid(); }
    // A row has no QObject behind it, so Qt cannot tie the interface's life to one; the list
    // registers and deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Description)
            return index_.data(Qt::AccessibleDescriptionRole).toString();
        if (t != QAccessible::Name)
            return {};
        // The accessible text wins; a model that gives none for the row is announced by its
        // display text.
        const QString name = index_.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
    }

    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = view_->visualRect(index_);
        // visualRect is in viewport coordinates, while accessibility works in screen coordinates.
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Someone may still hold a row after its removal; it then reports only that it is invalid.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        // The current row counts as focused only while the list itself has the keyboard focus.
        s.focused = view_->hasFocus() && view_->currentIndex() == index_;
        s.selected = view_->selectionModel()->isSelected(index_);
        // A row scrolled out of view still exists as a child, but is marked as off the screen.
        if (!view_->viewport()->rect().intersects(view_->visualRect(index_)))
            s.offscreen = true;
        return s;
    }

private:
    // Becomes null when the view is destroyed, which isValid() relies on.
    QPointer<ControlListView> view_;
    QPersistentModelIndex index_;
};

// Row interfaces are made when asked for and kept, registered, until the
// list goes; a kept one whose row has moved or gone is replaced. The list
// offers its selection as Qt's own item views do: as a table of one column
// whose rows can be asked for and chosen.
class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible(ControlListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // ---- the selection
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    // With one column, a selected row is exactly one selected cell.
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex& index : View()->selectionModel()->selectedIndexes())
            rows << index.row();
        // The selection model promises no order, so the rows are sorted to run from top to bottom.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows())
            cells << child(row);
        return cells;
    }
    bool isRowSelected(int row) const override
    {
        // The range check matters: SelectedRow() is -1 when nothing is selected, and row -1 would
        // otherwise count as selected.
        return row >= 0 && row < childCount() && View()->SelectedRow() == row;
    }
    // One row at a time is selected: choosing a row replaces the selection.
    bool selectRow(int row) override
    {
        // SelectRow clears the selection for a row out of range, so a bad number is refused before
        // it can do that.
        if (row < 0 || row >= childCount())
            return false;
        View()->SelectRow(row);
        return true;
    }
    bool unselectRow(int row) override
    {
        if (!isRowSelected(row))
            return false;
        // -1 is out of range on purpose: that is how the view clears its selection.
        View()->SelectRow(-1);
        return true;
    }

    // ---- the table of one column
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // A bad row number needs no check here, as child() returns null for it.
    QAccessibleInterface* cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    int selectedColumnCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to update on a model change: child() checks a kept row when it is next asked for.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    ~ListAccessible() override
    {
        // Deleting by id takes the interface out of Qt's registry and destroys it, so no row
        // outlives the list's interface.
        for (QAccessible::Id id : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        // A view without a model has no rows, which also makes child() return null before it
        // touches the model.
        const QAbstractItemModel* model = View()->model();
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Suppose row 3 is kept and a row is inserted at the top: the kept interface now says 4,
        // so child(3) deletes it and makes a new one for the present row 3. A removed row says -1
        // and is replaced in the same way.
        if (const auto kept = rows_.constFind(index); kept != rows_.cend()) {
            auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(*kept));
            if (row && row->Row() == index)
                return row;
            QAccessible::deleteAccessibleInterface(*kept);
        }
        auto* row = new RowAccessible(View(), View()->model()->index(index, 0, View()->rootIndex()));
        // Registering gives the id by which the interface is found again and later deleted; insert
        // overwrites the id of a replaced row.
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        // Null, a foreign interface or a row of another list gives -1, and so does a row that has
        // been removed.
        return row && row->View() == View() ? row->Row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point comes in screen coordinates and indexAt expects the viewport's.
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = View()->currentIndex();
        // Null unless the list has the keyboard focus and a current row.
        return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    ControlListView* View() const { return static_cast<ControlListView*>(widget()); }

    // Mutable because child() is const in Qt's interface but has to remember the rows it makes.
    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* ListFactory(const QString&, QObject* object)
{
    // Matches by type rather than by class name, so views derived from ControlListView are served
    // too; null leaves the object to Qt's other factories.
    auto* view = dynamic_cast<ControlListView*>(object);
    return view ? new ListAccessible(view) : nullptr;
}

} // namespace

void InstallListAccessibility()
{
    // The initializer runs at the first call only, so repeated calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(ListFactory);
        return true;
    }();
    (void)installed;
}
