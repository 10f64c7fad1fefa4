/*
 * Turns the Qt events of a widget into calls on a ControlEventTarget, with one event filter each
 * for the pop-up menu, keys and dropped files. A filter is a child of the widget it watches, so it
 * is deleted with it, and it shares ownership of the target. Returning true ends an event in the
 * filter; returning false lets it go on to the widget. Only the file filter keeps state between
 * events: the target's answer when the drag came in.
 */
#include "ControlEvents.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>

#include <utility>

#include "QtBridge.h"
#include "UriList.h"

namespace {

class PopupMenuFilter : public QObject {
public:
    PopupMenuFilter(std::shared_ptr<ControlEventTarget> target, QWidget* watched)
        : QObject(watched),
          target_(std::move(target))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Asked at each event, so a menu given to or taken from the control later needs no new
        // filter.
        if (!target_->HasPopupMenu())
            return false;
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Only Shift is tested: Ctrl+Shift+F10 opens the menu as well, F10 alone does not.
            const bool shiftF10 = k->key() == Qt::Key_F10 && (k->modifiers() & Qt::ShiftModifier);
            if (!shiftF10 && k->key() != Qt::Key_Menu)
                return false;
            auto* w = static_cast<QWidget*>(watched);
            const QPoint at = w->mapToGlobal(KeyboardMenuPoint(w));
            target_->PopupMenuAt(at.x(), at.y());
            return true;
        }
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto* e = static_cast<QContextMenuEvent*>(event);
        // During a drag the request is swallowed, so that no menu opens in the middle of it.
        if (target_->Dragging())
            return true;
        target_->PopupMenuAt(e->globalPos().x(), e->globalPos().y());
        return true;
    }

private:
    // Below the current item of a list, else the widget's top-left corner.
    static QPoint KeyboardMenuPoint(QWidget* w)
    {
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QRect item = view->visualRect(view->currentIndex());
            // The item's rectangle is relative to the viewport; mapping it to the view adds the
            // width of the frame. Without a current item the rectangle is invalid and the corner
            // is used.
            if (item.isValid())
                return view->viewport()->mapTo(view, item.bottomLeft());
        }
        return QPoint(0, 0);
    }

    std::shared_ptr<ControlEventTarget> target_;
};

class KeyFilter : public QObject {
public:
    KeyFilter(std::shared_ptr<ControlEventTarget> target, QWidget* watched)
        : QObject(watched),
          target_(std::move(target))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key the focus widget leaves travels up to its parents: it is
        // handled once, where it was pressed.
        if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
            return false;
        auto* k = static_cast<QKeyEvent*>(event);
        const unsigned short key = VirtualKey(k->key());
        if (key == 0)
            return false;
        // The target's answer decides whether the widget still sees the key: an arrow key it does
        // not consume goes on to move the selection in a list. Key events carry no mouse buttons,
        // hence NoButton.
        return target_->KeyPressed(key, ToShiftState(k->modifiers(), Qt::NoButton));
    }

private:
    std::shared_ptr<ControlEventTarget> target_;
};

// Whether the files are accepted is asked once, when the drag comes in.
class FileDropFilter : public QObject {
public:
    FileDropFilter(std::shared_ptr<ControlEventTarget> target, QWidget* watched)
        : QObject(watched),
          target_(std::move(target))
    {
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            TStringList files;
            // The target is not asked when the drag holds no local files. The answer is kept for
            // the moves and the drop that follow.
            accepted_ = ReadFiles(e->mimeData(), files) && target_->FilesOver(&files);
            Answer(e);
            return true;
        }
        // Each move needs its own answer; the one given at the entry is repeated without reading
        // the files or asking the target.
        case QEvent::DragMove: Answer(static_cast<QDropEvent*>(event)); return true;
        case QEvent::DragLeave: accepted_ = false; return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            TStringList files;
            const bool any = accepted_ && ReadFiles(e->mimeData(), files);
            // Answer reads accepted_, so it comes before the reset. The target is called last,
            // when the filter has finished with its own state.
            Answer(e);
            accepted_ = false;
            if (any)
                target_->FilesDropped(&files);
            return true;
        }
        default: return false;
        }
    }

private:
    static bool ReadFiles(const QMimeData* mime, TStringList& files)
    {
        if (!mime || !mime->hasFormat(QStringLiteral("text/uri-list")))
            return false;
        // Held in a local, because the string view passed on below points into its bytes.
        const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
        for (std::string& path :
             LocalPathsOfUriList(std::string_view(list.constData(), static_cast<size_t>(list.size()))))
            files.Add(path);
        return files.Count() > 0;
    }

    void Answer(QDropEvent* e) const
    {
        // Ignoring the event tells the source that a drop here would not be taken.
        if (!accepted_) {
            e->ignore();
            return;
        }
        // Adding a folder to the list copies its name; the source keeps it.
        if (e->possibleActions() & Qt::CopyAction) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            // A source that does not offer copying gets the action it proposed.
            e->acceptProposedAction();
        }
    }

    std::shared_ptr<ControlEventTarget> target_;
    bool accepted_ = false;
};

} // namespace

void WatchPopupMenu(QWidget* widget, std::shared_ptr<ControlEventTarget> target)
{
    widget->installEventFilter(new PopupMenuFilter(std::move(target), widget));
}

void WatchKeys(QWidget* widget, std::shared_ptr<ControlEventTarget> target)
{
    widget->installEventFilter(new KeyFilter(std::move(target), widget));
}

void AcceptFileDrops(QWidget* widget, std::shared_ptr<ControlEventTarget> target, bool accept)
{
    // The filter is looked up among the children, so no pointer to it has to be stored. It has no
    // Q_OBJECT, which qobject_cast would need, hence dynamic_cast. A second call with accept =
    // true keeps the first filter and its target.
    FileDropFilter* filter = nullptr;
    for (QObject* child : widget->children())
        if (auto* f = dynamic_cast<FileDropFilter*>(child))
            filter = f;
    if (accept && !filter)
        widget->installEventFilter(new FileDropFilter(std::move(target), widget));
    // Qt drops a deleted object from the widget's event filters by itself; without a filter this
    // deletes null and does nothing.
    if (!accept)
        delete filter;
    widget->setAcceptDrops(accept);
}

unsigned short VirtualKey(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<unsigned short>(key); // the same codes
    // Both ranges run without gaps, so the distance carries over: F5 is 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<unsigned short>(0x70 + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    // Return and the keypad's Enter share one code, so handlers cannot tell them apart.
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}
