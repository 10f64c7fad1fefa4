#pragma once
// Colours, fonts, pictures and the canvas that owner-drawn controls paint on.
// Qt types stay behind forward declarations; QtBridge.h converts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

// What pictures and canvases are drawn with, opaque above the library
// (private/QtBridge.h turns them into the toolkit's objects).
struct TNativePainter;
struct TNativePixmap;

// A colour as the class library writes it: 0x00BBGGRR, or a system colour
// (high bit set, low byte the system colour's index) resolved at paint time.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;

// Parses a colour of a form description: a name (clMoneyGreen) or a number.
TColor DfmAsColor(const TDfmValue& v);

enum TFontStyle : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2, fsStrikeOut = 1u << 3 };
using TFontStyles = unsigned;

constexpr int DEFAULT_CHARSET = 1;
constexpr int GB2312_CHARSET = 134;

class TFont : public TPersistent {
public:
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: the character height in pixels, as the library means it
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    TFontStyles Style = 0;

    bool operator==(const TFont& o) const
    {
        return Name == o.Name && Height == o.Height && Charset == o.Charset && Color == o.Color && Style == o.Style;
    }
};

class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(TPicture&&) noexcept;
    TPicture& operator=(TPicture&&) noexcept;
    // Loads one of the program's embedded pictures, e.g. "glyph-save.png",
    // with its twice-as-dense drawing ("glyph-save@2x.png") where there is one.
    void LoadFromResource(const std::string& Name);
    bool Empty() const;
    // The size in layout pixels.
    int Width() const;
    int Height() const;
    const std::string& ResourceName() const { return name_; }
    // The drawing that suits a device-pixel ratio: above 1, the dense one
    // (marked with its ratio, so it covers the same layout pixels).
    const TNativePixmap* Drawing(double DevicePixelRatio = 1.0) const;
    // The name of the dense drawing's resource, whether or not there is one.
    std::string DenseResourceName() const;

private:
    struct Drawings;
    std::string name_;
    std::unique_ptr<Drawings> drawings_;
};

class TBrush {
public:
    TColor Color = clWhite;
};

// Paints with the library's coordinates and state.
class TCanvas {
public:
    explicit TCanvas(TNativePainter* Handle);

    TBrush Brush;
    TFont Font;

    void FillRect(const TRect& Rect);
    void TextOut(int X, int Y, const std::string& Text);
    // Draws the picture with its top-left corner at X, Y (its dense drawing on dense screens).
    void Draw(int X, int Y, const TPicture& Picture);
    void DrawFocusRect(const TRect& Rect);
    TNativePainter* Handle() const { return painter_; }

private:
    TNativePainter* painter_;
};
