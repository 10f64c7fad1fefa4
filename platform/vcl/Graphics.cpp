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

#include "QtBridge.h"

// ---------------------------------------------------------------- colours

TColor DfmAsColor(const TDfmValue& v)
{
    static const std::map<std::string, TColor, std::less<>> names = {
        {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clNavy", clNavy},
        {"clGray", clGray}, {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime},
        {"clYellow", clYellow}, {"clBlue", clBlue}, {"clWhite", clWhite}, {"clMoneyGreen", clMoneyGreen},
        {"clWindow", clWindow}, {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
        {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}, {"clGrayText", clGrayText}, {"clBtnText", clBtnText},
    };
    if (v.kind == TDfmValue::Integer)
        return static_cast<TColor>(v.integer);
    if (v.kind == TDfmValue::Ident) {
        auto it = names.find(v.text);
        if (it != names.end())
            return it->second;
        throw EPropertyError("unknown colour '" + v.text + "'");
    }
    throw EPropertyError(std::string("expected a colour, found ") + v.KindName());
}

QColor ToQColor(TColor color)
{
    if (color & clSystemColor) {
        const QPalette palette = QApplication::palette();
        switch (color & 0xFF) {
        case 5: return palette.color(QPalette::Base);
        case 8: return palette.color(QPalette::Text);
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 17: return palette.color(QPalette::Disabled, QPalette::Text);
        case 18: return palette.color(QPalette::ButtonText);
        case 15:
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// ---------------------------------------------------------------- fonts

QFont ToQFont(const TFont& font)
{
    // The form descriptions name Windows fonts. "宋体" is the Chinese UI font:
    // WenQuanYi Micro Hei is crisp at 12 to 13 pixels and fits a 13-pixel row.
    // "MS Sans Serif" is the Latin UI font; Chinese text in it falls back to
    // the same Chinese font, as it does on the original system.
    static const std::map<std::string, QStringList, std::less<>> families = {
        {"宋体", {"WenQuanYi Micro Hei", "DejaVu Sans"}},
        {"MS Sans Serif", {"DejaVu Sans", "WenQuanYi Micro Hei"}},
    };
    QFont q;
    auto it = families.find(font.Name);
    q.setFamilies(it != families.end() ? it->second : QStringList{FromUtf8(font.Name), "WenQuanYi Micro Hei"});
    if (font.Height < 0)
        q.setPixelSize(-font.Height);
    else if (font.Height > 0)
        q.setPixelSize(font.Height * 4 / 5);  // a cell height includes the internal leading
    q.setBold(font.Style & fsBold);
    q.setItalic(font.Style & fsItalic);
    q.setUnderline(font.Style & fsUnderline);
    q.setStrikeOut(font.Style & fsStrikeOut);
    q.setHintingPreference(QFont::PreferFullHinting);
    return q;
}

QRect ToQRect(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect FromQRect(const QRect& r)
{
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// ---------------------------------------------------------------- pictures

struct TPicture::Drawings {
    QPixmap normal;
    // Decoded only when a dense screen first asks for it.
    QPixmap dense;
    bool denseLoaded = false;
};

TPicture::TPicture() : drawings_(std::make_unique<Drawings>()) {}
TPicture::~TPicture() = default;
TPicture::TPicture(TPicture&&) noexcept = default;
TPicture& TPicture::operator=(TPicture&&) noexcept = default;

void TPicture::LoadFromResource(const std::string& Name)
{
    const QString path = ":/pictures/" + FromUtf8(Name);
    QPixmap loaded(path);
    if (loaded.isNull())
        throw EPropertyError("no picture named '" + Name + "'");
    name_ = Name;
    drawings_->normal = loaded;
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
        d.denseLoaded = true;
        d.dense = QPixmap(":/pictures/" + FromUtf8(DenseResourceName()));
        if (!d.dense.isNull())
            d.dense.setDevicePixelRatio(2.0);
    }
    const QPixmap& chosen = DevicePixelRatio > 1.0 && !d.dense.isNull() ? d.dense : d.normal;
    return reinterpret_cast<const TNativePixmap*>(&chosen);
}

QIcon IconOf(const TPicture& Picture)
{
    QIcon icon(PixmapOf(Picture));
    const QString densePath = ":/pictures/" + FromUtf8(Picture.DenseResourceName());
    if (QFile::exists(densePath))
        icon.addFile(densePath);  // read only when a dense screen needs it
    return icon;
}

// ---------------------------------------------------------------- canvas

TCanvas::TCanvas(TNativePainter* Handle) : painter_(Handle) {}

void TCanvas::FillRect(const TRect& Rect)
{
    PainterOf(this)->fillRect(ToQRect(Rect), ToQColor(Brush.Color));
}

void TCanvas::TextOut(int X, int Y, const std::string& Text)
{
    const QFont font = ToQFont(Font);
    PainterOf(this)->setFont(font);
    PainterOf(this)->setPen(ToQColor(Font.Color));
    // Y is the top of the text cell, as in the library; Qt draws at the baseline.
    const QFontMetrics metrics(font, PainterOf(this)->device());
    PainterOf(this)->drawText(X, Y + metrics.ascent(), FromLocalBytes(Text));
}

void TCanvas::Draw(int X, int Y, const TPicture& Picture)
{
    if (Picture.Empty())
        return;
    QPainter* painter = PainterOf(this);
    painter->drawPixmap(X, Y, PixmapOf(Picture, painter->device()->devicePixelRatioF()));
}

void TCanvas::DrawFocusRect(const TRect& Rect)
{
    // A dotted rectangle one pixel inside the item, like the classic focus frame.
    PainterOf(this)->save();
    QPen pen(ToQColor(Font.Color));
    pen.setStyle(Qt::DotLine);
    pen.setCosmetic(true);
    PainterOf(this)->setPen(pen);
    PainterOf(this)->setBrush(Qt::NoBrush);
    PainterOf(this)->drawRect(QRect(Rect.Left, Rect.Top, Rect.Width() - 1, Rect.Height() - 1));
    PainterOf(this)->restore();
}
