#pragma once
// The folder browser's controls: the drive selector and the folder list.
//
// On Linux a drive is the root "/" or the mount point of a mounted storage
// volume (FileSystemDrives.h). The folder list shows the drive's root as
// item 0, the folders on the way down, the current folder, then the current
// folder's subfolders (FolderListing.h). Paths are byte strings.

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"
#include "StdCtrls.h"
#include "VclStrings.h"

class TDirectoryListBox;

class TDriveComboBox : public TWinControl {
public:
    explicit TDriveComboBox(TComponent* AOwner);
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;
    std::string DefaultAccessibleName() const override { return SDriveName; }

    // The selected drive's root path.
    const std::string& Drive() const { return drive_; }
    void SetDrive(const std::string& Root);
    int DriveCount() const { return static_cast<int>(drives_.size()); }
    const std::string& Drives(int Index) const { return drives_.at(Index); }
    // Reads the mounted drives again (they come and go).
    void RefreshDrives();

    void SetDirList(TDirectoryListBox* Value);

    TNotifyEvent OnChange;

protected:
    void ColorChanged() override;

private:
    void Chosen(int Index);

    std::vector<std::string> drives_;
    std::string drive_;
    TDirectoryListBox* dirList_ = nullptr;
};

class TDirectoryListBox : public TCustomListBox {
public:
    explicit TDirectoryListBox(TComponent* AOwner);
    ~TDirectoryListBox() override;
    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    const std::string& Directory() const { return directory_; }
    // Opens a folder: lists its chain and its subfolders and selects it.
    void SetDirectory(const std::string& Path);
    const std::string& Drive() const { return drive_; }
    // Moves to the root of a drive.
    void SetDrive(const std::string& Root);

    int Count() const;
    // The full path of an item: the drive root for item 0 (with its trailing
    // "/"), the current folder's path joined with a subfolder's name.
    std::string GetItemPath(int Index) const;
    // The text an item shows (the root's path, a folder's name), as bytes.
    std::string ItemText(int Index) const;
    // Opens the selected item, as a double click does.
    void OpenCurrent();

    TNotifyEvent OnChange;
    // Told when the list moves to another drive (the linked drive selector).
    std::function<void()> DriveChanged;

private:
    std::string directory_;
    std::string drive_;
};

// Makes this unit's classes known to the form reader.
void RegisterFileCtrlClasses();
