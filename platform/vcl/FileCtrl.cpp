/*
 * Provides a drive combo box and a folder list that keep each other in step. A new drive in the
 * combo moves the list to that drive; a list that lands on another drive reports it through
 * DriveChanged, and the combo follows. Each side compares drives before acting, which ends the
 * round trip. The list rebuilds all its rows on every move, from the folders leading to the
 * current one and its subfolders.
 */
#include "FileCtrl.h"

#include <QComboBox>

#include <sys/stat.h>
#include <unistd.h>

#include "ClassRegistry.h"
#include "DirectoryListView.h"
#include "DriveComboWidget.h"
#include "FileSystemDrives.h"
#include "FolderListing.h"
#include "QtHandles.h"

namespace {

QComboBox* ComboOf(const TDriveComboBox* box) { return static_cast<QComboBox*>(WidgetOf(box)); }

// Valid only once the constructor has set the view and its model.
DirectoryModel* ModelOf(const TDirectoryListBox* box) { return static_cast<DirectoryModel*>(box->View()->model()); }

} // namespace

// ---------------------------------------------------------------- TDriveComboBox

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* combo = new DriveComboWidget;
    SetHandle(ToHandle(combo));
    // Needs the handle set above, since it fills the combo through it.
    RefreshDrives();
    // DriveOf takes DriveInfo records, so they are rebuilt from the roots just listed instead of
    // listing the drives again.
    std::vector<DriveInfo> drives;
    for (const std::string& d : drives_)
        drives.push_back({d, {}});
    SetDrive(DriveOf(ExpandFileName(GetCurrentDir()), drives));
    // Qt emits activated only for the user's choices, so setCurrentIndex in SetDrive does not lead
    // back to Chosen.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [this](int index) { Chosen(index); });
}

const TPropertyTable& TDriveComboBox::ClassProperties()
{
    static const TPropertyTable table
        = TProperties<TDriveComboBox>(TWinControl::ClassProperties())
              .Reference<TDirectoryListBox>("DirList",
                                            [](TDriveComboBox* c, TDirectoryListBox* l) { c->SetDirList(l); })
              .Event("OnChange", TEventKind::Notify, &TDriveComboBox::OnChange);
    return table;
}

const TPropertyTable& TDriveComboBox::Properties() const { return ClassProperties(); }

void TDriveComboBox::RefreshDrives()
{
    drives_.clear();
    for (const DriveInfo& d : ListDrives())
        drives_.push_back(d.root);
    // Keeps the index changes caused by clearing and refilling from being signalled.
    const QSignalBlocker block(ComboOf(this));
    ComboOf(this)->clear();
    for (const std::string& d : drives_)
        ComboOf(this)->addItem(QString::fromStdString(DisplayName(d)));
    // Rows may have moved, so the drive is looked up again. If it is gone, no row is selected but
    // drive_ keeps its value.
    auto it = std::find(drives_.begin(), drives_.end(), drive_);
    ComboOf(this)->setCurrentIndex(it == drives_.end() ? -1 : static_cast<int>(it - drives_.begin()));
}

// A root not in the list gets one refresh, in case the drive has just appeared; if it is still
// unknown, drive_ stays and no event is raised.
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
    // drive_ is already stored, so when the list calls DriveChanged back it finds both drives
    // equal and OnChange runs once. If the list began the change, its drive matches already and it
    // keeps its folder.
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
        // The argument refers into drives_. SetDrive finds it at once and so skips the refresh
        // that would clear the vector under it.
        SetDrive(drives_[Index]);
        // Covers the case where the drive did not change: with "/" chosen again while the list
        // shows "/usr/lib", SetDrive returns early and this line moves the list to "/".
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
    // On linking, the list's drive wins and the combo adopts it.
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

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TCustomListBox(AOwner, 16)
{
    auto* view = new DirectoryView(this);
    SetView(view);
    auto* model = new DirectoryModel;
    // A view does not own its model either, so the parent link is what deletes it.
    model->setParent(view);
    view->setModel(model);
    view->setItemDelegate(new DirectoryDelegate(this, model, view)); // the view does not own its delegate
    view->opened = [this] { OpenCurrent(); };
    QObject::connect(view, &QAbstractItemView::doubleClicked, [this](const QModelIndex& index) {
        CallHandler([&] { SetDirectory(GetItemPath(index.row())); });
    });
    // Comes last because it fills the model and selects a row in the view.
    SetDirectory(GetCurrentDir());
}

TDirectoryListBox::~TDirectoryListBox() = default;

const TPropertyTable& TDirectoryListBox::ClassProperties()
{
    static const TPropertyTable table = TProperties<TDirectoryListBox>(TCustomListBox::ClassProperties())
                                            .Event("OnChange", TEventKind::Notify, &TDirectoryListBox::OnChange);
    return table;
}

const TPropertyTable& TDirectoryListBox::Properties() const { return ClassProperties(); }

// Rows are the folder chain, then the subfolders one level deeper. A chain of "/", "/usr",
// "/usr/lib" gives "/", "usr", "lib" at levels 0 to 2, with subfolders at level 3. It rereads the
// disk and raises OnChange even for the same folder.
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

    // Compared before drive_ is overwritten. Fields and rows are then complete before either
    // callback, as DriveChanged reads Drive() back.
    const bool driveChanged = drive != drive_;
    directory_ = folder;
    drive_ = drive;
    ModelOf(this)->Reset(std::move(items), static_cast<int>(chain.size()));
    // Selects the current folder, the last row of the chain.
    SetItemIndex(static_cast<int>(chain.size()) - 1);
    View()->scrollTo(ModelOf(this)->index(static_cast<int>(chain.size()) - 1, 0));
    if (driveChanged && DriveChanged)
        DriveChanged();
    if (OnChange)
        CallHandler([&] { OnChange(this); });
}

void TDirectoryListBox::SetDrive(const std::string& Root) { SetDirectory(Root); }

int TDirectoryListBox::Count() const { return static_cast<int>(ModelOf(this)->items.size()); }

// Rows hold only the last part of a path, so the full one is rebuilt: from the chain for the upper
// rows, or by joining the name to the current folder. A row outside the list throws EListError.
std::string TDirectoryListBox::GetItemPath(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    if (Index == 0)
        return drive_ == "/" ? drive_ : drive_ + "/"; // a drive's root keeps its separator
    if (Index < ModelOf(this)->chain)
        return FolderChain(drive_, directory_)[Index];
    return JoinPath(directory_, ModelOf(this)->items[Index].text);
}

std::string TDirectoryListBox::ItemText(int Index) const { return ModelOf(this)->items.at(Index).text; }

// Opening a chain row goes up, or rereads the folder if it is the current one; a subfolder row
// goes down. With no row selected nothing happens.
void TDirectoryListBox::OpenCurrent()
{
    const int index = ItemIndex();
    if (index >= 0)
        SetDirectory(GetItemPath(index));
}

void RegisterFileCtrlClasses()
{
    RegisterClass<TDriveComboBox>("TDriveComboBox");
    RegisterClass<TDirectoryListBox>("TDirectoryListBox");
}
