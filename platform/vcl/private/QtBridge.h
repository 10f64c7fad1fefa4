#pragma once
// Conversions between the library's types and Qt's. Used by the library's
// .cpp files only, so that headers seen by the program stay free of Qt.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

#include "Controls.h"
#include "Graphics.h"
#include "Menus.h"

class QAction;
class QIcon;
class QMenu;
class QPainter;
class QPixmap;
class QWidget;

// The library's handles are the toolkit's objects: these say which. A
// handle is always made from the object's base class shown here, so that
// the casts back are exact.
inline QWidget* QtWidget(HWND handle) { return reinterpret_cast<QWidget*>(handle); }
inline HWND ToHandle(QWidget* widget) { return reinterpret_cast<HWND>(widget); }
inline QWidget* WidgetOf(const TControl* control) { return QtWidget(control->Handle()); }
inline QWidget* MouseWidgetOf(const TControl* control) { return QtWidget(control->MouseHandle()); }

inline TNativeMenu* ToHandle(QMenu* menu) { return reinterpret_cast<TNativeMenu*>(menu); }
inline QMenu* QtMenu(const TPopupMenu* menu) { return reinterpret_cast<QMenu*>(menu->Handle()); }
inline TNativeMenuItem* ToHandle(QAction* action) { return reinterpret_cast<TNativeMenuItem*>(action); }
inline QAction* QtAction(const TMenuItem* item) { return reinterpret_cast<QAction*>(item->Handle()); }

inline TNativePainter* ToHandle(QPainter* painter) { return reinterpret_cast<TNativePainter*>(painter); }
inline QPainter* PainterOf(const TCanvas* canvas) { return reinterpret_cast<QPainter*>(canvas->Handle()); }

inline const QPixmap& PixmapOf(const TPicture& picture, double devicePixelRatio = 1.0)
{
    return *reinterpret_cast<const QPixmap*>(picture.Drawing(devicePixelRatio));
}
// The picture as an icon, with its dense drawing for dense screens.
QIcon IconOf(const TPicture& picture);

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
