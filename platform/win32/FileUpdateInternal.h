#pragma once
// What the units behind FileUpdate (FileReplace.h) share with each other;
// not for other callers. All of these fail with errno set.

#include "FileReplace.h"

#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace win32 {

// A settings file is small; anything bigger than this is not one we should
// go through in order to change a line.
constexpr off_t kMaxRewriteSize = off_t(1) << 30;

// ------------------------------------------------ paths and temporary files

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
bool SameFile(const struct stat& a, const struct stat& b);
// Makes renames and removals in folder durable; failures are ignored.
void SyncFolder(const std::string& folder);

// A temporary file of ours for the file called name: "." name ".tmp-" and six
// letters or digits.
bool IsTempFileOf(const std::string& entry, const std::string& name);

// A new temporary file beside the one called name. Removes the half-written
// file on every way out that is not a success, without disturbing the errno
// that tells why.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Create(const std::string& folder, const std::string& name);

    int Fd() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }
    bool Close();
    // Once renamed into place.
    void Keep() { path_.clear(); }

private:
    UniqueFd fd_;
    std::string path_;
};

// ------------------------------------------------ replace by rename

// Writes the spliced bytes to a new file beside path and renames it over path.
// The new file gets the old one's permission bits, owner and group, or mode
// 0600. EACCES or EPERM mean that nothing was replaced and that a rewrite in
// place may still do: the folder may not be written, the rename is refused (a
// sticky folder), or the owner or group could not be kept.
bool ReplaceFile(const std::string& path, const std::string& folder, const std::string& name, const SplicedBytes& bytes,
                 const CurrentFile& old, std::span<char> buffer);

// ------------------------------------------------ the undo record

// What a rewrite in place needs to be undone after a crash halfway through:
// the file's inode number and its bytes before and after. Kept beside the
// file as "." name ".undo" from just before the first byte changes until the
// new bytes are synced.
class UndoRecord {
public:
    static std::string PathFor(const std::string& folder, const std::string& name);

    UndoRecord() = default;
    ~UndoRecord() { Discard(); }
    UndoRecord(const UndoRecord&) = delete;
    UndoRecord& operator=(const UndoRecord&) = delete;

    // True without a record when the folder may not be written: the rewrite
    // goes ahead unprotected then. Any other failure stops it.
    bool Write(const std::string& folder, const std::string& name, ino_t inode, std::string_view old,
               std::string_view now);
    // Once the rewrite is synced, or undone.
    void Discard();
    // Keeps the record for the next writer: the rewrite could not be undone.
    void Keep() { path_.clear(); }

    struct Contents {
        unsigned long long inode = 0;
        std::string_view old;
        std::string_view now;
    };
    static bool Parse(std::string_view record, Contents& contents);

private:
    std::string path_;
    std::string folder_;
};

} // namespace win32
