#include "SettingsWatch.h"

#include "DaemonLog.h"
#include "HeldFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsWatch::SettingsWatch(const std::string& path)
    : path_(path),
      folderPath_(std::filesystem::path(path).parent_path().string()),
      name_(std::filesystem::path(path).filename().string()),
      inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    // The watch is on the folder itself, so it follows the folder as the
    // descriptor does.
    if (!inotify_.Valid()
        || inotify_add_watch(inotify_.Get(), folderPath_.c_str(),
                             IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)
               < 0)
        Log(LogLevel::Warning,
            "cannot watch " + folderPath_ + " (" + std::strerror(errno) + "); changes are noticed every few seconds");
    Follow();
}

void SettingsWatch::Follow()
{
    if (!folder_.Valid() || HeldFileDeleted(folder_.Get()))
        folder_.Reset(open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    moved_.clear();
    struct stat held {
    }, atPath{};
    if (!folder_.Valid() || fstat(folder_.Get(), &held) != 0)
        return;
    if (stat(folderPath_.c_str(), &atPath) == 0 && atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino)
        return;
    const std::string now
        = HeldFilePath(folder_.Get(), {KernelDeviceNumber(held.st_dev), static_cast<std::uint64_t>(held.st_ino)});
    moved_ = folderPath_ + " now leads " + WherePathLeads(folderPath_.c_str())
             + ", not to the settings folder in force: " + name_
             + " there is not read; the guard reads the one in the folder it had, "
             + (now.empty() ? std::string("now out of reach of every path") : "now at " + now);
}

std::string SettingsWatch::FolderPath() const
{
    return moved_.empty() ? folderPath_ : "/proc/self/fd/" + std::to_string(folder_.Get());
}

std::string SettingsWatch::FilePath() const { return moved_.empty() ? path_ : FolderPath() + "/" + name_; }

SettingsWatch::Seen SettingsWatch::TakeEvents()
{
    Seen said = Seen::Nothing;
    if (!inotify_.Valid())
        return said;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(inotify_.Get(), buffer, sizeof(buffer))) > 0) {
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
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
    if (stat(FilePath().c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

void SettingsWatch::MarkRead()
{
    Follow();
    read_ = Now();
}

bool SettingsWatch::ChangedSinceRead()
{
    Follow();
    return !(Now() == read_);
}
