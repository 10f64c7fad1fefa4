/*
 * Keeps controls and their Qt widgets in step. State such as bounds, caption, font and visibility
 * lives in the control and is pushed to the widget when there is one. SetHandle marks the widget
 * with its control, which lets FromHandle lead from a widget under the mouse back to the control.
 * Small adapter classes carry events and drags from the Qt side to methods such as KeyDown and
 * DragOver, which run the handlers through CallHandler. TWinControl adds children, and with them
 * font inheritance and the tab order.
 */
#include "Controls.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

#include "ControlEvents.h"
#include "DragManager.h"
#include "Menus.h"
#include "QtBridge.h"

namespace {

// The widget property that holds the control's address; SetHandle and MarkMouseHandle write it,
// FromHandle reads it.
const char* const ControlProperty = "vcl.control";

// What the event filters of a control's widgets ask of the control.
class ControlTarget final : public ControlEventTarget {
public:
    explicit ControlTarget(TControl* control) : control_(control) {}

    bool HasPopupMenu() const override { return control_->PopupMenu() != nullptr; }
    // Needs HasPopupMenu to have answered true: the menu is used without a check.
    void PopupMenuAt(int x, int y) override { control_->PopupMenu()->Popup(x, y); }
    bool Dragging() const override { return control_->Dragging(); }

    // The window the control is in looks at the key first (when it previews
    // keys), then the control; either may consume it.
    bool KeyPressed(unsigned short key, TShiftState shift) override
    {
        TControl* top = control_;
        while (top->Parent())
            top = top->Parent();
        // A control without a parent is the top itself and goes straight to KeyDown.
        if (top != control_) {
            top->PreviewKeyDown(key, shift);
            if (key == 0)
                return true;
        }
        control_->KeyDown(key, shift);
        // A key set to 0 counts as consumed; KeyDown takes it by reference so that a handler can
        // do that.
        return key == 0;
    }

    bool FilesOver(TStrings* files) override { return control_->DragFilesOver(files); }
    void FilesDropped(TStrings* files) override { control_->DropFiles(files); }

private:
    TControl* control_;
};

// How the drag protocol sees controls.
class ControlParticipants final : public DragParticipants {
public:
    TControl* ControlAt(QPoint global) const override
    {
        // The widget found may be an inner part of a control, or belong to none; FromHandle climbs
        // to the nearest marked one or gives nullptr.
        QWidget* w = QApplication::widgetAt(global);
        return w ? TControl::FromHandle(ToHandle(w)) : nullptr;
    }

    QWidget* MouseWidget(TControl* control) const override { return QtWidget(control->MouseHandle()); }

    bool Over(TControl* target, TControl* source, QPoint global, TDragState state) const override
    {
        // Handlers expect coordinates of the target, so the screen position is converted for
        // whichever control is under the mouse.
        const TPoint p = target->ScreenToClient({global.x(), global.y()});
        return target->DragOver(source, p.X, p.Y, state);
    }

    void Drop(TControl* target, TControl* source, QPoint global) const override
    {
        const TPoint p = target->ScreenToClient({global.x(), global.y()});
        target->DragDrop(source, p.X, p.Y);
    }
};

} // namespace

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    // Children first: their widgets live inside ours.
    DestroyComponents();
    // The drag manager may hold this control as its source, which Dragging compares with, and has
    // to drop the pointer before the object is gone.
    DragManager::Instance().Forget(this);
    if (parent_) {
        // The parent need not be the owner, so leaving the owner's list does not take the control
        // out of this one.
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete QtWidget(widget_);
}

