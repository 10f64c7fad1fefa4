/*
 * Builds the push button, group box, label and list box on Qt widgets. Each control makes its
 * widget in the constructor and hands it over through SetHandle; caption changes are then copied
 * into that widget. Properties named in a form description reach the controls through static
 * tables, each built on the table of the parent class. Painting a list row runs from the view
 * through ListBoxDelegate to TListBox::DrawItem, which prepares the canvas and either calls
 * OnDrawItem or draws the text itself.
 */
#include "StdCtrls.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "ClassRegistry.h"
#include "ControlListView.h"
#include "ListAccessibility.h"
#include "ListBoxModel.h"
#include "QtHandles.h"

namespace {

// Paints nothing itself: it translates Qt's style flags into an owner-draw state and passes the
// row on to the list box.
class ListBoxDelegate : public QAbstractItemDelegate {
public:
    ListBoxDelegate(TListBox* owner, QObject* parent) : QAbstractItemDelegate(parent), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TOwnerDrawState state = 0;
        if (option.state & QStyle::State_Selected)
            state |= odSelected;
        // The option's flag is not enough by itself: the view must hold the keyboard focus, or no
        // focus rectangle is drawn.
        if ((option.state & QStyle::State_HasFocus) && owner_->View()->hasFocus())
            state |= odFocused;
        if (!(option.state & QStyle::State_Enabled))
            state |= odDisabled;
        TCanvas canvas(ToHandle(painter));
        // The view paints its rows with one painter, so whatever a handler does to it for this row
        // is undone before the next.
        painter->save();
        owner_->DrawItem(canvas, index.row(), FromQRect(option.rect), state);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // ControlListView makes its rows as wide as the viewport, so the height is the part that
        // matters here.
        return QSize(1, owner_->ItemHeight());
    }

private:
    TListBox* owner_;
};

// A group box drawn the classic way: an etched frame whose top line runs
// through the middle of the caption, broken behind it.
class GroupBoxWidget : public QGroupBox {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const QString caption = title();
        // With a font 16 pixels high the top line lies at y = 8; without a caption it lies at the
        // upper edge.
        const int lineY = caption.isEmpty() ? 0 : metrics.height() / 2;
        // drawRect covers one pixel more than the rectangle's width and height, and the light copy
        // lies one pixel further. In a widget 100 pixels wide the frame is 98 wide: dark lines at
        // x = 0 and 98, light ones at 1 and 99, the last pixel.
        const QRect frame = rect().adjusted(0, lineY, -2, -2);
        painter.setPen(palette().color(QPalette::Light));
        // The light frame is drawn first, so that the dark one stays whole where they cross.
        painter.drawRect(frame.translated(1, 1));
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame);
        if (caption.isEmpty())
            return;
        // Four pixels wider than the text, which is centred, so about two pixels stay free on each
        // side. Filling this box is what breaks the frame's top line, so it must follow the frame
        // and precede the text.
        const QRect text(8, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
        painter.fillRect(text, palette().color(QPalette::Window));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter, caption);
    }
};

} // namespace

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* button = new QPushButton;
    // A press by mouse ends in the same Click as a key taken by DialogKey.
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
    SetHandle(ToHandle(button));
}

const TPropertyTable& TButton::ClassProperties()
{
    static const TPropertyTable table = TProperties<TButton>(TWinControl::ClassProperties())
                                            .Bool("Default", [](TButton* c, bool v) { c->Default = v; })
                                            .Bool("Cancel", [](TButton* c, bool v) { c->Cancel = v; });
    return table;
}

// True tells the caller that the key was used. isVisible is also false when a parent is hidden, so
// a Default button on a hidden panel leaves Return to others.
bool TButton::DialogKey(unsigned short Key)
{
    const bool mine = (Key == VK_RETURN && Default) || (Key == VK_ESCAPE && Cancel);
    if (!mine || !Enabled() || !WidgetOf(this)->isVisible())
        return false;
    Click();
    return true;
}

const TPropertyTable& TButton::Properties() const { return ClassProperties(); }

void TButton::CaptionChanged() { static_cast<QPushButton*>(WidgetOf(this))->setText(FromUtf8(Caption())); }

// ---------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetHandle(ToHandle(new GroupBoxWidget)); }

const TPropertyTable& TGroupBox::ClassProperties()
{
    static const TPropertyTable table = TProperties<TGroupBox>(TWinControl::ClassProperties());
    return table;
}

