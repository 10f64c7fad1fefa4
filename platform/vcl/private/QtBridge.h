#pragma once
// Conversions between the library's values and Qt's, and the toolkit objects
// behind the library's opaque handles. Used by the library's .cpp files
// only, so that headers seen by the program stay free of Qt. The handles of
// whole controls, menus and pictures are in QtHandles.h, above the units
// that define them.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

#include "Classes.h"
#include "FontsAndColors.h"
#include "windows.h"

class QAction;
class QMenu;
class QPainter;
class QPixmap;
class QWidget;

struct TNativeMenu;
struct TNativeMenuItem;
struct TNativePainter;
struct TNativePixmap;

// The library's handles are the toolkit's objects: these say which. A
// handle is always made from the object's base class shown here, so that
// the casts back are exact.
inline QWidget* QtWidget(HWND handle) { return reinterpret_cast<QWidget*>(handle); }
inline HWND ToHandle(QWidget* widget) { return reinterpret_cast<HWND>(widget); }
inline QMenu* QtMenu(TNativeMenu* menu) { return reinterpret_cast<QMenu*>(menu); }
inline TNativeMenu* ToHandle(QMenu* menu) { return reinterpret_cast<TNativeMenu*>(menu); }
inline QAction* QtAction(TNativeMenuItem* item) { return reinterpret_cast<QAction*>(item); }
inline TNativeMenuItem* ToHandle(QAction* action) { return reinterpret_cast<TNativeMenuItem*>(action); }
inline QPainter* QtPainter(TNativePainter* painter) { return reinterpret_cast<QPainter*>(painter); }
inline TNativePainter* ToHandle(QPainter* painter) { return reinterpret_cast<TNativePainter*>(painter); }
inline const QPixmap& QtPixmap(const TNativePixmap* pixmap) { return *reinterpret_cast<const QPixmap*>(pixmap); }
inline const TNativePixmap* ToHandle(const QPixmap* pixmap) { return reinterpret_cast<const TNativePixmap*>(pixmap); }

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
inline QString FromLocalBytes(std::string_view s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}
