/*
 * Notices changes to one file in two ways: TakeEvents drains the inotify queue and sums it up, and
 * ChangedSinceRead compares a fresh stat with the stamp MarkRead kept. Neither uses the other's
 * state, so the stamp works even without a watch.
 */
#include "SettingsWatch.h"

#include "DaemonLog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsWatch::SettingsWatch(const std::string& path)
    : path_(path), name_(std::filesystem::path(path).filename().string()),
      inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!inotify_.Valid()
        || inotify_add_watch(inotify_.Get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)
               < 0)
        Log(LogLevel::Warning,
            "cannot watch " + folder + " (" + std::strerror(errno) + "); changes are noticed every few seconds");
}

SettingsWatch::Seen SettingsWatch::TakeEvents()
{
    Seen said = Seen::Nothing;
    if (!inotify_.Valid())
        return said;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(inotify_.Get(), buffer, sizeof(buffer))) > 0) {
        // Events vary in size: len counts the name with its padding NULs, and is 0 without a name.
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Changed stays once set: a write and then a rename give Changed, while two renames
            // alone give RenamedIn.
            if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) || (event->len > 0 && name_ == event->name))
                said = (event->mask & IN_MOVED_TO) && said != Seen::Changed ? Seen::RenamedIn : Seen::Changed;
            p += sizeof(inotify_event) + event->len;
        }
    }
    return said;
}

SettingsWatch::Stamp SettingsWatch::Now() const
{
    struct stat st {};
    // The default stamp's size of -1 tells a missing file from an empty one.
    if (stat(path_.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Taken before the read, so that a write during it leaves a differing stamp; taken afterwards, it
// would hide that write.
void SettingsWatch::MarkRead() { read_ = Now(); }

bool SettingsWatch::ChangedSinceRead() const { return !(Now() == read_); }
