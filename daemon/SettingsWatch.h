#pragma once
// How the daemon learns that the settings file changed: an inotify watch on
// its folder, for the file's own name (a writer's temporary file beside it
// is no change), and the file's stamp, for what the watch cannot see (the
// folder made after the start, a write without a close).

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
    bool ChangedSinceRead() const;

private:
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        std::int64_t mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp Now() const;

    std::string path_;
    std::string name_;
    UniqueFd inotify_;
    Stamp read_;
};
