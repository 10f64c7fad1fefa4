#pragma once
// The values that say how text and areas look: colours and fonts. Plain
// values, below everything that draws them.

#include <cstdint>
#include <string>

#include "Classes.h"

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

enum TFontStyle : unsigned {
    fsBold = 1u << 0,
    fsItalic = 1u << 1,
    fsUnderline = 1u << 2,
    fsStrikeOut = 1u << 3
};
using TFontStyles = unsigned;

constexpr int DEFAULT_CHARSET = 1;
constexpr int GB2312_CHARSET = 134;

class TFont : public TPersistent {
public:
    std::string Name = "MS Sans Serif";
    int Height = -11; // negative: the character height in pixels, as the library means it
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    TFontStyles Style = 0;

    bool operator==(const TFont& o) const
    {
        return Name == o.Name && Height == o.Height && Charset == o.Charset && Color == o.Color && Style == o.Style;
    }
};
