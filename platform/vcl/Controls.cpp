#include "Controls.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "DragManager.h"
#include "Forms.h"
#include "Menus.h"
#include "QtBridge.h"
#include "UriList.h"

namespace {

const char* const ControlProperty = "vcl.control";

// Opens a control's pop-up menu on the context-menu request of its widgets:
// a right click, the Menu key, or Shift+F10.
class PopupMenuFilter : public QObject {
public:
    PopupMenuFilter(TControl* control, QWidget* watched) : QObject(watched), control_(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!control_->PopupMenu())
            return false;
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            const bool shiftF10 = k->key() == Qt::Key_F10 && (k->modifiers() & Qt::ShiftModifier);
            if (!shiftF10 && k->key() != Qt::Key_Menu)
                return false;
            auto* w = static_cast<QWidget*>(watched);
            const QPoint at = w->mapToGlobal(KeyboardMenuPoint(w));
            control_->PopupMenu()->Popup(at.x(), at.y());
            return true;
        }
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (control_->Dragging())
            return true;
        control_->PopupMenu()->Popup(e->globalPos().x(), e->globalPos().y());
        return true;
    }

private:
    // Below the current item of a list, else the widget's top-left corner.
    static QPoint KeyboardMenuPoint(QWidget* w)
    {
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QRect item = view->visualRect(view->currentIndex());
            if (item.isValid())
                return view->viewport()->mapTo(view, item.bottomLeft());
        }
        return QPoint(0, 0);
    }

    TControl* control_;
};

// The virtual-key code of a Qt key; 0 for keys the library does not name.
unsigned short VirtualKey(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<unsigned short>(key);  // the same codes
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<unsigned short>(0x70 + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

// Runs OnKeyDown for a key pressed in a control: first the form's, when the
// form previews keys, then the control's; either may consume the key.
class KeyFilter : public QObject {
public:
    KeyFilter(TControl* control, QWidget* watched) : QObject(watched), control_(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key the focus widget leaves travels up to its parents: it is
        // handled once, where it was pressed.
        if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
            return false;
        auto* k = static_cast<QKeyEvent*>(event);
        unsigned short key = VirtualKey(k->key());
        if (key == 0)
            return false;
        const TShiftState shift = ToShiftState(k->modifiers(), Qt::NoButton);
        TControl* top = control_;
        while (top->Parent())
            top = top->Parent();
        auto* form = dynamic_cast<TForm*>(top);
        if (form && form != control_ && form->KeyPreview) {
            form->KeyDown(key, shift);
            if (key == 0)
                return true;
        }
        control_->KeyDown(key, shift);
        return key == 0;
    }

private:
    TControl* control_;
};

// Takes drops of text/uri-list from other programs for a control. Whether
// the files are accepted is asked once, when the drag comes in.
class FileDropFilter : public QObject {
public:
    FileDropFilter(TControl* control, QWidget* watched) : QObject(watched), control_(control) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            TStringList files;
            accepted_ = ReadFiles(e->mimeData(), files) && control_->DragFilesOver(&files);
            Answer(e);
            return true;
        }
        case QEvent::DragMove:
            Answer(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::DragLeave:
            accepted_ = false;
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            TStringList files;
            const bool any = accepted_ && ReadFiles(e->mimeData(), files);
            Answer(e);
            accepted_ = false;
            if (any)
                control_->DropFiles(&files);
            return true;
        }
        default:
            return false;
        }
    }

private:
    static bool ReadFiles(const QMimeData* mime, TStringList& files)
    {
        if (!mime || !mime->hasFormat(QStringLiteral("text/uri-list")))
            return false;
        const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
        for (std::string& path : LocalPathsOfUriList(std::string_view(list.constData(), static_cast<size_t>(list.size()))))
            files.Add(path);
        return files.Count() > 0;
    }

    void Answer(QDropEvent* e) const
    {
        if (!accepted_) {
            e->ignore();
            return;
        }
        // Adding a folder to the list copies its name; the source keeps it.
        if (e->possibleActions() & Qt::CopyAction) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->acceptProposedAction();
        }
    }

    TControl* control_;
    bool accepted_ = false;
};

}  // namespace

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    // Children first: their widgets live inside ours.
    DestroyComponents();
    DragManager::Instance().Forget(this);
    if (parent_) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete QtWidget(widget_);
}

