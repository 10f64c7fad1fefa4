#pragma once
// The list view under the library's list controls. A press is handled by
// the view first (it selects the item), then the control's OnMouseDown runs,
// in the order the library gives them.

#include <QListView>
#include <QMouseEvent>

#include "Controls.h"
#include "DragManager.h"
#include "QtBridge.h"

class ControlListView : public QListView {
public:
    explicit ControlListView(TControl* owner) : owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        QListView::mousePressEvent(e);
        DragManager::Instance().NotePress(e->globalPosition().toPoint());
        const QPoint p = e->position().toPoint();
        owner_->MouseDown(ToMouseButton(e->button()), ToShiftState(e->modifiers(), e->buttons()), p.x(), p.y());
    }

private:
    TControl* owner_;
};
