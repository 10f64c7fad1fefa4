#pragma once
// What shows the folder list on Qt's side: its rows (the drive root, the
// folders down to the current one, then the current folder's subfolders),
// each painted as a folder picture and a name, and the view, where Return
// opens the selected folder as a double click does.

#include <QAbstractItemDelegate>
#include <QAbstractListModel>

#include <functional>
#include <string>
#include <vector>

#include "ControlListView.h"

struct DirectoryItem {
    std::string text; // bytes: the root's path or a folder's name
    int level;
    bool open; // on the way to the current folder (or it)
};

class DirectoryModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Reset(std::vector<DirectoryItem> newItems, int chainLength);

    std::vector<DirectoryItem> items;
    int chain = 0; // items [0, chain) are the root and the folders down to the current one
};

// A folder picture, then the name, in the owner's colours and font.
class DirectoryDelegate : public QAbstractItemDelegate {
public:
    DirectoryDelegate(const TControl* owner, const DirectoryModel* model, ControlListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TControl* owner_;
    const DirectoryModel* model_;
    ControlListView* view_;
};

class DirectoryView : public ControlListView {
public:
    explicit DirectoryView(TControl* owner) : ControlListView(owner) {}
    // Return or Enter on the list.
    std::function<void()> opened;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
