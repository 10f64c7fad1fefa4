#pragma once
// The entries of a TListBox as a Qt list model. The entries are bytes, kept
// end to end (PackedStrings); the model converts a row for display only when
// the view asks for it, so a list of 100,000 entries costs no conversions and
// no allocation per entry.

#include <QAbstractListModel>

#include <functional>
#include <string>
#include <string_view>

#include "Classes.h"

class ListBoxModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const PackedStrings& Entries() const { return entries_; }
    void Insert(int index, std::string_view entry);
    void Remove(int index);
    void Clear();
    void Append(PackedStrings&& entries);
    void SetUpdating(bool updating);
    // A note on a row beyond its text (UTF-8), for its tooltip and for
    // assistive technology; empty when there is none.
    std::function<std::string(int row)> note;

private:
    PackedStrings entries_;
    bool updating_ = false;
};

// TListBox::Items: the list's strings, kept in the model itself.
class ListBoxStrings : public TStrings {
public:
    explicit ListBoxStrings(ListBoxModel* model) : model_(model) {}
    int Count() const override { return static_cast<int>(model_->Entries().Count()); }
    std::string Get(int Index) const override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override { model_->Clear(); }
    int IndexOf(const std::string& S) const override { return static_cast<int>(model_->Entries().Find(S)); }
    std::string Text(char LineBreak = '\n') const override { return model_->Entries().Text(LineBreak); }
    const std::string* KeptText(char LineBreak) const override { return model_->Entries().KeptText(LineBreak); }
    const PackedStrings* Packed() const override { return &model_->Entries(); }
    // A long list read from a file is taken over whole, as one change.
    void AddStrings(TStringList&& Strings) override;

protected:
    void SetUpdateState(bool Updating) override { model_->SetUpdating(Updating); }

private:
    ListBoxModel* model_;
};