const TPropertyTable& TGroupBox::Properties() const { return ClassProperties(); }

void TGroupBox::CaptionChanged() { static_cast<QGroupBox*>(WidgetOf(this))->setTitle(FromUtf8(Caption())); }

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner)
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetHandle(ToHandle(label));
}

const TPropertyTable& TLabel::ClassProperties()
{
    static const TPropertyTable table = TProperties<TLabel>(TControl::ClassProperties())
                                            .Bool("AutoSize", [](TLabel* c, bool v) { c->AutoSize = v; })
                                            .Bool("Transparent", [](TLabel* c, bool v) { c->Transparent = v; });
    return table;
}

const TPropertyTable& TLabel::Properties() const { return ClassProperties(); }

// The size is fitted here and not in CaptionChanged, so a caption set later keeps these bounds.
// The top-left corner stays where it is.
void TLabel::Loaded()
{
    TControl::Loaded();
    // An auto-sized label takes the size of its text in the font it shows.
    if (AutoSize) {
        const QSize size = WidgetOf(this)->sizeHint();
        SetBounds(Left(), Top(), size.width(), size.height());
    }
}

void TLabel::CaptionChanged()
{
    auto* label = static_cast<QLabel*>(WidgetOf(this));
    label->setText(FromUtf8(Caption()));
}

// ---------------------------------------------------------------- TCustomListBox

TCustomListBox::TCustomListBox(TComponent* AOwner, int ItemHeight) : TWinControl(AOwner), itemHeight_(ItemHeight) {}

// view_ is null until this has run, and most other methods use it unchecked; a derived constructor
// therefore calls this before anything that needs the view. The row height given to the
// constructor reaches the view here.
void TCustomListBox::SetView(ControlListView* View)
{
    InstallListAccessibility();
    view_ = View;
    view_->SetRowHeight(itemHeight_);
    SetHandle(ToHandle(view_));
    // A scroll area receives its mouse events on the viewport, so that widget is marked and not
    // the view around it.
    MarkMouseHandle(ToHandle(view_->viewport()));
}

TCustomListBox::~TCustomListBox() = default;

const TPropertyTable& TCustomListBox::ClassProperties()
{
    static const TPropertyTable table
        = TProperties<TCustomListBox>(TWinControl::ClassProperties()).Int("ItemHeight", [](TCustomListBox* c, int v) {
              c->SetItemHeight(v);
          });
    return table;
}

HWND TCustomListBox::MouseHandle() const { return ToHandle(view_->viewport()); }

int TCustomListBox::ItemIndex() const { return view_->SelectedRow(); }

// An index without a row, such as -1, clears the selection.
void TCustomListBox::SetItemIndex(int Value) { view_->SelectRow(Value); }

void TCustomListBox::SetItemHeight(int Value)
{
    itemHeight_ = Value;
    view_->SetRowHeight(Value);
}

// Looks up the row under a pixel just inside the viewport's corner; an empty list gives 0, not -1.
int TCustomListBox::TopIndex() const
{
    const QModelIndex top = view_->indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

int TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const { return view_->RowAt(Pos, Existing); }

// The rectangle is relative to the viewport and so moves as the list scrolls.
TRect TCustomListBox::ItemRect(int Index) const
{
    return view_->model() ? FromQRect(view_->visualRect(view_->model()->index(Index, 0))) : TRect{};
}

// Base is the role item views fill their background with, so the space below the last row takes
// the color too.
void TCustomListBox::ColorChanged()
{
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, ToQColor(Color()));
    view_->setPalette(palette);
}

// ---------------------------------------------------------------- TListBox

TListBox::TListBox(TComponent* AOwner)
    : TCustomListBox(AOwner, 13),
      model_(new ListBoxModel),
      items_(std::make_unique<ListBoxStrings>(model_))
{
    SetView(new ControlListView(this));
    // model_ is a plain pointer: the view, as parent, deletes the model along with itself.
    model_->setParent(View());
    View()->setModel(model_);
    View()->setItemDelegate(new ListBoxDelegate(this, View())); // the view does not own its delegate
    // Asks the handler anew on each call, so nothing is stored with the entry. Without a handler
    // the hint stays empty.
    model_->note = [this](int row) {
        std::string hint;
        if (OnItemHint)
            CallHandler([&] { OnItemHint(this, row, hint); });
        return hint;
    };
}

