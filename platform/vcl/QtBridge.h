#pragma once
// Conversions between the library's types and Qt's. Used by the library's
// .cpp files only, so that headers seen by the program stay free of Qt.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

#include "Graphics.h"

TMouseButton ToMouseButton(Qt::MouseButton button);
TShiftState ToShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

QColor ToQColor(TColor color);
// The Qt font for a library font. Font names are mapped explicitly to
// installed families rather than left to fontconfig, whose answer depends
// on the locale.
QFont ToQFont(const TFont& font);
QRect ToQRect(const TRect& r);
TRect FromQRect(const QRect& r);

// Text of form descriptions (captions, hints) is UTF-8.
inline QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Paths and list entries are bytes in the locale's encoding; shown, never
// stored, through this.
inline QString FromLocalBytes(std::string_view s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
