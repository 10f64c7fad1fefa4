/*
 * Parses colours from form descriptions, loads embedded pictures as Qt pixmaps, and paints with a
 * QPainter that the canvas holds but does not own. A picture starts empty; LoadFromResource fills
 * the normal drawing, and Drawing chooses between that and the dense one, which it loads on first
 * demand. TCanvas::Draw asks for the drawing that suits the painter's device, so its callers work
 * in layout pixels. Brush and Font are read at the moment of each paint call.
 */
#include "Graphics.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

#include <map>

#include "PropertyTables.h"
#include "QtBridge.h"

// ---------------------------------------------------------------- colours

TColor DfmAsColor(const TDfmValue& v)
{
    static const std::map<std::string, TColor, std::less<>> names = {
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clNavy", clNavy},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clLime", clLime},
        {"clYellow", clYellow},
        {"clBlue", clBlue},
        {"clWhite", clWhite},
        {"clMoneyGreen", clMoneyGreen},
        {"clWindow", clWindow},
        {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace},
        {"clHighlight", clHighlight},
        {"clHighlightText", clHighlightText},
        {"clGrayText", clGrayText},
        {"clBtnText", clBtnText},
    };
    if (v.kind == TDfmValue::Integer)
        return static_cast<TColor>(v.integer);
    // The match is exact, case included: clRed is found, clred ends in EPropertyError.
    if (v.kind == TDfmValue::Ident) {
        auto it = names.find(v.text);
        if (it != names.end())
            return it->second;
        throw EPropertyError("unknown colour '" + v.text + "'");
    }
    throw EPropertyError(std::string("expected a colour, found ") + v.KindName());
}

// ---------------------------------------------------------------- pictures

struct TPicture::Drawings {
    QPixmap normal;
    // Decoded only when a dense screen first asks for it.
    QPixmap dense;
    bool denseLoaded = false;
};

TPicture::TPicture() : drawings_(std::make_unique<Drawings>()) {}
// Defined here because unique_ptr can delete Drawings only where the type is complete.
TPicture::~TPicture() = default;
// The source is left with a null drawings_, which Empty and the size getters dereference, so
// afterwards it may only be destroyed or assigned to.
TPicture::TPicture(TPicture&&) noexcept = default;
TPicture& TPicture::operator=(TPicture&&) noexcept = default;

void TPicture::LoadFromResource(const std::string& Name)
{
    const QString path = ":/pictures/" + FromUtf8(Name);
    QPixmap loaded(path);
    // Checked before a member changes, so a failed load keeps the previous picture and name.
    if (loaded.isNull())
        throw EPropertyError("no picture named '" + Name + "'");
    name_ = Name;
    drawings_->normal = loaded;
    // The dense drawing belongs to the old name; without this reset a reload would go on showing
    // it on dense screens.
    drawings_->dense = QPixmap();
    drawings_->denseLoaded = false;
}

// "name@2x.png" beside "name.png".
std::string TPicture::DenseResourceName() const
{
    const std::size_t dot = name_.rfind('.');
    return dot == std::string::npos ? name_ + "@2x" : name_.substr(0, dot) + "@2x" + name_.substr(dot);
}

bool TPicture::Empty() const { return drawings_->normal.isNull(); }
int TPicture::Width() const { return drawings_->normal.width(); }
int TPicture::Height() const { return drawings_->normal.height(); }

const TNativePixmap* TPicture::Drawing(double DevicePixelRatio) const
{
    Drawings& d = *drawings_;
    if (DevicePixelRatio > 1.0 && !d.denseLoaded) {
        // Set before the attempt, so a picture without a dense drawing is looked up once and not
        // at each paint.
        d.denseLoaded = true;
        d.dense = QPixmap(":/pictures/" + FromUtf8(DenseResourceName()));
        // A 32x32 dense pixmap marked with 2.0 covers 16x16 layout pixels.
        if (!d.dense.isNull())
            d.dense.setDevicePixelRatio(2.0);
    }
    // Both branches are lvalues, so this refers to the pixmap stored in Drawings and the returned
    // handle does not point at a temporary.
    const QPixmap& chosen = DevicePixelRatio > 1.0 && !d.dense.isNull() ? d.dense : d.normal;
    return ToHandle(&chosen);
}

// ---------------------------------------------------------------- canvas

TCanvas::TCanvas(TNativePainter* Handle) : painter_(Handle) {}

void TCanvas::FillRect(const TRect& Rect) { QtPainter(Handle())->fillRect(ToQRect(Rect), ToQColor(Brush.Color)); }

void TCanvas::TextOut(int X, int Y, const std::string& Text)
{
    const QFont font = ToQFont(Font);
    // Font and pen stay set on the painter after the call; unlike DrawFocusRect, nothing is
    // restored.
    QtPainter(Handle())->setFont(font);
    QtPainter(Handle())->setPen(ToQColor(Font.Color));
    // Y is the top of the text cell, as in the library; Qt draws at the baseline.
    const QFontMetrics metrics(font, QtPainter(Handle())->device());
    // With an ascent of 10, Y = 20 puts the baseline at 30.
    QtPainter(Handle())->drawText(X, Y + metrics.ascent(), FromLocalBytes(Text));
}

void TCanvas::Draw(int X, int Y, const TPicture& Picture)
{
    if (Picture.Empty())
        return;
    QPainter* painter = QtPainter(Handle());
    painter->drawPixmap(X, Y, QtPixmap(Picture.Drawing(painter->device()->devicePixelRatioF())));
}

void TCanvas::DrawFocusRect(const TRect& Rect)
{
    // A dotted rectangle one pixel inside the item, like the classic focus frame.
    QtPainter(Handle())->save();
    QPen pen(ToQColor(Font.Color));
    pen.setStyle(Qt::DotLine);
    pen.setCosmetic(true);
    QtPainter(Handle())->setPen(pen);
    QtPainter(Handle())->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the QRect's size, hence the -1: a 100x20 item
    // gets a 99x19 rectangle whose lines end on its last column and row.
    QtPainter(Handle())->drawRect(QRect(Rect.Left, Rect.Top, Rect.Width() - 1, Rect.Height() - 1));
    QtPainter(Handle())->restore();
}
