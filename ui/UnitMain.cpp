#include "UnitMain.h"

#include <cstdint>
#include <cstring>

#include "Clipbrd.h"
#include "FolderEntry.h"
#include "FolderIdentities.h"
#include "ListMerge.h"
#include "ProtectionStatusText.h"
#include "SettingsFile.h"
#include "SysUtils.h"
#include "SystemList.h"
#include "UnitAbout.h"

TForm1* Form1 = nullptr;

namespace {

// #505050: a contrast of 5.5:1 with clMoneyGreen.
constexpr TColor clMissingFolderText = 0x505050;

// What tells the system list's window from the user's.
constexpr char SSystemListTitle[] = " - 全系统列表";
constexpr char SSystemListBox[] = "受保护的文件夹（全系统）";
constexpr char SWaitingForAdministrator[] = " - 正在等待管理员授权…";

constexpr char SUserListUnreadable[] = "无法读取受保护文件夹列表 %s";
constexpr char SUserListUnreadableShownEmpty[]
    = "列表暂时显示为空。在能读取这个文件之前，保存设置不会写入它，文件中的文件夹不会丢失";
constexpr char SNotSavedUnreadable[] = "没有保存：无法读取受保护文件夹列表 %s";
constexpr char SUnreadableNothingWritten[] = "文件没有改动";
constexpr char SNotText[] = "它不是文本文件（含有 NUL 字节）";
constexpr char SNotAFolder[] = "不能保护 %s：它不是文件夹";
constexpr char SNotAFullPath[] = "不能保护“%s”：它不是完整的路径，文件夹的路径要以 / 开头";
constexpr char SWebsiteNotOpened[] = "无法打开网站 %s";
constexpr char SNoOpener[] = "没有找到 xdg-open，请安装 Debian 软件包 xdg-utils";
constexpr char SOpenerFailed[] = "xdg-open 无法启动";

// "<what> <file>（<cause>）。" for a settings file that cannot be read.
std::string UnreadableText(const char* what, const std::string& file, const ESettingsReadError& error)
{
    const std::string cause = error.ErrorCode() != 0 ? std::strerror(error.ErrorCode()) : SNotText;
    return Format(what, file) + "（" + cause + "）。";
}

// The first line of pasted text that names no folder by a full path (nor a
// file: address), or nothing: such a line is no path the paste can take.
std::string FirstRelativeLine(const std::string& text)
{
    std::string::size_type from = 0;
    while (from < text.size()) {
        std::string::size_type end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        line.erase(0, line.find_first_not_of(" \t"));
        if (!line.empty() && line[0] != '/' && line.rfind("file:", 0) != 0)
            return line;
        from = end + 1;
    }
    return {};
}

// The list the window edits.
TListStore EditedListStore()
{
    return EditingSystemList ? SystemFolderListStore(SystemListPlaces.SettingsFile) : FolderListStore();
}

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) { LoadFormDescription(); }

const TPublishedTable& TForm1::Published() const
{
    static const TPublishedTable table = TPublished<TForm1>("TForm1", ":/forms/UnitMain.dfm")
                                             .Field("GroupBox1", &TForm1::GroupBox1)
                                             .Field("GroupBox2", &TForm1::GroupBox2)
                                             .Field("DriveComboBox1", &TForm1::DriveComboBox1)
                                             .Field("DirectoryListBox1", &TForm1::DirectoryListBox1)
                                             .Field("PopupMenu1", &TForm1::PopupMenu1)
                                             .Field("N1", &TForm1::N1)
                                             .Field("ListBox1", &TForm1::ListBox1)
                                             .Field("ImageList1", &TForm1::ImageList1)
                                             .Field("Button1", &TForm1::Button1)
                                             .Field("Button2", &TForm1::Button2)
                                             .Field("Button3", &TForm1::Button3)
                                             .Field("Button4", &TForm1::Button4)
                                             .Field("ProtectionStatus", &TForm1::ProtectionStatus)
                                             .Handler("DirectoryListBox1MouseDown", &TForm1::DirectoryListBox1MouseDown)
                                             .Handler("ListBox1DragDrop", &TForm1::ListBox1DragDrop)
                                             .Handler("ListBox1DragOver", &TForm1::ListBox1DragOver)
                                             .Handler("N1Click", &TForm1::N1Click)
                                             .Handler("FormCreate", &TForm1::FormCreate)
                                             .Handler("ListBox1DrawItem", &TForm1::ListBox1DrawItem)
                                             .Handler("SpeedButton1Click", &TForm1::SpeedButton1Click)
                                             .Handler("Button2Click", &TForm1::Button2Click)
                                             .Handler("Button3Click", &TForm1::Button3Click)
                                             .Handler("Button4Click", &TForm1::Button4Click);
    return table;
}

