/*
 * Wraps a Qt menu and its actions as components. InsertChild links an item and its menu by plain
 * pointers in both directions, so whichever is destroyed first must remove itself from the other.
 * A chosen entry travels from QAction::triggered through Click to OnClick.
 */
#include "Menus.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "ClassRegistry.h"
#include "PropertyTables.h"
#include "QtBridge.h"

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), action_(ToHandle(new QAction))
{
    // The lambda captures this; the connection ends when the destructor deletes the action.
    QObject::connect(QtAction(Handle()), &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    // Null for an item that was never inserted or whose menu has already gone.
    if (owningMenu_)
        owningMenu_->items_.erase(std::find(owningMenu_->items_.begin(), owningMenu_->items_.end(), this));
    delete QtAction(Handle());
}

const TPropertyTable& TMenuItem::ClassProperties()
{
    static const TPropertyTable table
        = TProperties<TMenuItem>(NoProperties())
              .Str("Caption", [](TMenuItem* c, const std::string& v) { c->SetCaption(v); })
              .Bool("Enabled", [](TMenuItem* c, bool v) { c->SetEnabled(v); })
              .Event("OnClick", TEventKind::Notify, &TMenuItem::OnClick);
    return table;
}

const TPropertyTable& TMenuItem::Properties() const { return ClassProperties(); }

void TMenuItem::SetCaption(const std::string& Value)
{
    caption_ = Value;
    QtAction(Handle())->setText(FromUtf8(Value));
}

void TMenuItem::SetEnabled(bool Value)
{
    enabled_ = Value;
    QtAction(Handle())->setEnabled(Value);
}

void TMenuItem::Click()
{
    // Without a handler nothing happens. Enabled is not consulted, so a direct call runs the
    // handler even on a disabled item.
    if (OnClick)
        CallHandler([&] { OnClick(this); });
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), menu_(ToHandle(new QMenu))
{
    // Menus use the system's Chinese UI font, as on the original desktop.
    TFont font;
    font.Name = "宋体";
    font.Height = -12;
    QtMenu(Handle())->setFont(ToQFont(font));
}

TPopupMenu::~TPopupMenu()
{
    DestroyComponents(); // the entries' actions leave the menu before it goes
    // Items that outlive the menu must forget it, or their destructors would erase themselves from
    // a destroyed vector.
    for (TMenuItem* item : items_)
        item->owningMenu_ = nullptr;
    delete QtMenu(Handle());
}

const TPropertyTable& TPopupMenu::ClassProperties()
{
    static const TPropertyTable table = TProperties<TPopupMenu>(NoProperties());
    return table;
}

const TPropertyTable& TPopupMenu::Properties() const { return ClassProperties(); }

bool TPopupMenu::InsertChild(TComponent* Child)
{
    auto* item = dynamic_cast<TMenuItem*>(Child);
    if (!item)
        return false;
    items_.push_back(item);
    item->owningMenu_ = this;
    // QMenu does not take ownership of an action added this way, so the item's destructor remains
    // the place that deletes it.
    QtMenu(Handle())->addAction(QtAction(item->Handle()));
    return true;
}

void TPopupMenu::Popup(int X, int Y) { QtMenu(Handle())->popup(QPoint(X, Y)); }

void RegisterMenusClasses()
{
    RegisterClass<TPopupMenu>("TPopupMenu");
    RegisterClass<TMenuItem>("TMenuItem");
}
