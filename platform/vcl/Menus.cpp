#include "Menus.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "PropertyTables.h"
#include "QtBridge.h"

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), action_(ToHandle(new QAction))
{
    QObject::connect(QtAction(this), &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    if (owningMenu_)
        owningMenu_->items_.erase(std::find(owningMenu_->items_.begin(), owningMenu_->items_.end(), this));
    delete QtAction(this);
}

const TPropertyTable& TMenuItem::ClassProperties()
{
    static const TPropertyTable table =
        TProperties<TMenuItem>(TComponent::ClassProperties())
            .Str("Caption", [](TMenuItem* c, const std::string& v) { c->SetCaption(v); })
            .Bool("Enabled", [](TMenuItem* c, bool v) { c->SetEnabled(v); })
            .Event("OnClick", TEventKind::Notify, &TMenuItem::OnClick);
    return table;
}

const TPropertyTable& TMenuItem::Properties() const { return ClassProperties(); }

void TMenuItem::SetCaption(const std::string& Value)
{
    caption_ = Value;
    QtAction(this)->setText(FromUtf8(Value));
}

void TMenuItem::SetEnabled(bool Value)
{
    enabled_ = Value;
    QtAction(this)->setEnabled(Value);
}

void TMenuItem::Click()
{
    if (OnClick)
        CallHandler([&] { OnClick(this); });
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), menu_(ToHandle(new QMenu))
{
    // Menus use the system's Chinese UI font, as on the original desktop.
    TFont font;
    font.Name = "宋体";
    font.Height = -12;
    QtMenu(this)->setFont(ToQFont(font));
}

TPopupMenu::~TPopupMenu()
{
    DestroyComponents();  // the entries' actions leave the menu before it goes
    for (TMenuItem* item : items_)
        item->owningMenu_ = nullptr;
    delete QtMenu(this);
}

const TPropertyTable& TPopupMenu::ClassProperties()
{
    static const TPropertyTable table = TProperties<TPopupMenu>(TComponent::ClassProperties());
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
    QtMenu(this)->addAction(QtAction(item));
    return true;
}

void TPopupMenu::Popup(int X, int Y)
{
    QtMenu(this)->popup(QPoint(X, Y));
}
