#pragma once
// Pictures and the canvas that owner-drawn controls paint on, and the
// colours and fonts they use (FontsAndColors.h). Qt types stay behind
// forward declarations; private/QtBridge.h converts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"
#include "FontsAndColors.h"

// What pictures and canvases are drawn with, opaque above the library
// (private/QtBridge.h turns them into the toolkit's objects).
struct TNativePainter;
struct TNativePixmap;

// Parses a colour of a form description: a name (clMoneyGreen) or a number.
TColor DfmAsColor(const TDfmValue& v);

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
