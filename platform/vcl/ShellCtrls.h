#pragma once
// Notice of changes in a folder of the file system.

#include <memory>
#include <string>

#include "Classes.h"

// Raises OnChange when an entry of the folder Root is created, removed,
// renamed, written or has its attributes changed; changes that come close
// together (within about 50 ms) raise it once. A folder that does not exist
// (yet) is not watched, and nothing is raised for it.
class TShellChangeNotifier : public TComponent {
public:
    explicit TShellChangeNotifier(TComponent* AOwner);
    ~TShellChangeNotifier() override;
    const TPropertyTable& Properties() const override;

    const std::string& Root() const { return root_; }
    void SetRoot(const std::string& Value);

    TNotifyEvent OnChange;

private:
    struct Watch;
    std::string root_;
    std::unique_ptr<Watch> watch_;
};