const TPropertyTable& TControl::ClassProperties()
{
    static const TPropertyTable table =
        TProperties<TControl>(TComponent::ClassProperties())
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
            .Str("Font.Name", [](TControl* c, const std::string& v) { c->EditFont().Name = v; c->FontChanged(); })
            .Int("Font.Height", [](TControl* c, int v) { c->EditFont().Height = v; c->FontChanged(); })
            .Value("Font.Charset", [](TControl* c, const TDfmValue& v) {
                c->EditFont().Charset =
                    DfmAsEnum(v, {"DEFAULT_CHARSET", "GB2312_CHARSET"}) == 0 ? DEFAULT_CHARSET : GB2312_CHARSET;
                c->FontChanged();
            })
            .Value("Font.Color", [](TControl* c, const TDfmValue& v) { c->EditFont().Color = DfmAsColor(v); c->FontChanged(); })
            .SetOf("Font.Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
                   [](TControl* c, unsigned v) { c->EditFont().Style = v; c->FontChanged(); })
            .Reference<TPopupMenu>("PopupMenu", [](TControl* c, TPopupMenu* menu) { c->SetPopupMenu(menu); })
            .Event("OnClick", TEventKind::Notify, &TControl::OnClick)
            .Event("OnMouseDown", TEventKind::Mouse, &TControl::OnMouseDown)
            .Event("OnDragOver", TEventKind::DragOver, &TControl::OnDragOver)
            .Event("OnDragDrop", TEventKind::DragDrop, &TControl::OnDragDrop);
    return table;
}

const TPropertyTable& TControl::Properties() const { return ClassProperties(); }

void TControl::SetHandle(HWND Handle)
{
    widget_ = Handle;
    QWidget* widget = QtWidget(Handle);
    widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    widget->installEventFilter(new PopupMenuFilter(this, widget));
    widget->installEventFilter(new KeyFilter(this, widget));
    widget->setFont(ToQFont(font_));
}

void TControl::MarkMouseHandle(HWND Handle)
{
    QWidget* Widget = QtWidget(Handle);
    Widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    Widget->installEventFilter(new PopupMenuFilter(this, Widget));
}

TControl* TControl::FromHandle(HWND Handle)
{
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
        WidgetOf(this)->setParent(QtWidget(parent_->ContainerHandle()));
        ApplyBounds();
        WidgetOf(this)->setVisible(visible_);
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
    if (widget_)
        WidgetOf(this)->setGeometry(left_, top_, width_, height_);
}

void TControl::SetCaption(const std::string& Value)
{
    caption_ = Value;
    CaptionChanged();
}

void TControl::SetHint(const std::string& Value)
{
    hint_ = Value;
    if (widget_)
        WidgetOf(this)->setToolTip(showHint_ ? FromUtf8(hint_) : QString());
}

void TControl::SetShowHint(bool Value)
{
    showHint_ = Value;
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
    QPalette palette = WidgetOf(this)->palette();
    palette.setColor(QPalette::Window, ToQColor(color_));
    WidgetOf(this)->setPalette(palette);
    WidgetOf(this)->setAutoFillBackground(true);
}

TFont& TControl::EditFont()
{
    parentFont_ = false;
    return font_;
}

void TControl::FontChanged()
{
    if (widget_)
        WidgetOf(this)->setFont(ToQFont(font_));
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (TControl* child : self->controls_)
            if (child->parentFont_)
                child->PropagateParentFont();
    }
}

void TControl::PropagateParentFont()
{
    if (!parent_ || font_ == parent_->font_)
        return;
    font_ = parent_->font_;
    FontChanged();
}

void TControl::SetEnabled(bool Value)
{
    enabled_ = Value;
    if (widget_)
        WidgetOf(this)->setEnabled(Value);
}

void TControl::SetVisible(bool Value)
{
    visible_ = Value;
    if (widget_ && parent_)
        WidgetOf(this)->setVisible(Value);
}

void TControl::Loaded()
{
    if (parentFont_)
        PropagateParentFont();
    if (widget_) {
        WidgetOf(this)->setAccessibleName(FromUtf8(AccessibleName()));
        WidgetOf(this)->setAccessibleDescription(FromUtf8(AccessibleDescription()));
    }
}

