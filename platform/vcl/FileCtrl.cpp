#include "FileCtrl.h"

#include <QAbstractItemDelegate>
#include <QAccessibleWidget>
#include <QAbstractListModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include <sys/stat.h>
#include <unistd.h>

#include "ControlListView.h"
#include "FileSystemDrives.h"
#include "FolderListing.h"
#include "QtBridge.h"

// ---------------------------------------------------------------- folder list model

struct DirectoryItem {
    std::string text;  // bytes: the root's path or a folder's name
    int level;
    bool open;  // on the way to the current folder (or it)
};

class DirectoryModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(items.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(DisplayName(items[index.row()].text));
        return {};
    }

    void Reset(std::vector<DirectoryItem> newItems, int chainLength)
    {
        beginResetModel();
        items = std::move(newItems);
        chain = chainLength;
        endResetModel();
    }

    std::vector<DirectoryItem> items;
    int chain = 0;  // items [0, chain) are the root and the folders down to the current one
};

namespace {

const int IndentPerLevel = 8;

TPicture LoadPicture(const std::string& name)
{
    TPicture picture;
    picture.LoadFromResource(name);
    return picture;
}

// A folder picture, then the name, on the list's colours.
class DirectoryDelegate : public QAbstractItemDelegate {
public:
    DirectoryDelegate(TDirectoryListBox* owner, DirectoryModel* model, QObject* parent)
        : QAbstractItemDelegate(parent), owner_(owner), model_(model)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        static const TPicture openFolder = LoadPicture("folder-open.png");
        static const TPicture closedFolder = LoadPicture("folder-closed.png");
        const DirectoryItem& item = model_->items[index.row()];
        const bool selected = option.state & QStyle::State_Selected;
        const QRect r = option.rect;
        painter->fillRect(r, ToQColor(selected ? clHighlight : owner_->Color()));
        const int x = r.left() + 1 + item.level * IndentPerLevel;
        const QPixmap& picture = PixmapOf(item.open ? openFolder : closedFolder, painter->device()->devicePixelRatioF());
        painter->drawPixmap(x, r.top() + (r.height() - 16) / 2, picture);
        painter->setFont(ToQFont(owner_->Font()));
        painter->setPen(ToQColor(selected ? clHighlightText : owner_->Font().Color));
        const QRect text(x + 19, r.top(), r.right() - x - 19, r.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QString::fromStdString(DisplayName(item.text)));
        if ((option.state & QStyle::State_HasFocus) && owner_->View()->hasFocus()) {
            TCanvas canvas(ToHandle(painter));
            canvas.Font.Color = selected ? clHighlightText : owner_->Font().Color;
            canvas.DrawFocusRect(TRect{text.left() - 1, r.top(), text.left() + painter->fontMetrics().horizontalAdvance(
                                                                        QString::fromStdString(DisplayName(item.text))) + 2,
                                       r.bottom() + 1});
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(1, owner_->ItemHeight());
    }

private:
    TDirectoryListBox* owner_;
    DirectoryModel* model_;
};

// Enter opens the selected folder, as a double click does.
class DirectoryView : public ControlListView {
public:
    explicit DirectoryView(TDirectoryListBox* owner) : ControlListView(owner), owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            CallHandler([this] { owner_->OpenCurrent(); });
            return;
        }
        ControlListView::keyPressEvent(e);
    }

private:
    TDirectoryListBox* owner_;
};

QComboBox* ComboOf(const TDriveComboBox* box) { return static_cast<QComboBox*>(WidgetOf(box)); }

}  // namespace

// ---------------------------------------------------------------- TDriveComboBox

namespace {

class DriveComboWidget : public QComboBox {};

// What assistive technology hears of the drive selector: its name, and the
// selected drive as its value and its text. (Qt names a combo box after its
// current text on Linux, which would make the selector "/".)
class DriveComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DriveComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? Current() : QAccessibleWidget::text(t);
    }

    QString text(int start, int end) const override { return Current().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Current().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = *end = 0;
        return {};
    }

