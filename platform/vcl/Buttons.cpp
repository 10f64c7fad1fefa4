/*
 * Puts a QToolButton behind the control interface. The constructor creates the widget and
 * registers it with SetHandle; the setters and CaptionChanged then cast the control's widget back
 * to QToolButton unchecked, so the handle must stay of that type.
 */
#include "Buttons.h"

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

#include "ClassRegistry.h"
#include "QtHandles.h"

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner)
{
    auto* button = new QToolButton;
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    QObject::connect(button, &QToolButton::clicked, [this] { Click(); });
    // From here on the widget belongs to the control, whose base destructor deletes it.
    SetHandle(ToHandle(button));
}

const TPropertyTable& TSpeedButton::ClassProperties()
{
    // Built on the first call and shared by all speed buttons.
    static const TPropertyTable table
        = TProperties<TSpeedButton>(TControl::ClassProperties())
              .Bool("Flat", [](TSpeedButton* c, bool v) { c->SetFlat(v); })
              .Str("Glyph.Picture", [](TSpeedButton* c, const std::string& v) { c->SetGlyph(v); });
    return table;
}

const TPropertyTable& TSpeedButton::Properties() const { return ClassProperties(); }

void TSpeedButton::SetFlat(bool Value) { static_cast<QToolButton*>(WidgetOf(this))->setAutoRaise(Value); }

void TSpeedButton::SetGlyph(const std::string& ResourceName)
{
    glyph_.LoadFromResource(ResourceName);
    static_cast<QToolButton*>(WidgetOf(this))->setIcon(IconOf(glyph_));
}

void TSpeedButton::CaptionChanged() { static_cast<QToolButton*>(WidgetOf(this))->setText(FromUtf8(Caption())); }

void RegisterButtonsClasses() { RegisterClass<TSpeedButton>("TSpeedButton"); }
