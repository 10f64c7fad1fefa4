#pragma once
// The Qt event filters through which a control's widgets reach the control:
// its pop-up menu, its keys, and files dropped from other programs. They
// know the control only through ControlEventTarget, which the controls'
// unit implements, so that they sit below it.

#include <memory>

#include "Classes.h"

class QWidget;

class ControlEventTarget {
public:
    virtual ~ControlEventTarget() = default;
    virtual bool HasPopupMenu() const = 0;
    // Opens the pop-up menu at a point of the screen.
    virtual void PopupMenuAt(int x, int y) = 0;
    // Whether a drag of the library's own starts from the control.
    virtual bool Dragging() const = 0;
    // A key pressed in the control: its virtual-key code and modifiers.
    // True when a handler consumed it.
    virtual bool KeyPressed(unsigned short key, TShiftState shift) = 0;
    // Files dragged over the control: whether it takes them.
    virtual bool FilesOver(TStrings* files) = 0;
    virtual void FilesDropped(TStrings* files) = 0;
};

// Opens the target's pop-up menu on the context-menu request of the widget:
// a right click, the Menu key, or Shift+F10.
void WatchPopupMenu(QWidget* widget, std::shared_ptr<ControlEventTarget> target);
// Hands the target the keys pressed while the widget has the focus.
void WatchKeys(QWidget* widget, std::shared_ptr<ControlEventTarget> target);
// Starts or stops taking drops of text/uri-list from other programs.
void AcceptFileDrops(QWidget* widget, std::shared_ptr<ControlEventTarget> target, bool accept);

// The virtual-key code of a Qt key (letters and digits are their upper-case
// ASCII codes); 0 for keys the library does not name.
unsigned short VirtualKey(int qtKey);
