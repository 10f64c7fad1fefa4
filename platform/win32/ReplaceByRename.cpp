// Replacing a file by rename: the new bytes go to a temporary file beside the
// old one, which is then renamed over it, so that readers and a crash see the
// old file or the new one, never a mix.

#include "FileUpdateInternal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace win32 {

bool ReplaceFile(const std::string& path, const std::string& folder, const std::string& name, const SplicedBytes& bytes,
                 const CurrentFile& old, std::span<char> buffer)
{
    TempFile temp;
    if (!temp.Create(folder, name))
        return false;
    if (!WriteSpliced(bytes, temp.Fd(), buffer))
        return false;
    mode_t mode = 0600;
    if (old.exists) {
        mode = old.status.st_mode & 07777;
        const bool othersFile = old.status.st_uid != geteuid() || old.status.st_gid != getegid();
        if (othersFile && fchown(temp.Fd(), old.status.st_uid, old.status.st_gid) != 0) {
            errno = EPERM; // the file would change hands: only root may give it back
            return false;
        }
    }
    if (fchmod(temp.Fd(), mode) != 0)
        return false;
    if (fsync(temp.Fd()) != 0)
        return false;
    if (!temp.Close())
        return false;
    if (rename(temp.Path().c_str(), path.c_str()) != 0)
        return false;
    temp.Keep();
    // Makes the rename itself durable. The new file is in place already, so a
    // failure here is no reason to report the write as failed.
    SyncFolder(folder);
    return true;
}

} // namespace win32