void TForm1::FormCreate(TObject*)
{
    const TListStore store = EditedListStore();
    seenStamp_ = store.FileStamp();
    TStringList stored;
    std::string unreadable;
    if (EditingSystemList) {
        SetCaption(Caption() + SSystemListTitle);
        GroupBox1->SetCaption(SSystemListBox);
        // Shown once the window is made: the list stays empty, and Save's
        // merge keeps whatever the file holds.
        try {
            stored = store.ReadOrRaise();
        } catch (const ESettingsReadError& e) {
            unreadable = SystemListUnreadableMessage(e);
        }
    } else {
        try {
            stored = store.ReadOrRaise();
        } catch (const ESettingsReadError& e) {
            // A folder in the file's place holds no list to lose: Save's
            // write then fails and says so.
            if (!DirectoryExists(store.FileName()))
                unreadable = UnreadableText(SUserListUnreadable, store.FileName(), e) + SUserListUnreadableShownEmpty;
        }
    }
    savedList_ = stored;
    ListBox1->Items()->AddStrings(std::move(stored));

    const std::string& path = store.FileName();
    SettingsWatch = new TShellChangeNotifier(this);
    SettingsWatch->SetRoot(path.substr(0, path.rfind('/')));
    SettingsWatch->OnChange = [this](TObject* Sender) { SettingsChanged(Sender); };

    using namespace std::placeholders;
    MissingFolder.LoadFromResource("folder-missing.png");
    FolderPresence = std::make_unique<TFolderPresence>();
    FolderPresence->OnChange = std::bind(&TForm1::FolderPresenceChange, this, _1);
    FolderPresence->CheckAll(*ListBox1->Items());
    ListBox1->OnItemHint = std::bind(&TForm1::ListBox1ItemHint, this, _1, _2, _3);
    OnActivate = std::bind(&TForm1::FormActivate, this, _1);
    ListBox1->OnDragFilesOver = std::bind(&TForm1::ListBox1DragFilesOver, this, _1, _2, _3);
    ListBox1->OnDropFiles = std::bind(&TForm1::ListBox1DropFiles, this, _1, _2);
    ListBox1->DragAcceptFiles(true);
    ListBox1->OnKeyDown = std::bind(&TForm1::ListBox1KeyDown, this, _1, _2, _3);
    ListBox1->SetKeyHelp("Delete 删除所选文件夹，Ctrl+V 粘贴文件夹，Ctrl+S 保存设置");
    // The keyboard's way to what the mouse does by dragging.
    DirectoryListBox1->OnKeyDown = std::bind(&TForm1::DirectoryListBox1KeyDown, this, _1, _2, _3);
    DirectoryListBox1->SetHint("Insert 保护所选文件夹，Ctrl+C 复制文件夹路径，Enter 打开文件夹");
    DirectoryListBox1->SetShowHint(true);
    KeyPreview = true;
    OnKeyDown = std::bind(&TForm1::FormKeyDown, this, _1, _2, _3);
    // The flat buttons take no focus: their keys, told in their tooltips.
    for (const auto& [button, key] :
         {std::pair{Button1, "Ctrl+S"}, std::pair{Button3, "F1"}, std::pair{Button2, "Ctrl+Q"}}) {
        button->SetHint(key);
        button->SetShowHint(true);
    }
    ProtectionStatus->SetShowHint(true);
    if (EditingSystemList) {
        GuardStatePoll = new TTimer(this);
        GuardStatePoll->SetInterval(1000);
        GuardStatePoll->OnTimer = std::bind(&TForm1::ShowProtectionStatus, this, _1);
    }
    ShowProtectionStatus(this);
    if (!unreadable.empty())
        throw Exception(unreadable);
}

void TForm1::ShowProtectionStatus(TObject*)
{
    const TProtectionStatus status = EditingSystemList
                                         ? SystemListProtectionStatus(ReadGuardCondition(SystemListPlaces.GuardState))
                                         : UserListProtectionStatus();
    if (ProtectionStatus->Caption() != status.Text)
        ProtectionStatus->SetCaption(status.Text);
    if (ProtectionStatus->Hint() != status.Hint)
        ProtectionStatus->SetHint(status.Hint);
}

