#pragma once
// The entries of a TListBox as a Qt list model. The entries are bytes; the
// model converts a row for display only when the view asks for it, so a list
// of 100,000 entries costs no conversions up front.

#include <QAbstractListModel>

#include <string>
#include <vector>

#include "Classes.h"

class ListBoxModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<std::string>& Entries() const { return entries_; }
    void Insert(int index, const std::string& entry);
    void Remove(int index);
    void Clear();
    void SetUpdating(bool updating);

private:
    std::vector<std::string> entries_;
    bool updating_ = false;
};

// TListBox::Items: the list's strings, kept in the model itself.
class ListBoxStrings : public TStrings {
public:
    explicit ListBoxStrings(ListBoxModel* model) : model_(model) {}
    int Count() const override { return static_cast<int>(model_->Entries().size()); }
    const std::string& Get(int Index) const override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override { model_->Clear(); }
    // A straight scan of the entries: the list may hold 100,000 of them.
    int IndexOf(const std::string& S) const override;

protected:
    void SetUpdateState(bool Updating) override { model_->SetUpdating(Updating); }

private:
    ListBoxModel* model_;
};
