#pragma once
// The toolkit objects behind the library's controls, menus, canvases and
// pictures, for the library's .cpp files and its own tests.

#include <QIcon>

#include "Controls.h"
#include "Graphics.h"
#include "Menus.h"
#include "QtBridge.h"

inline QWidget* WidgetOf(const TControl* control) { return QtWidget(control->Handle()); }
inline QWidget* MouseWidgetOf(const TControl* control) { return QtWidget(control->MouseHandle()); }

inline QMenu* QtMenu(const TPopupMenu* menu) { return QtMenu(menu->Handle()); }
inline QAction* QtAction(const TMenuItem* item) { return QtAction(item->Handle()); }

inline QPainter* PainterOf(const TCanvas* canvas) { return QtPainter(canvas->Handle()); }
inline const QPixmap& PixmapOf(const TPicture& picture, double devicePixelRatio = 1.0)
{
    return QtPixmap(picture.Drawing(devicePixelRatio));
}
// The picture as an icon, with its dense drawing for dense screens.
QIcon IconOf(const TPicture& picture);