private:
    QString Current() const { return static_cast<QComboBox*>(widget())->currentText(); }
};

QAccessibleInterface* DriveComboFactory(const QString&, QObject* object)
{
    auto* combo = dynamic_cast<DriveComboWidget*>(object);
    return combo ? new DriveComboAccessible(combo) : nullptr;
}

}  // namespace

bool DirectoryExists(const std::string& Path)
{
    struct stat st;
    return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TWinControl(AOwner)
{
    static const bool accessible = [] {
        QAccessible::installFactory(DriveComboFactory);
        return true;
    }();
    (void)accessible;
    auto* combo = new DriveComboWidget;
    SetHandle(ToHandle(combo));
    RefreshDrives();
    std::vector<DriveInfo> drives;
    for (const std::string& d : drives_)
        drives.push_back({d, {}});
    SetDrive(DriveOf(ExpandFileName(GetCurrentDir()), drives));
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [this](int index) { Chosen(index); });
}

const TPropertyTable& TDriveComboBox::ClassProperties()
{
    static const TPropertyTable table =
        TProperties<TDriveComboBox>(TWinControl::ClassProperties())
            .Reference<TDirectoryListBox>("DirList", [](TDriveComboBox* c, TDirectoryListBox* l) { c->SetDirList(l); })
            .Event("OnChange", TEventKind::Notify, &TDriveComboBox::OnChange);
    return table;
}

const TPropertyTable& TDriveComboBox::Properties() const { return ClassProperties(); }

void TDriveComboBox::RefreshDrives()
{
    drives_.clear();
    for (const DriveInfo& d : ListDrives())
        drives_.push_back(d.root);
    const QSignalBlocker block(ComboOf(this));
    ComboOf(this)->clear();
    for (const std::string& d : drives_)
        ComboOf(this)->addItem(QString::fromStdString(DisplayName(d)));
    auto it = std::find(drives_.begin(), drives_.end(), drive_);
    ComboOf(this)->setCurrentIndex(it == drives_.end() ? -1 : static_cast<int>(it - drives_.begin()));
}

void TDriveComboBox::SetDrive(const std::string& Root)
{
    auto it = std::find(drives_.begin(), drives_.end(), Root);
    if (it == drives_.end()) {
        RefreshDrives();
        it = std::find(drives_.begin(), drives_.end(), Root);
        if (it == drives_.end())
            return;
    }
    const bool changed = drive_ != Root;
    drive_ = Root;
    ComboOf(this)->setCurrentIndex(static_cast<int>(it - drives_.begin()));
    if (!changed)
        return;
    if (dirList_ && dirList_->Drive() != drive_)
        dirList_->SetDrive(drive_);
    if (OnChange)
        CallHandler([&] { OnChange(this); });
}

void TDriveComboBox::Chosen(int Index)
{
    if (Index < 0 || Index >= DriveCount())
        return;
    // The user's choice moves the folder list to the drive's root, also when
    // the list is already somewhere on that drive.
    CallHandler([&] {
        SetDrive(drives_[Index]);
        if (dirList_ && dirList_->Directory() != drive_)
            dirList_->SetDrive(drive_);
    });
}

void TDriveComboBox::SetDirList(TDirectoryListBox* Value)
{
    dirList_ = Value;
    if (!dirList_)
        return;
    dirList_->DriveChanged = [this] {
        if (dirList_->Drive() != drive_)
            SetDrive(dirList_->Drive());
    };
    if (dirList_->Drive() != drive_)
        SetDrive(dirList_->Drive());
}

void TDriveComboBox::ColorChanged()
{
    QPalette palette = ComboOf(this)->palette();
    palette.setColor(QPalette::Base, ToQColor(Color()));
    palette.setColor(QPalette::Button, ToQColor(Color()));
    ComboOf(this)->setPalette(palette);
}