TListBox::~TListBox() = default;

const TPropertyTable& TListBox::ClassProperties()
{
    // The names under Style must keep the order of TListBoxStyle, because the number is cast
    // straight to it.
    static const TPropertyTable table
        = TProperties<TListBox>(TCustomListBox::ClassProperties())
              .Enum("Style", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"},
                    [](TListBox* c, int v) { c->SetStyle(static_cast<TListBoxStyle>(v)); })
              .Value("Items.Strings",
                     [](TListBox* c, const TDfmValue& v) {
                         if (v.kind != TDfmValue::List)
                             throw EPropertyError("expected a list of strings");
                         // The strings are added after any entries already there; nothing is
                         // cleared first.
                         for (const std::string& s : v.items)
                             c->Items()->Add(s);
                     })
              .Event("OnDrawItem", TEventKind::DrawItem, &TListBox::OnDrawItem);
    return table;
}

const TPropertyTable& TListBox::Properties() const { return ClassProperties(); }

TStrings* TListBox::Items() const { return items_.get(); }

void TListBox::SetStyle(TListBoxStyle Value)
{
    style_ = Value;
    View()->viewport()->update();
}

// Canvas gets the control's font, fitted to the row, and its colors before the handler runs, so a
// handler that sets nothing draws in the list's own look.
void TListBox::DrawItem(TCanvas& Canvas, int Index, TRect Rect, TOwnerDrawState State)
{
    Canvas.Font = Font();
    // Text is drawn from the row's top: a font whose line is taller than the
    // row would lose its descenders to the next row. Such a font is drawn at
    // the largest pixel size whose ascent and descent fit.
    const double ratio = PainterOf(&Canvas)->device()->devicePixelRatioF();
    if (Canvas.Font.Height < 0 && (!(fittedFor_ == Canvas.Font) || fittedRatio_ != ratio)) {
        // Keeps the font as it was asked for, not as fitted; otherwise the comparison with Font()
        // would fail for every row and the search would run each time.
        fittedFor_ = Canvas.Font;
        fittedRatio_ = ratio;
        TFont font = Canvas.Font;
        // Negative heights are pixel sizes, so adding one shrinks the font by a pixel. For rows of
        // 13 pixels, if -12 needs 15 and -11 needs 14 but -10 needs 12, the search ends at -10. It
        // gives up at -6 even if that does not fit, and a font that starts at -6 or smaller keeps
        // its size.
        for (; font.Height < -6; ++font.Height) {
            const QFontMetrics metrics(ToQFont(font), PainterOf(&Canvas)->device());
            if (metrics.ascent() + metrics.descent() <= ItemHeight())
                break;
        }
        fittedHeight_ = font.Height;
    }
    // Heights of zero or above take no part in the fitting and are used as they are.
    if (Canvas.Font.Height < 0)
        Canvas.Font.Height = fittedHeight_;
    Canvas.Brush.Color = Color();
    if (State & odSelected) {
        Canvas.Brush.Color = clHighlight;
        Canvas.Font.Color = clHighlightText;
    }
    // Both owner-draw styles take this path, and without a handler they fall back to plain text.
    // The background is not filled here: the handler finds the brush ready and paints the whole
    // row itself.
    if (style_ != lbStandard && OnDrawItem) {
        canvas_ = &Canvas;
        CallHandler([&] { OnDrawItem(this, Index, Rect, State); });
        canvas_ = nullptr;
    } else {
        Canvas.FillRect(Rect);
        // A row without an entry still gets its background.
        if (Index >= 0 && Index < items_->Count())
            Canvas.TextOut(Rect.Left + 2, Rect.Top, items_->Get(Index));
    }
    // Drawn last, or the row's background would cover it.
    if (State & odFocused)
        Canvas.DrawFocusRect(Rect);
}

// Nothing is fitted here: the repaint leads to DrawItem, which notices that the font differs from
// fittedFor_.
void TListBox::FontChanged()
{
    TCustomListBox::FontChanged();
    View()->viewport()->update();
}

// TCustomListBox is left out: its constructor is protected, and it serves as a base only.
void RegisterStdCtrlsClasses()
{
    RegisterClass<TButton>("TButton");
    RegisterClass<TGroupBox>("TGroupBox");
    RegisterClass<TLabel>("TLabel");
    RegisterClass<TListBox>("TListBox");
}
