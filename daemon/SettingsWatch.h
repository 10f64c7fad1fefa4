#pragma once
// How the daemon learns that the settings file changed: an inotify watch on
// its folder, for the file's own name (a writer's temporary file beside it
// is no change), and the file's stamp, for what the watch cannot see (the
// folder made after the start, a write without a close).
//
// The settings folder is held open and followed like a listed folder: when
// its path leads elsewhere (a folder above it renamed or covered), a file
// that appears at the settings file's path is not read; the file in the
// folder held is, wherever that folder is now.

#include "UniqueFd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

class SettingsWatch {
public:
    // Logs a warning when the folder cannot be watched; the stamp is then
    // all there is.
    explicit SettingsWatch(const std::string& path);

    // Readable when the watch has events.
    int Fd() const { return inotify_.Get(); }

    // What the watch said about the settings file since it was last read.
    enum class Seen {
        Nothing,
        // A file renamed to its name and nothing else: the file there may
        // be the one the last pass read already.
        RenamedIn,
        Changed,
    };
    // Reads the waiting events without blocking: Changed when one names the
    // file in another way (or events were lost).
    Seen TakeEvents();

    // Remembers the file as it is now, just before it is read.
    void MarkRead();
    // The next pass reads the file again whatever it is like.
    void Forget() { read_ = {}; }
    // Whether the file was replaced or written since MarkRead.
    bool ChangedSinceRead();

    // The settings file to read, and its folder: the paths given, or paths
    // through the folder held when the given one no longer leads to it.
    std::string FilePath() const;
    std::string FolderPath() const;
    // Why the settings are read elsewhere than at the path given; empty
    // while that path leads to the folder held.
    const std::string& Moved() const { return moved_; }

private:
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        std::int64_t mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp Now() const;
    // Holds the settings folder (again, when the one held was deleted) and
    // says whether its path still leads to it.
    void Follow();

    std::string path_;
    std::string folderPath_;
    std::string name_;
    UniqueFd inotify_;
    UniqueFd folder_;
    std::string moved_;
    Stamp read_;
};
