#pragma once
// The main window: the folder browser on the left, the protected-folder list
// on the right, and the Save, About, website and Exit commands.

#include <memory>

#include "Buttons.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "FolderPresence.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "ShellCtrls.h"
#include "StdCtrls.h"

class TForm1 : public TForm {
public: // published: bound by name from UnitMain.dfm
    TGroupBox* GroupBox1 = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TDriveComboBox* DriveComboBox1 = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* N1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TImageList* ImageList1 = nullptr;
    TSpeedButton* Button1 = nullptr;
    TSpeedButton* Button2 = nullptr;
    TSpeedButton* Button3 = nullptr;
    TButton* Button4 = nullptr;
    // What keeps the list in force: dudezadezctl run, or the guard.
    TLabel* ProtectionStatus = nullptr;
    void DirectoryListBox1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ListBox1DragDrop(TObject* Sender, TObject* Source, int X, int Y);
    void ListBox1DragOver(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept);
    void N1Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void ListBox1DrawItem(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State);
    void SpeedButton1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);

    // Set in FormCreate: events the form description does not bind.
    void ListBox1DragFilesOver(TObject* Sender, TStrings* Files, bool& Accept);
    void ListBox1DropFiles(TObject* Sender, TStrings* Files);
    void ListBox1KeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    void DirectoryListBox1KeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    void FormKeyDown(TObject* Sender, unsigned short& Key, TShiftState Shift);
    void ListBox1ItemHint(TObject* Sender, int Index, std::string& Hint);
    void FormActivate(TObject* Sender);
    void FolderPresenceChange(TObject* Sender);
    void ShowProtectionStatus(TObject* Sender);

    // Which listed folders exist, checked in the background.
    std::unique_ptr<TFolderPresence> FolderPresence;

public:
    explicit TForm1(TComponent* Owner);
    const TPublishedTable& Published() const override;

    // Watches the settings file's folder, so that the list follows changes
    // made elsewhere while the user has not edited it.
    TShellChangeNotifier* SettingsWatch = nullptr;
    // On the system list: looks at the guard's state, which changes without
    // a word to the window (it may stop, or be killed).
    TTimer* GuardStatePoll = nullptr;

private:
    void SettingsChanged(TObject* Sender);
    // Puts entries in the list, keeping the selection on the same entry.
    void ShowFolderList(TStringList entries);

    // The list as last loaded from or saved to the settings file: the user's
    // edits are the difference from it, and Save merges them into whatever
    // is stored by then.
    TStringList savedList_;
    // The settings file as last looked at, so that changes to other files
    // of its folder cost no reading.
    std::string seenStamp_;

    // Appends the folders among Paths, each made absolute with "." and ".."
    // taken out, as dudezadezctl add stores it. A name that cannot be stored
    // is refused with a message, and so is a path that is no folder when
    // nonFoldersRefused (a paste); refused is a refusal found before. The
    // message names the first refused path; the other folders are added.
    void AddFolders(TStrings* Paths, bool nonFoldersRefused, std::string refused = {});
    // Appends the folder selected in the browser, as a drop of it does.
    void AddSelectedBrowserFolder();
    TPicture MissingFolder;
    bool activated_ = false;
    // While Save of the system list waits for pkexec.
    bool saving_ = false;
};

extern TForm1* Form1;
