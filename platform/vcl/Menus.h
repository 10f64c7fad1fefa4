#pragma once
// Pop-up menus and their entries.

#include <string>
#include <vector>

#include "Classes.h"

// What menus are shown with, opaque above the library (private/QtBridge.h).
struct TNativeMenu;
struct TNativeMenuItem;
class TPopupMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& Value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);

    TNotifyEvent OnClick;
    void Click();

    TNativeMenuItem* Handle() const { return action_; }

private:
    friend class TPopupMenu;
    TPopupMenu* owningMenu_ = nullptr;
    std::string caption_;
    bool enabled_ = true;
    TNativeMenuItem* action_;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    static const TPropertyTable& ClassProperties();
    const TPropertyTable& Properties() const override;

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int Index) const { return items_.at(Index); }
    bool InsertChild(TComponent* Child) override;

    // Opens the menu at a screen position and returns at once; a chosen
    // entry runs its OnClick from the event loop.
    void Popup(int X, int Y);
    TNativeMenu* Handle() const { return menu_; }

private:
    friend class TMenuItem;
    std::vector<TMenuItem*> items_;
    TNativeMenu* menu_;
};

// Makes this unit's classes known to the form reader.
void RegisterMenusClasses();