const TPropertyTable& TControl::ClassProperties()
{
    // Built once, on the first call. The setters run the same methods as code does, so a property
    // read from a form has the same side effects.
    static const TPropertyTable table
        = TProperties<TControl>(NoProperties())
              .Int("Left", [](TControl* c, int v) { c->SetLeft(v); })
              .Int("Top", [](TControl* c, int v) { c->SetTop(v); })
              .Int("Width", [](TControl* c, int v) { c->SetWidth(v); })
              .Int("Height", [](TControl* c, int v) { c->SetHeight(v); })
              .Str("Caption", [](TControl* c, const std::string& v) { c->SetCaption(v); })
              .Str("Hint", [](TControl* c, const std::string& v) { c->SetHint(v); })
              .Bool("ShowHint", [](TControl* c, bool v) { c->SetShowHint(v); })
              .Bool("Enabled", [](TControl* c, bool v) { c->SetEnabled(v); })
              .Bool("Visible", [](TControl* c, bool v) { c->SetVisible(v); })
              .Value("Color", [](TControl* c, const TDfmValue& v) { c->SetColor(DfmAsColor(v)); })
              .Str("Font.Name",
                   [](TControl* c, const std::string& v) {
                       // EditFont comes first because it also detaches the font from the parent's;
                       // FontChanged then shows the result and passes it to children.
                       c->EditFont().Name = v;
                       c->FontChanged();
                   })
              .Int("Font.Height",
                   [](TControl* c, int v) {
                       c->EditFont().Height = v;
                       c->FontChanged();
                   })
              .Value("Font.Charset",
                     [](TControl* c, const TDfmValue& v) {
                         // The comparison with 0 depends on the order of the names:
                         // DEFAULT_CHARSET must stay first in the list.
                         c->EditFont().Charset = DfmAsEnum(v, {"DEFAULT_CHARSET", "GB2312_CHARSET"}) == 0
                                                     ? DEFAULT_CHARSET
                                                     : GB2312_CHARSET;
                         c->FontChanged();
                     })
              .Value("Font.Color",
                     [](TControl* c, const TDfmValue& v) {
                         c->EditFont().Color = DfmAsColor(v);
                         c->FontChanged();
                     })
              .SetOf("Font.Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
                     [](TControl* c, unsigned v) {
                         c->EditFont().Style = v;
                         c->FontChanged();
                     })
              .Reference<TPopupMenu>("PopupMenu", [](TControl* c, TPopupMenu* menu) { c->SetPopupMenu(menu); })
              .Event("OnClick", TEventKind::Notify, &TControl::OnClick)
              .Event("OnMouseDown", TEventKind::Mouse, &TControl::OnMouseDown)
              .Event("OnDragOver", TEventKind::DragOver, &TControl::OnDragOver)
              .Event("OnDragDrop", TEventKind::DragDrop, &TControl::OnDragDrop);
    return table;
}

const TPropertyTable& TControl::Properties() const { return ClassProperties(); }

// Adopts the widget: the destructor deletes it. Called by a derived class once its widget exists;
// before that, setters just store their values. The font is applied here, while bounds and
// visibility follow in SetParent.
void TControl::SetHandle(HWND Handle)
{
    widget_ = Handle;
    QWidget* widget = QtWidget(Handle);
    widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    WatchPopupMenu(widget, std::make_shared<ControlTarget>(this));
    WatchKeys(widget, std::make_shared<ControlTarget>(this));
    widget->setFont(ToQFont(font_));
}

// For an inner widget that receives the mouse in place of the outer one. It gets the mark and the
// popup menu, but no key watching, and it is not stored.
void TControl::MarkMouseHandle(HWND Handle)
{
    QWidget* Widget = QtWidget(Handle);
    Widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    WatchPopupMenu(Widget, std::make_shared<ControlTarget>(this));
}

