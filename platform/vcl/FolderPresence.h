#pragma once
// Which folders of a list exist, found out off the GUI thread so that a
// folder on a slow or hung network mount never holds the window up.
//
// One worker takes the folders one at a time: first those asked for with
// CheckFirst (the rows in sight), then the whole list of the last CheckAll.
// Each folder gets Timeout to answer; a folder that does not is left as it
// was, its look-up is abandoned to finish on its own, and the other folders
// of the same mount are skipped until it has. Results reach the GUI thread
// as OnChange, a few at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

class TFolderPresence {
public:
    enum class TState {
        Present,
        Missing,
        Unknown
    };
    // How one folder is looked at, and the mount a path lies on; tests give
    // their own. The defaults ask the file system (stat, mountinfo).
    using TProbe = std::function<TState(const std::string& Path)>;
    using TVolumeOf = std::function<std::string(const std::string& Path)>;

    explicit TFolderPresence(std::chrono::milliseconds Timeout = std::chrono::seconds(2), TProbe Probe = {},
                             TVolumeOf VolumeOf = {});
    ~TFolderPresence();
    TFolderPresence(const TFolderPresence&) = delete;
    TFolderPresence& operator=(const TFolderPresence&) = delete;

    // Whether the folder was found missing (or not a folder) when last checked.
    bool IsMissing(const std::string& Path) const;
    // Checks the folder before the rest, once per CheckAll.
    void CheckFirst(const std::string& Path);
    // Checks every folder of the list again, after those asked for first;
    // what is known stays known meanwhile.
    void CheckAll(const TStrings& List);

    // Runs on the GUI thread once states have changed.
    TNotifyEvent OnChange;

    struct TShared;

private:
    std::shared_ptr<TShared> shared_;
    class Notifier;
    std::unique_ptr<Notifier> notifier_;
};
