#include "QtBridge.h"

#include <QApplication>
#include <QPalette>

#include <map>

// ---------------------------------------------------------------- input

TMouseButton ToMouseButton(Qt::MouseButton button)
{
    return button == Qt::RightButton ? mbRight : button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

TShiftState ToShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// ---------------------------------------------------------------- colours, fonts, rectangles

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
        q.setPixelSize(font.Height * 4 / 5); // a cell height includes the internal leading
    q.setBold(font.Style & fsBold);
    q.setItalic(font.Style & fsItalic);
    q.setUnderline(font.Style & fsUnderline);
    q.setStrikeOut(font.Style & fsStrikeOut);
    q.setHintingPreference(QFont::PreferFullHinting);
    return q;
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

TRect FromQRect(const QRect& r) { return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