TControl* TControl::FromHandle(HWND Handle)
{
    // Climbs until a marked widget is found. The search ends at a window after checking it, so an
    // unmarked dialog is not taken for part of the window it belongs to.
    for (QWidget* w = QtWidget(Handle); w; w = w->parentWidget()) {
        QVariant v = w->property(ControlProperty);
        if (v.isValid())
            return static_cast<TControl*>(v.value<void*>());
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void TControl::SetParent(TWinControl* AParent)
{
    // Setting the same parent again keeps the control's place among its siblings, which decides
    // between equal tab orders.
    if (parent_ == AParent)
        return;
    if (parent_) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = AParent;
    if (!parent_)
        return;
    parent_->controls_.push_back(this);
    if (widget_) {
        // Qt's setParent hides the widget and moves it to (0, 0), so bounds and visibility have to
        // be applied again after it.
        QtWidget(widget_)->setParent(QtWidget(parent_->ContainerHandle()));
        ApplyBounds();
        QtWidget(widget_)->setVisible(visible_);
    }
    if (parentFont_)
        PropagateParentFont();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    ApplyBounds();
}

void TControl::ApplyBounds()
{
    // Without a widget the numbers are just kept; SetParent applies them later.
    if (widget_)
        QtWidget(widget_)->setGeometry(left_, top_, width_, height_);
}

void TControl::SetCaption(const std::string& Value)
{
    caption_ = Value;
    // Derived classes show the caption their own way here, so caption_ must already hold the new
    // value.
    CaptionChanged();
    // A name taken from the caption follows it: a screen reader hears what
    // is shown now, not what was shown when the form was loaded.
    if (widget_ && accessibleName_.empty())
        QtWidget(widget_)->setAccessibleName(FromUtf8(AccessibleName()));
}

void TControl::SetHint(const std::string& Value)
{
    hint_ = Value;
    if (!widget_)
        return;
    // The tool tip depends on ShowHint, but the accessible description carries the hint either
    // way.
    QtWidget(widget_)->setToolTip(showHint_ ? FromUtf8(hint_) : QString());
    QtWidget(widget_)->setAccessibleDescription(FromUtf8(AccessibleDescription()));
}

void TControl::SetShowHint(bool Value)
{
    showHint_ = Value;
    // Passing the hint again makes the tool tip appear or vanish at once.
    SetHint(hint_);
}

void TControl::SetColor(TColor Value)
{
    color_ = Value;
    ColorChanged();
}

void TControl::ColorChanged()
{
    if (!widget_)
        return;
    // Starts from the widget's own palette so that the other colour roles stay as they are.
    QPalette palette = QtWidget(widget_)->palette();
    palette.setColor(QPalette::Window, ToQColor(color_));
    QtWidget(widget_)->setPalette(palette);
    // Without this a child widget would not paint its Window colour and the parent's background
    // would show.
    QtWidget(widget_)->setAutoFillBackground(true);
}

TFont& TControl::EditFont()
{
    // Asking for the font to edit ends its inheritance: later changes of the parent's font pass
    // this control by. The caller has to call FontChanged after the edit, since nothing reaches
    // the widget before that.
    parentFont_ = false;
    return font_;
}

void TControl::FontChanged()
{
    if (widget_)
        QtWidget(widget_)->setFont(ToQFont(font_));
    // Carries the change down the tree: PropagateParentFont copies the font into a child and calls
    // FontChanged there. A child with a font of its own is skipped, and so is everything below it.
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (TControl* child : self->controls_)
            if (child->parentFont_)
                child->PropagateParentFont();
    }
}

void TControl::PropagateParentFont()
{
    // Equal fonts end the descent here, which saves setting the same font on a whole subtree.
    if (!parent_ || font_ == parent_->font_)
        return;
    font_ = parent_->font_;
    FontChanged();
}

void TControl::SetEnabled(bool Value)
{
    enabled_ = Value;
    if (widget_)
        QtWidget(widget_)->setEnabled(Value);
}

void TControl::SetVisible(bool Value)
{
    visible_ = Value;
    // A widget without a parent would open as a window of its own, so until then the wish is just
    // stored and SetParent carries it out.
    if (widget_ && parent_)
        QtWidget(widget_)->setVisible(Value);
}

void TControl::Loaded()
{
    // The parent's font may have been set after this control was placed, so it is taken over once
    // more now that the form is complete.
    if (parentFont_)
        PropagateParentFont();
    if (widget_) {
        // The name can come from the parent's caption or the component's name, which may not have
        // been known when the widget was made.
        QtWidget(widget_)->setAccessibleName(FromUtf8(AccessibleName()));
        QtWidget(widget_)->setAccessibleDescription(FromUtf8(AccessibleDescription()));
    }
}

std::string TControl::AccessibleName() const
{
    // Goes from the most specific source to the least: an explicit name, the caption, the class's
    // default, then the parent's caption. The component's own name serves only a control without a
    // parent; a parent with an empty caption gives an empty name.
    if (!accessibleName_.empty())
        return accessibleName_;
    if (!caption_.empty())
        return caption_;
    std::string own = DefaultAccessibleName();
    if (!own.empty())
        return own;
    return parent_ ? parent_->Caption() : Name();
}

std::string TControl::AccessibleDescription() const
{
    // The space is added only between two texts: "Find" and "Press F3" give "Find Press F3", while
    // either alone stays as it is.
    if (hint_.empty() || keyHelp_.empty())
        return hint_ + keyHelp_;
    return hint_ + " " + keyHelp_;
}

void TControl::SetAccessibleName(const std::string& Value)
{
    accessibleName_ = Value;
    // Goes through AccessibleName, so setting an empty value brings back the caption and the other
    // fallbacks.
    if (widget_)
        QtWidget(widget_)->setAccessibleName(FromUtf8(AccessibleName()));
}

void TControl::SetKeyHelp(const std::string& Value)
{
    keyHelp_ = Value;
    if (widget_)
        QtWidget(widget_)->setAccessibleDescription(FromUtf8(AccessibleDescription()));
}

void TControl::Invalidate()
{
    if (widget_)
        QtWidget(widget_)->update();
    // Updating the outer widget does not repaint a separate inner one, such as the viewport of a
    // list.
    if (QWidget* inner = QtWidget(MouseHandle()); inner && inner != QtWidget(widget_))
        inner->update();
}

void TControl::DragAcceptFiles(bool Accept)
{
    // Drops are registered on the widget that gets the mouse, which may be the inner one.
    if (QWidget* target = QtWidget(MouseHandle()))
        AcceptFileDrops(target, std::make_shared<ControlTarget>(this), Accept);
}

TPoint TControl::ScreenToClient(TPoint Screen) const
{
    // The result is relative to the widget that gets the mouse, as are the positions given to
    // mouse handlers. The control must have its widget by now.
    QPoint p = QtWidget(MouseHandle())->mapFromGlobal(QPoint(Screen.X, Screen.Y));
    return {p.x(), p.y()};
}

void TControl::Click()
{
    if (OnClick)
        CallHandler([&] { OnClick(this); });
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        CallHandler([&] { OnMouseDown(this, Button, Shift, X, Y); });
}

bool TControl::DragOver(TObject* Source, int X, int Y, TDragState State)
{
    // A control without an OnDragOver handler accepts nothing.
    bool accept = false;
    if (OnDragOver) {
        // A handler that leaves Accept alone accepts the drag; refusing takes an explicit false.
        accept = true;
        CallHandler([&] { OnDragOver(this, Source, X, Y, State, accept); });
    }
    return accept;
}

void TControl::DragDrop(TObject* Source, int X, int Y)
{
    if (OnDragDrop)
        CallHandler([&] { OnDragDrop(this, Source, X, Y); });
}

void TControl::KeyDown(unsigned short& Key, TShiftState Shift)
{
    if (OnKeyDown)
        CallHandler([&] { OnKeyDown(this, Key, Shift); });
}

bool TControl::DragFilesOver(TStrings* Files)
{
    bool accept = false;
    // Unlike DragOver, the answer starts as false and the handler has to set it. Without
    // OnDropFiles there is nobody to take the files, so the question is not even asked.
    if (OnDragFilesOver && OnDropFiles)
        CallHandler([&] { OnDragFilesOver(this, Files, accept); });
    return accept;
}

void TControl::DropFiles(TStrings* Files)
{
    if (OnDropFiles)
        CallHandler([&] { OnDropFiles(this, Files); });
}

void TControl::BeginDrag(bool Immediate, int Threshold)
{
    // The drag goes on after this call returns, so the object has to outlive it; having no state,
    // one serves all controls.
    static const ControlParticipants participants;
    DragManager::Instance().Begin(participants, this, Immediate,
                                  Threshold < 0 ? DragManager::DefaultThreshold : Threshold);
}

bool TControl::Dragging() const { return DragManager::Instance().Source() == this; }

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    // While controls_ still exists: owned children leave it as they go.
    DestroyComponents();
    // Children owned elsewhere outlive this control: their widgets must not
    // go down with ours.
    for (TControl* child : controls_) {
        // Clearing the pointer keeps the child's destructor from reaching into this control's list
        // later. SetParent(nullptr) would not do here, as it erases from the very list being
        // walked.
        child->parent_ = nullptr;
        if (child->widget_)
            QtWidget(child->Handle())->setParent(nullptr);
    }
    controls_.clear();
}