void TForm1::SpeedButton1Click(TObject*)
{
    const TListStore store = EditedListStore();
    TStringList written;
    if (EditingSystemList) {
        // The file is not followed during the wait, which would take this
        // save's own write for a change made elsewhere; the list the save
        // returns is shown instead.
        const std::string caption = Caption();
        saving_ = true;
        SetCaption(caption + SWaitingForAdministrator);
        struct Restore {
            TForm1* form;
            const std::string& caption;
            ~Restore()
            {
                form->saving_ = false;
                form->SetCaption(caption);
            }
        } restore{this, caption};
        written = SaveSystemListMerging(savedList_, *ListBox1->Items());
        // The first save may have made the file's folder.
        SettingsWatch->SetRoot(SettingsWatch->Root());
    } else {
        // A file that cannot be read (or is not text) is not written over:
        // its folders would be lost. A folder in its place fails the write.
        if (!DirectoryExists(store.FileName())) {
            try {
                store.ReadOrRaise();
            } catch (const ESettingsReadError& e) {
                throw Exception(UnreadableText(SNotSavedUnreadable, store.FileName(), e) + SUnreadableNothingWritten);
            }
        }
        written = store.LockedSaveMerging(savedList_, *ListBox1->Items());
        // The identities belong to the user's own list, for dudezadezctl run.
        RememberFolderIdentities(written);
    }
    seenStamp_ = store.FileStamp();
    if (!SameList(written, *ListBox1->Items()))
        ShowFolderList(written);
    savedList_ = std::move(written);
    Button1->SetEnabled(false);
}

void TForm1::SettingsChanged(TObject*)
{
    if (saving_)
        return;
    const TListStore store = EditedListStore();
    const std::string stamp = store.FileStamp();
    if (stamp == seenStamp_)
        return;
    seenStamp_ = stamp;
    TStringList stored = store.ReadOrEmpty(); // unreadable or gone: the empty list
    if (SameList(stored, savedList_))
        return;
    // The user's edits stay as they are until Save merges them.
    if (!SameList(*ListBox1->Items(), savedList_))
        return;
    savedList_ = stored;
    ShowFolderList(std::move(stored));
}

void TForm1::ShowFolderList(TStringList entries)
{
    TStrings* items = ListBox1->Items();
    const int selected = ListBox1->ItemIndex();
    const std::string selectedEntry = selected >= 0 ? items->Get(selected) : std::string();
    items->BeginUpdate();
    items->Clear();
    items->AddStrings(std::move(entries));
    items->EndUpdate();
    if (selected >= 0)
        ListBox1->SetItemIndex(items->IndexOf(selectedEntry));
    FolderPresence->CheckAll(*items);
}

void TForm1::Button2Click(TObject*) { Form1->Close(); }

void TForm1::Button3Click(TObject*) { Form3->ShowModal(); }

void TForm1::Button4Click(TObject*)
{
    const auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteA(Handle(), "open", "Explorer.exe", DUDEZADEZ_WEBSITE, nullptr, SW_SHOWNORMAL));
    // The shell's results up to 32 are errors.
    if (result <= 32)
        throw Exception(Format(SWebsiteNotOpened, DUDEZADEZ_WEBSITE) + "："
                        + (result == ERROR_FILE_NOT_FOUND ? SNoOpener : SOpenerFailed));
}

void TForm1::DirectoryListBox1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    // Item 0 is the drive's root: a whole drive is never dragged.
    if (DirectoryListBox1->ItemAtPos(TPoint{X, Y}, true) > 0)
        DirectoryListBox1->BeginDrag(false);
}

void TForm1::ListBox1DragOver(TObject*, TObject* Source, int, int, TDragState, bool& Accept)
{
    Accept = Source == DirectoryListBox1;
}

void TForm1::ListBox1DragDrop(TObject*, TObject* Source, int, int)
{
    if (!dynamic_cast<TDirectoryListBox*>(Source))
        return;
    AddSelectedBrowserFolder();
}

void TForm1::AddSelectedBrowserFolder()
{
    const std::string path = DirectoryListBox1->GetItemPath(DirectoryListBox1->ItemIndex());
    if (!IsStorableFolder(path))
        throw Exception(UnstorableFolderMessage(path));
    if (ListBox1->Items()->IndexOf(path) < 0) {
        ListBox1->Items()->Add(path);
        Button1->SetEnabled(true);
    }
}

void TForm1::DirectoryListBox1KeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    const TShiftState modifiers = Shift & (ssShift | ssAlt | ssCtrl);
    const int selected = DirectoryListBox1->ItemIndex();
    if (Key == VK_INSERT && modifiers == 0) {
        Key = 0;
        // As with a drag, the drive's root is never added.
        if (selected > 0)
            AddSelectedBrowserFolder();
    } else if (Key == 'C' && modifiers == ssCtrl) {
        // The whole path, which paste and file managers take; the folder's
        // bare name would mean nothing elsewhere.
        Key = 0;
        if (selected >= 0) {
            TStringList folder;
            folder.Add(DirectoryListBox1->GetItemPath(selected));
            Clipboard()->SetFiles(&folder);
        }
    }
}