// ---------------------------------------------------------------- TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner)
    : TWinControl(AOwner), view_(new DirectoryView(this)), model_(new DirectoryModel)
{
    model_->setParent(view_);
    view_->setModel(model_);
    view_->setItemDelegate(new DirectoryDelegate(this, model_, view_));  // the view does not own its delegate
    view_->SetRowHeight(itemHeight_);
    QObject::connect(view_, &QAbstractItemView::doubleClicked, [this](const QModelIndex& index) {
        CallHandler([&] { SetDirectory(GetItemPath(index.row())); });
    });
    SetHandle(ToHandle(view_));
    MarkMouseHandle(ToHandle(view_->viewport()));
    SetDirectory(GetCurrentDir());
}

TDirectoryListBox::~TDirectoryListBox() = default;

const TPropertyTable& TDirectoryListBox::ClassProperties()
{
    static const TPropertyTable table =
        TProperties<TDirectoryListBox>(TWinControl::ClassProperties())
            .Int("ItemHeight", [](TDirectoryListBox* c, int v) { c->SetItemHeight(v); })
            .Event("OnChange", TEventKind::Notify, &TDirectoryListBox::OnChange);
    return table;
}

const TPropertyTable& TDirectoryListBox::Properties() const { return ClassProperties(); }

HWND TDirectoryListBox::MouseHandle() const { return ToHandle(view_->viewport()); }

ControlListView* TDirectoryListBox::View() const { return view_; }

void TDirectoryListBox::SetDirectory(const std::string& Path)
{
    const std::string folder = ExpandFileName(Path);
    const std::string drive = DriveOf(folder, ListDrives());
    const std::vector<std::string> chain = FolderChain(drive, folder);
    const std::vector<std::string> subfolders = ListSubfolders(folder);

    std::vector<DirectoryItem> items;
    items.reserve(chain.size() + subfolders.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        std::string text = chain[i];
        if (i > 0)
            text = text.substr(text.find_last_of('/') + 1);
        items.push_back({std::move(text), static_cast<int>(i), true});
    }
    const int level = static_cast<int>(chain.size());
    for (const std::string& name : subfolders)
        items.push_back({name, level, false});

    const bool driveChanged = drive != drive_;
    directory_ = folder;
    drive_ = drive;
    model_->Reset(std::move(items), static_cast<int>(chain.size()));
    SetItemIndex(static_cast<int>(chain.size()) - 1);
    view_->scrollTo(model_->index(static_cast<int>(chain.size()) - 1, 0));
    if (driveChanged && DriveChanged)
        DriveChanged();
    if (OnChange)
        CallHandler([&] { OnChange(this); });
}

void TDirectoryListBox::SetDrive(const std::string& Root)
{
    SetDirectory(Root);
}

int TDirectoryListBox::Count() const { return static_cast<int>(model_->items.size()); }

std::string TDirectoryListBox::GetItemPath(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    if (Index == 0)
        return drive_ == "/" ? drive_ : drive_ + "/";  // a drive's root keeps its separator
    if (Index < model_->chain)
        return FolderChain(drive_, directory_)[Index];
    return JoinPath(directory_, model_->items[Index].text);
}

std::string TDirectoryListBox::ItemText(int Index) const
{
    return model_->items.at(Index).text;
}

int TDirectoryListBox::ItemIndex() const
{
    return view_->SelectedRow();
}

void TDirectoryListBox::SetItemIndex(int Value)
{
    view_->SelectRow(Value);
}

void TDirectoryListBox::SetItemHeight(int Value)
{
    itemHeight_ = Value;
    view_->SetRowHeight(Value);
}

int TDirectoryListBox::ItemAtPos(TPoint Pos, bool Existing) const
{
    return view_->RowAt(Pos, Existing);
}

TRect TDirectoryListBox::ItemRect(int Index) const
{
    return FromQRect(view_->visualRect(model_->index(Index, 0)));
}

void TDirectoryListBox::OpenCurrent()
{
    const int index = ItemIndex();
    if (index >= 0)
        SetDirectory(GetItemPath(index));
}

void TDirectoryListBox::ColorChanged()
{
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, ToQColor(Color()));
    view_->setPalette(palette);
}