const TPropertyTable& TWinControl::ClassProperties()
{
    static const TPropertyTable table = TProperties<TWinControl>(TControl::ClassProperties())
                                            .Int("TabOrder", [](TWinControl* c, int v) { c->SetTabOrder(v); })
                                            // The input method a control asks for while it has the focus: read
                                            // and let go, since Linux input methods follow the user's choice.
                                            .Str("ImeName", [](TWinControl*, const std::string&) {});
    return table;
}

const TPropertyTable& TWinControl::Properties() const { return ClassProperties(); }

bool TWinControl::InsertChild(TComponent* Child)
{
    auto* control = dynamic_cast<TControl*>(Child);
    if (!control)
        return false;
    // Sets the parent alone; the owner stays the one given to the constructor.
    control->SetParent(this);
    return true;
}

bool TWinControl::Focused() const
{
    QWidget* focus = QApplication::focusWidget();
    // In a control made of two widgets either may hold the focus.
    return focus && (focus == QtWidget(widget_) || focus == QtWidget(MouseHandle()));
}

void TWinControl::SetFocus()
{
    if (QtWidget(widget_))
        QtWidget(widget_)->setFocus(Qt::OtherFocusReason);
}

void TWinControl::CollectTabChain(std::vector<TWinControl*>& chain) const
{
    std::vector<TWinControl*> children;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            children.push_back(w);
    // A stable sort keeps children with equal TabOrder in the order they were added.
    std::stable_sort(children.begin(), children.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (TWinControl* child : children) {
        // A container that takes no focus is left out, but its children still follow in its place.
        // With such a panel at 0 holding edits at 0 and 1, and a button at 1 beside it, the chain
        // is first edit, second edit, button.
        if (child->Handle() && QtWidget(child->Handle())->focusPolicy() != Qt::NoFocus)
            chain.push_back(child);
        child->CollectTabChain(chain);
    }
}

void TWinControl::ApplyTabOrder()
{
    std::vector<TWinControl*> chain;
    CollectTabChain(chain);
    // Links neighbours from front to back: A, B, C gives (A, B), then (B, C). The order matters,
    // as each call puts its second widget right behind its first. This is a one-time pass: it has
    // to run again after controls or tab orders change.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(QtWidget(chain[i - 1]->Handle()), QtWidget(chain[i]->Handle()));
}
