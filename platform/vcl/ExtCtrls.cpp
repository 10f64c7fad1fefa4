/*
 * Shows a picture, a bevelled panel and a repeating timer, each through a Qt object that it
 * creates. The setters store their value first and then act on it: the image refits its bounds,
 * the panel asks for a repaint that reads the fields back, the timer starts over. The image and
 * panel chain their property tables to their base class's and are registered for forms, while the
 * timer is not registered here.
 */
#include "ExtCtrls.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "ClassRegistry.h"
#include "QtHandles.h"

// ---------------------------------------------------------------- TImage

TImage::TImage(TComponent* AOwner) : TControl(AOwner)
{
    // The alignment keeps a picture smaller than the control in its top left corner; a QLabel
    // would otherwise centre it vertically.
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetHandle(ToHandle(label));
}

const TPropertyTable& TImage::ClassProperties()
{
    static const TPropertyTable table
        = TProperties<TImage>(TControl::ClassProperties())
              .Bool("AutoSize", [](TImage* c, bool v) { c->SetAutoSize(v); })
              .Str("Picture.Picture", [](TImage* c, const std::string& v) { c->SetPicture(v); });
    return table;
}

const TPropertyTable& TImage::Properties() const { return ClassProperties(); }

// The pixmap is made for the widget's device pixel ratio at the time of this call.
void TImage::SetPicture(const std::string& ResourceName)
{
    picture_.LoadFromResource(ResourceName);
    static_cast<QLabel*>(WidgetOf(this))->setPixmap(PixmapOf(picture_, WidgetOf(this)->devicePixelRatioF()));
    FitToPicture();
}

void TImage::SetAutoSize(bool Value)
{
    autoSize_ = Value;
    FitToPicture();
}

// Both setters end here, so AutoSize and the picture can be set in either order. Without a picture
// the bounds stay, and turning AutoSize off does not bring back the earlier size.
void TImage::FitToPicture()
{
    if (autoSize_ && !picture_.Empty())
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

// ---------------------------------------------------------------- TPanel

namespace {

// Draws the panel's bevels (outer, then inner, each one pixel) and its
// caption centred, the way the classic panel looks.
class PanelWidget : public QWidget {
public:
    explicit PanelWidget(TPanel* owner) : owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
        const QPalette& pal = palette();
        // Captures r by reference, so each drawn bevel shrinks the area left for the next. On a
        // 100 by 30 panel a drawn outer bevel leaves 98 by 28 for the inner one; bvNone and
        // bvSpace draw nothing and leave r as it was.
        auto bevel = [&](TBevelCut cut) {
            if (cut != bvLowered && cut != bvRaised)
                return;
            const QColor topLeft = cut == bvLowered ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
            const QColor bottomRight = cut == bvLowered ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        };
        bevel(owner_->BevelOuter());
        bevel(owner_->BevelInner());
        // The pen still has the last bevel's colour here.
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, FromUtf8(owner_->Caption()));
    }

public:
    TPanel* owner_;
};

// A decorative panel is a filler without a name; asked each time, since the
// interface outlives a change of the setting.
class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(PanelWidget* panel) : QAccessibleWidget(panel), panel_(panel) {}
    QAccessible::Role role() const override
    {
        return panel_->owner_->Decorative() ? QAccessible::Whitespace : QAccessibleWidget::role();
    }
    QString text(QAccessible::Text t) const override
    {
        return panel_->owner_->Decorative() ? QString() : QAccessibleWidget::text(t);
    }

private:
    PanelWidget* panel_;
};

// Returning null leaves other objects to Qt's remaining factories. The cast identifies the panel
// because PanelWidget, having no Q_OBJECT, reports its class name as QWidget.
QAccessibleInterface* PanelFactory(const QString&, QObject* object)
{
    auto* panel = dynamic_cast<PanelWidget*>(object);
    return panel ? new PanelAccessible(panel) : nullptr;
}

} // namespace

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner)
{
    // A static initialiser, so the factory is installed once, with the first panel.
    static const bool accessible = [] {
        QAccessible::installFactory(PanelFactory);
        return true;
    }();
    (void)accessible;
    SetHandle(ToHandle(new PanelWidget(this)));
}

const TPropertyTable& TPanel::ClassProperties()
{
    // The order must match TBevelCut, since the position is cast to it: "bvRaised" is 2.
    static const std::vector<std::string> cuts = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
    static const TPropertyTable table
        = TProperties<TPanel>(TWinControl::ClassProperties())
              .Enum("BevelInner", cuts, [](TPanel* c, int v) { c->SetBevelInner(static_cast<TBevelCut>(v)); })
              .Enum("BevelOuter", cuts, [](TPanel* c, int v) { c->SetBevelOuter(static_cast<TBevelCut>(v)); });
    return table;
}

const TPropertyTable& TPanel::Properties() const { return ClassProperties(); }

void TPanel::SetBevelInner(TBevelCut Value)
{
    bevelInner_ = Value;
    WidgetOf(this)->update();
}

void TPanel::SetBevelOuter(TBevelCut Value)
{
    bevelOuter_ = Value;
    WidgetOf(this)->update();
}

// Needs no repaint: only the accessible interface reads this flag.
void TPanel::SetDecorative(bool Value) { decorative_ = Value; }

void TPanel::CaptionChanged() { WidgetOf(this)->update(); }

// ---------------------------------------------------------------- TTimer

struct TTimer::Clock {
    QTimer timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), clock_(std::make_unique<Clock>())
{
    // The timer is a member, so the connection that captures this ends with the object.
    QObject::connect(&clock_->timer, &QTimer::timeout, [this] {
        if (OnTimer)
            CallHandler([&] { OnTimer(this); });
    });
    // With the defaults the timer runs from construction, once a second; ticks before OnTimer is
    // set do nothing.
    Restart();
}

// Defined here, where Clock is complete, because unique_ptr must be able to delete it.
TTimer::~TTimer() = default;

const TPropertyTable& TTimer::Properties() const { return NoProperties(); }

void TTimer::SetEnabled(bool Value)
{
    enabled_ = Value;
    Restart();
}

void TTimer::SetInterval(unsigned Value)
{
    interval_ = Value;
    Restart();
}

// Starts the wait afresh even if nothing changed: setting 500 when 400 ms have passed puts the
// next tick 500 ms from now.
void TTimer::Restart()
{
    // An interval of 0 stops the timer, as it does in the class library.
    if (enabled_ && interval_ > 0)
        clock_->timer.start(static_cast<int>(interval_));
    else
        clock_->timer.stop();
}

void RegisterExtCtrlsClasses()
{
    RegisterClass<TImage>("TImage");
    RegisterClass<TPanel>("TPanel");
}
