/*
 * Serves packed byte strings to Qt views as a flat list and carries out the edits made through
 * TStrings. ListBoxStrings checks indexes and room, then calls ListBoxModel, which brackets each
 * change to entries_ with Qt's begin and end calls. During a batch update one model reset spans
 * the edits, so they change entries_ without notices of their own.
 */
#include "ListBoxModel.h"

#include "QtBridge.h"

int ListBoxModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.Count());
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return FromLocalBytes(entries_.At(static_cast<std::size_t>(index.row())));
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
        // Calling an unset std::function throws, so a missing note becomes empty text.
        const std::string extra = note ? note(index.row()) : std::string();
        if (role == Qt::AccessibleDescriptionRole)
            return FromUtf8(extra);
        const QString text = FromLocalBytes(entries_.At(static_cast<std::size_t>(index.row())));
        return extra.empty() ? text : text + '\n' + FromUtf8(extra);
    }
    return {};
}

void ListBoxModel::Insert(int index, std::string_view entry)
{
    if (updating_) {
        entries_.Insert(static_cast<std::size_t>(index), entry);
        return;
    }
    beginInsertRows(QModelIndex(), index, index);
    entries_.Insert(static_cast<std::size_t>(index), entry);
    endInsertRows();
}

void ListBoxModel::Remove(int index)
{
    if (updating_) {
        entries_.Erase(static_cast<std::size_t>(index));
        return;
    }
    beginRemoveRows(QModelIndex(), index, index);
    entries_.Erase(static_cast<std::size_t>(index));
    endRemoveRows();
}

void ListBoxModel::Clear()
{
    if (updating_) {
        entries_.Clear();
        return;
    }
    beginResetModel();
    entries_.Clear();
    endResetModel();
}

void ListBoxModel::Append(PackedStrings&& entries)
{
    // An empty range would end before it starts, which beginInsertRows does not accept.
    if (entries.Count() == 0)
        return;
    if (updating_) {
        entries_.Append(std::move(entries));
        return;
    }
    const int first = rowCount();
    // The last row is inclusive: 3 entries added to 5 take rows 5 to 7. The count is read before
    // entries is moved from.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.Count()) - 1);
    entries_.Append(std::move(entries));
    endInsertRows();
}

void ListBoxModel::SetUpdating(bool updating)
{
    // A repeated call must not open or close a second reset: each begin needs one end.
    if (updating == updating_)
        return;
    updating_ = updating;
    if (updating)
        beginResetModel();
    else
        endResetModel();
}

std::string ListBoxStrings::Get(int Index) const
{
    CheckIndex(Index, Count() - 1);
    return std::string(model_->Entries().At(static_cast<std::size_t>(Index)));
}

void ListBoxStrings::Insert(int Index, const std::string& S)
{
    // Count() itself is allowed here, to insert after the last entry.
    CheckIndex(Index, Count());
    CheckRoomFor(Count(), 1);
    model_->Insert(Index, S);
}

void ListBoxStrings::Delete(int Index)
{
    CheckIndex(Index, Count() - 1);
    model_->Remove(Index);
}

void ListBoxStrings::AddStrings(TStringList&& Strings)
{
    CheckRoomFor(Count(), static_cast<std::size_t>(Strings.Count()));
    model_->Append(Strings.TakeStrings());
}
