/*
 * Keeps a list's strings inside a Qt model and offers the same entries through the TStrings
 * interface. ListBoxStrings checks indexes and then calls the model, which announces each change
 * to its views. While updating is on, one open model reset spans all edits, so they touch the
 * vector without signals of their own.
 */
#include "ListBoxModel.h"

#include <algorithm>
#include <climits>

#include "QtBridge.h"

int ListBoxModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return FromLocalBytes(entries_[index.row()]);
    return {};
}

// The index must already lie in 0 to size; ListBoxStrings::Insert checks it.
void ListBoxModel::Insert(int index, const std::string& entry)
{
    if (updating_) {
        entries_.insert(entries_.begin() + index, entry);
        return;
    }
    beginInsertRows(QModelIndex(), index, index);
    entries_.insert(entries_.begin() + index, entry);
    endInsertRows();
}

void ListBoxModel::Remove(int index)
{
    if (updating_) {
        entries_.erase(entries_.begin() + index);
        return;
    }
    beginRemoveRows(QModelIndex(), index, index);
    entries_.erase(entries_.begin() + index);
    endRemoveRows();
}

void ListBoxModel::Clear()
{
    if (updating_) {
        entries_.clear();
        return;
    }
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void ListBoxModel::SetUpdating(bool updating)
{
    // Ignoring a repeated state keeps beginResetModel and endResetModel paired.
    if (updating == updating_)
        return;
    updating_ = updating;
    if (updating)
        beginResetModel();
    else
        endResetModel();
}

const std::string& ListBoxStrings::Get(int Index) const
{
    CheckIndex(Index, Count() - 1);
    return model_->Entries()[Index];
}

void ListBoxStrings::Insert(int Index, const std::string& S)
{
    // Count() itself is a valid position here and appends.
    CheckIndex(Index, Count());
    if (Count() == INT_MAX)
        throw EListError("Unable to insert a line");
    model_->Insert(Index, S);
}

void ListBoxStrings::Delete(int Index)
{
    CheckIndex(Index, Count() - 1);
    model_->Remove(Index);
}

int ListBoxStrings::IndexOf(const std::string& S) const
{
    const std::vector<std::string>& entries = model_->Entries();
    // Bytes are compared exactly, and the first of several equal entries wins.
    auto it = std::find(entries.begin(), entries.end(), S);
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}
