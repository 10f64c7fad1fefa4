#include "StdCtrls.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "ControlListView.h"
#include "ListBoxModel.h"
#include "QtBridge.h"

TMouseButton ToMouseButton(Qt::MouseButton button)
{
    return button == Qt::RightButton ? mbRight : button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

TShiftState ToShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

namespace {

class ListBoxDelegate : public QAbstractItemDelegate {
public:
    ListBoxDelegate(TListBox* owner, QObject* parent) : QAbstractItemDelegate(parent), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TOwnerDrawState state = 0;
        if (option.state & QStyle::State_Selected)
            state |= odSelected;
        if ((option.state & QStyle::State_HasFocus) && owner_->View()->hasFocus())
            state |= odFocused;
        if (!(option.state & QStyle::State_Enabled))
            state |= odDisabled;
        TCanvas canvas(ToHandle(painter));
        painter->save();
        owner_->DrawItem(canvas, index.row(), FromQRect(option.rect), state);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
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
        const int lineY = caption.isEmpty() ? 0 : metrics.height() / 2;
        const QRect frame = rect().adjusted(0, lineY, -2, -2);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.translated(1, 1));
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame);
        if (caption.isEmpty())
            return;
        const QRect text(8, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
        painter.fillRect(text, palette().color(QPalette::Window));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter, caption);
    }
};

}  // namespace

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* button = new QPushButton;
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
    SetHandle(ToHandle(button));
}

const TPropertyTable& TButton::ClassProperties()
{
    static const TPropertyTable table = TProperties<TButton>(TWinControl::ClassProperties());
    return table;
}

const TPropertyTable& TButton::Properties() const { return ClassProperties(); }

void TButton::CaptionChanged()
{
    static_cast<QPushButton*>(WidgetOf(this))->setText(FromUtf8(Caption()));
}

// ---------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetHandle(ToHandle(new GroupBoxWidget));
}

const TPropertyTable& TGroupBox::ClassProperties()
{
    static const TPropertyTable table = TProperties<TGroupBox>(TWinControl::ClassProperties());
    return table;
}

const TPropertyTable& TGroupBox::Properties() const { return ClassProperties(); }

void TGroupBox::CaptionChanged()
{
    static_cast<QGroupBox*>(WidgetOf(this))->setTitle(FromUtf8(Caption()));
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner)
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetHandle(ToHandle(label));
}

const TPropertyTable& TLabel::ClassProperties()
{
    static const TPropertyTable table =
        TProperties<TLabel>(TControl::ClassProperties())
            .Bool("AutoSize", [](TLabel* c, bool v) { c->AutoSize = v; })
            .Bool("Transparent", [](TLabel* c, bool v) { c->Transparent = v; });
    return table;
}

const TPropertyTable& TLabel::Properties() const { return ClassProperties(); }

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

// ---------------------------------------------------------------- TListBox

TListBox::TListBox(TComponent* AOwner)
    : TWinControl(AOwner), view_(new ControlListView(this)), model_(new ListBoxModel),
      items_(std::make_unique<ListBoxStrings>(model_))
{
    model_->setParent(view_);
    view_->setModel(model_);
    view_->setItemDelegate(new ListBoxDelegate(this, view_));  // the view does not own its delegate
    view_->SetRowHeight(itemHeight_);
    SetHandle(ToHandle(view_));
    MarkMouseHandle(ToHandle(view_->viewport()));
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
    static const TPropertyTable table =
        TProperties<TListBox>(TWinControl::ClassProperties())
            .Int("ItemHeight", [](TListBox* c, int v) { c->SetItemHeight(v); })
            .Enum("Style", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"},
                  [](TListBox* c, int v) { c->SetStyle(static_cast<TListBoxStyle>(v)); })
            .Value("Items.Strings", [](TListBox* c, const TDfmValue& v) {
                if (v.kind != TDfmValue::List)
                    throw EPropertyError("expected a list of strings");
                for (const std::string& s : v.items)
                    c->Items()->Add(s);
            })
            .Event("OnDrawItem", TEventKind::DrawItem, &TListBox::OnDrawItem);
    return table;
}

const TPropertyTable& TListBox::Properties() const { return ClassProperties(); }

TStrings* TListBox::Items() const { return items_.get(); }

HWND TListBox::MouseHandle() const { return ToHandle(view_->viewport()); }

ControlListView* TListBox::View() const { return view_; }

int TListBox::ItemIndex() const
{
    return view_->SelectedRow();
}

void TListBox::SetItemIndex(int Value)
{
    view_->SelectRow(Value);
}

void TListBox::SetItemHeight(int Value)
{
    itemHeight_ = Value;
    view_->SetRowHeight(Value);
}

void TListBox::SetStyle(TListBoxStyle Value)
{
    style_ = Value;
    view_->viewport()->update();
}

int TListBox::TopIndex() const
{
    const QModelIndex top = view_->indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

int TListBox::ItemAtPos(TPoint Pos, bool Existing) const
{
    return view_->RowAt(Pos, Existing);
}

TRect TListBox::ItemRect(int Index) const
{
    return FromQRect(view_->visualRect(model_->index(Index)));
}

void TListBox::DrawItem(TCanvas& Canvas, int Index, TRect Rect, TOwnerDrawState State)
{
    Canvas.Font = Font();
    // Text is drawn from the row's top: a font whose line is taller than the
    // row would lose its descenders to the next row. Such a font is drawn at
    // the largest pixel size whose ascent and descent fit.
    const double ratio = PainterOf(&Canvas)->device()->devicePixelRatioF();
    if (Canvas.Font.Height < 0 && (!(fittedFor_ == Canvas.Font) || fittedRatio_ != ratio)) {
        fittedFor_ = Canvas.Font;
        fittedRatio_ = ratio;
        TFont font = Canvas.Font;
        for (; font.Height < -6; ++font.Height) {
            const QFontMetrics metrics(ToQFont(font), PainterOf(&Canvas)->device());
            if (metrics.ascent() + metrics.descent() <= itemHeight_)
                break;
        }
        fittedHeight_ = font.Height;
    }
    if (Canvas.Font.Height < 0)
        Canvas.Font.Height = fittedHeight_;
    Canvas.Brush.Color = Color();
    if (State & odSelected) {
        Canvas.Brush.Color = clHighlight;
        Canvas.Font.Color = clHighlightText;
    }
    if (style_ != lbStandard && OnDrawItem) {
        canvas_ = &Canvas;
        CallHandler([&] { OnDrawItem(this, Index, Rect, State); });
        canvas_ = nullptr;
    } else {
        Canvas.FillRect(Rect);
        if (Index >= 0 && Index < items_->Count())
            Canvas.TextOut(Rect.Left + 2, Rect.Top, items_->Get(Index));
    }
    if (State & odFocused)
        Canvas.DrawFocusRect(Rect);
}

void TListBox::ColorChanged()
{
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, ToQColor(Color()));
    view_->setPalette(palette);
}

void TListBox::FontChanged()
{
    TWinControl::FontChanged();
    view_->viewport()->update();
}