std::string TControl::AccessibleName() const
{
    if (!caption_.empty())
        return caption_;
    std::string own = DefaultAccessibleName();
    if (!own.empty())
        return own;
    return parent_ ? parent_->Caption() : Name();
}

std::string TControl::AccessibleDescription() const
{
    const std::string description = hint_.empty() ? RoleDescription() : hint_;
    return keyHelp_.empty() ? description : description + " " + keyHelp_;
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
    if (QWidget* inner = MouseWidgetOf(this); inner && inner != QtWidget(widget_))
        inner->update();
}

void TControl::DragAcceptFiles(bool Accept)
{
    QWidget* target = MouseWidgetOf(this);
    if (!target)
        return;
    FileDropFilter* filter = nullptr;
    for (QObject* child : target->children())
        if (auto* f = dynamic_cast<FileDropFilter*>(child))
            filter = f;
    if (Accept && !filter)
        target->installEventFilter(new FileDropFilter(this, target));
    if (!Accept)
        delete filter;
    target->setAcceptDrops(Accept);
}

TPoint TControl::ScreenToClient(TPoint Screen) const
{
    QPoint p = MouseWidgetOf(this)->mapFromGlobal(QPoint(Screen.X, Screen.Y));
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
    if (OnDragFilesOver && OnDropFiles)
        CallHandler([&] { OnDragFilesOver(this, Files, accept); });
    return accept;
}

void TControl::DropFiles(TStrings* Files)
{
    if (OnDropFiles)
        CallHandler([&] { OnDropFiles(this, Files); });
}

// ---------------------------------------------------------------- the drag protocol's view of controls

TControl* drag::ControlAt(QPoint global)
{
    QWidget* w = QApplication::widgetAt(global);
    return w ? TControl::FromHandle(ToHandle(w)) : nullptr;
}

QWidget* drag::MouseWidget(TControl* control) { return MouseWidgetOf(control); }

bool drag::Over(TControl* target, TControl* source, QPoint global, TDragState state)
{
    const TPoint p = target->ScreenToClient({global.x(), global.y()});
    return target->DragOver(source, p.X, p.Y, state);
}

void drag::Drop(TControl* target, TControl* source, QPoint global)
{
    const TPoint p = target->ScreenToClient({global.x(), global.y()});
    target->DragDrop(source, p.X, p.Y);
}

void TControl::BeginDrag(bool Immediate, int Threshold)
{
    DragManager::Instance().Begin(this, Immediate, Threshold < 0 ? DragManager::DefaultThreshold : Threshold);
}

bool TControl::Dragging() const
{
    return DragManager::Instance().Source() == this;
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    // While controls_ still exists: owned children leave it as they go.
    DestroyComponents();
    // Children owned elsewhere outlive this control: their widgets must not
    // go down with ours.
    for (TControl* child : controls_) {
        child->parent_ = nullptr;
        if (child->widget_)
            WidgetOf(child)->setParent(nullptr);
    }
    controls_.clear();
}

const TPropertyTable& TWinControl::ClassProperties()
{
    static const TPropertyTable table =
        TProperties<TWinControl>(TControl::ClassProperties())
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
    control->SetParent(this);
    return true;
}

bool TWinControl::Focused() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == WidgetOf(this) || focus == MouseWidgetOf(this));
}

void TWinControl::SetFocus()
{
    if (WidgetOf(this))
        WidgetOf(this)->setFocus(Qt::OtherFocusReason);
}

void TWinControl::CollectTabChain(std::vector<TWinControl*>& chain) const
{
    std::vector<TWinControl*> children;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            children.push_back(w);
    std::stable_sort(children.begin(), children.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (TWinControl* child : children) {
        if (child->Handle() && WidgetOf(child)->focusPolicy() != Qt::NoFocus)
            chain.push_back(child);
        child->CollectTabChain(chain);
    }
}

void TWinControl::ApplyTabOrder()
{
    std::vector<TWinControl*> chain;
    CollectTabChain(chain);
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(WidgetOf(chain[i - 1]), WidgetOf(chain[i]));
}
