/*
 * Runs one drag at a time through Idle, Pending and Active. Begin installs event filters on the
 * source's widget and on the application; eventFilter turns what arrives into MoveTo, ReleaseAt or
 * Cancel. MoveTo keeps target_ and accepted_ in step with the control under the pointer, and
 * ReleaseAt drops on the strength of them. All ways out go through Finish, which undoes the
 * filters and the grabs.
 */
#include "DragManager.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

DragManager& DragManager::Instance()
{
    // Never deleted, so no destructor runs at exit while controls may still call Forget.
    static DragManager* manager = new DragManager; // lives as long as the program
    return *manager;
}

void DragManager::Begin(const DragParticipants& participants, TControl* source, bool immediate, int threshold)
{
    // This comes before participants_ is replaced, so the old target gets its leave through the
    // old participants.
    if (state_ != State::Idle)
        Cancel();
    participants_ = &participants;
    source_ = source;
    sourceWidget_ = participants.MouseWidget(source);
    // lastPoint_ holds the press only if NotePress ran before Begin.
    pressPoint_ = lastPoint_;
    threshold_ = threshold;
    target_ = nullptr;
    accepted_ = false;
    state_ = State::Pending;
    if (sourceWidget_)
        sourceWidget_->installEventFilter(this);
    qApp->installEventFilter(this); // application focus changes mean the grab is lost
    if (immediate)
        Activate();
}

void DragManager::Activate()
{
    state_ = State::Active;
    if (sourceWidget_) {
        sourceWidget_->grabMouse(Qt::ForbiddenCursor);
        sourceWidget_->grabKeyboard();
    }
}

void DragManager::MoveTo(QPoint global)
{
    lastPoint_ = global;
    if (state_ == State::Pending) {
        // With a threshold of 5, a move of (4, 4) stays pending and a move of (5, 0) starts the
        // drag: either axis is enough.
        if (std::abs(global.x() - pressPoint_.x()) < threshold_ && std::abs(global.y() - pressPoint_.y()) < threshold_)
            return;
        Activate();
    }
    if (state_ != State::Active)
        return;
    TControl* over = participants_->ControlAt(global);
    // The old target hears its leave before the new one hears its enter.
    if (over != target_ && target_)
        participants_->Over(target_, source_, global, dsDragLeave);
    const TDragState state = over == target_ ? dsDragMove : dsDragEnter;
    target_ = over;
    accepted_ = false;
    if (target_)
        accepted_ = participants_->Over(target_, source_, global, state);
    // Grabbing again is how the cursor changes during the drag.
    if (sourceWidget_)
        sourceWidget_->grabMouse(accepted_ ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

void DragManager::ReleaseAt(QPoint global)
{
    if (state_ == State::Pending) {
        Finish();
        return;
    }
    if (state_ != State::Active)
        return;
    // Asks the control at the release point itself, as the last move may have been elsewhere.
    MoveTo(global);
    TControl* target = accepted_ ? target_ : nullptr;
    TControl* source = source_;
    // Finish clears the fields, hence the copies above. It runs before Drop so that the drop
    // handler finds the manager idle and the mouse released, and can begin another drag.
    Finish();
    if (target)
        participants_->Drop(target, source, global);
}

void DragManager::Cancel()
{
    if (state_ == State::Active && target_)
        participants_->Over(target_, source_, lastPoint_, dsDragLeave);
    Finish();
}

void DragManager::Forget(TControl* control)
{
    // No leave is sent here, since the control is going away.
    if (control == target_)
        target_ = nullptr, accepted_ = false;
    if (control == source_ && state_ != State::Idle) {
        target_ = nullptr;
        Finish();
    }
}

void DragManager::Finish()
{
    if (sourceWidget_) {
        sourceWidget_->removeEventFilter(this);
        // Only Activate grabs, so a pending drag has nothing to release; state_ must still be the
        // old one here.
        if (state_ == State::Active) {
            sourceWidget_->releaseKeyboard();
            sourceWidget_->releaseMouse();
        }
    }
    qApp->removeEventFilter(this);
    state_ = State::Idle;
    source_ = nullptr;
    sourceWidget_ = nullptr;
    target_ = nullptr;
    accepted_ = false;
}

bool DragManager::eventFilter(QObject* watched, QEvent* event)
{
    if (state_ == State::Idle)
        return false;
    if (watched == qApp) {
        if (event->type() == QEvent::ApplicationStateChange
            && QApplication::applicationState() != Qt::ApplicationActive)
            Cancel();
        return false;
    }
    // The application filter sees events of all objects; those not meant for the source widget
    // pass untouched.
    if (watched != sourceWidget_)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        MoveTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true; // the source list must not track the pointer while a drag is on
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
            // Read first, because ReleaseAt resets the state. A release that ends a pending drag
            // still reaches the widget as an ordinary click.
            const bool wasActive = state_ == State::Active;
            ReleaseAt(e->globalPosition().toPoint());
            return wasActive;
        }
        return false;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            Cancel();
            return true;
        }
        // Other keys are swallowed during an active drag but reach the widget while it is pending.
        return state_ == State::Active;
    case QEvent::Hide:
    case QEvent::WindowDeactivate: Cancel(); return false;
    default: return false;
    }
}