void TForm1::ListBox1DragFilesOver(TObject*, TStrings* Files, bool& Accept)
{
    Accept = false;
    for (int i = 0; i < Files->Count() && !Accept; ++i)
        Accept = DirectoryExists(Files->Get(i));
}

// A file manager's drag of files and folders together offers the folders:
// the files are left out without a word.
void TForm1::ListBox1DropFiles(TObject*, TStrings* Files) { AddFolders(Files, false); }

void TForm1::AddFolders(TStrings* Paths, bool nonFoldersRefused, std::string refused)
{
    bool added = false;
    for (int i = 0; i < Paths->Count(); ++i) {
        // Stored as dudezadezctl add stores it: "a/../b" is "b", never a
        // second spelling of a folder already listed.
        const std::string path = NormalizeFolderPath(Paths->Get(i), "/");
        std::string why;
        if (!DirectoryExists(path)) {
            if (!nonFoldersRefused)
                continue;
            why = Format(SNotAFolder, path);
        } else if (!IsStorableFolder(path))
            why = UnstorableFolderMessage(path);
        if (!why.empty()) {
            if (refused.empty())
                refused = why;
            continue;
        }
        if (ListBox1->Items()->IndexOf(path) < 0) {
            ListBox1->Items()->Add(path);
            FolderPresence->CheckFirst(path);
            added = true;
        }
    }
    if (added)
        Button1->SetEnabled(true);
    // The other folders stay added; the message names the first refused one.
    if (!refused.empty())
        throw Exception(refused);
}

void TForm1::ListBox1KeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    const TShiftState modifiers = Shift & (ssShift | ssAlt | ssCtrl);
    if (Key == VK_DELETE && modifiers == 0) {
        N1Click(N1);
        Key = 0;
    } else if (Key == 'V' && modifiers == ssCtrl) {
        TStringList files;
        Clipboard()->GetFiles(&files);
        Key = 0;
        // Text that names no folder by its full path would be taken relative
        // to a working folder the user never sees.
        const std::string relative = FirstRelativeLine(Clipboard()->AsText());
        AddFolders(&files, true, relative.empty() ? std::string() : Format(SNotAFullPath, relative));
    }
}

void TForm1::FormKeyDown(TObject*, unsigned short& Key, TShiftState Shift)
{
    const TShiftState modifiers = Shift & (ssShift | ssAlt | ssCtrl);
    if (Key == 'S' && modifiers == ssCtrl) {
        Key = 0;
        if (Button1->Enabled())
            SpeedButton1Click(Button1);
    } else if (Key == VK_F1 && modifiers == 0) {
        Key = 0;
        Button3Click(Button3);
    } else if (Key == 'Q' && modifiers == ssCtrl) {
        Key = 0;
        Button2Click(Button2);
    }
}

void TForm1::N1Click(TObject*)
{
    const int selected = ListBox1->ItemIndex();
    if (selected >= 0)
        ListBox1->Items()->Delete(selected);
    Button1->SetEnabled(true);
}

void TForm1::ListBox1DrawItem(TWinControl*, int Index, TRect Rect, TOwnerDrawState State)
{
    TCanvas* canvas = ListBox1->Canvas();
    const std::string path = ListBox1->Items()->Get(Index);
    // Rows in sight are checked before the rest of the list.
    FolderPresence->CheckFirst(path);
    const bool missing = FolderPresence->IsMissing(path);
    canvas->FillRect(Rect);
    if (missing)
        canvas->Draw(Rect.Left, Rect.Top, MissingFolder);
    else
        ImageList1->Draw(canvas, Rect.Left, Rect.Top, 0, true);
    // Set apart by slant and a darker grey, still readable on the list's green.
    if (missing && !(State & odSelected)) {
        canvas->Font.Color = clMissingFolderText;
        canvas->Font.Style |= fsItalic;
    }
    canvas->TextOut(Rect.Left + 20, Rect.Top, path);
}

void TForm1::ListBox1ItemHint(TObject*, int Index, std::string& Hint)
{
    if (FolderPresence->IsMissing(ListBox1->Items()->Get(Index)))
        Hint = "文件夹不存在";
}

void TForm1::FolderPresenceChange(TObject*) { ListBox1->Invalidate(); }

void TForm1::FormActivate(TObject*)
{
    // The first activation follows the check of FormCreate; later ones may
    // come after folders were made or removed elsewhere.
    if (activated_)
        FolderPresence->CheckAll(*ListBox1->Items());
    activated_ = true;
}
