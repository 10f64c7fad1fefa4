#pragma once
// The library's own drag-and-drop between controls of this program (not the
// desktop's drag and drop): a small state machine fed by the mouse and key
// events of the source control's widget.
//
//   Idle --BeginDrag(deferred)--> Pending --moved >= threshold--> Active
//   Pending --release/cancel--> Idle
//   Active --release (left or right)--> drop on the control under the
//            pointer if it accepted --> Idle
//   Active --Escape / grab lost--> Idle, nothing dropped

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "Classes.h"

class TControl;
class QWidget;

// What the protocol asks of the controls taking part. The controls' unit
// supplies these, so that the protocol knows controls only by pointer.
class DragParticipants {
public:
    virtual ~DragParticipants() = default;
    // The control under a point of the screen, if any.
    virtual TControl* ControlAt(QPoint global) const = 0;
    // The widget that receives the control's mouse events.
    virtual QWidget* MouseWidget(TControl* control) const = 0;
    // The control's OnDragOver (in its own coordinates): whether it accepts.
    virtual bool Over(TControl* target, TControl* source, QPoint global, TDragState state) const = 0;
    // The control's OnDragDrop.
    virtual void Drop(TControl* target, TControl* source, QPoint global) const = 0;
};

class DragManager : public QObject {
public:
    static constexpr int DefaultThreshold = 5;
    enum class State {
        Idle,
        Pending,
        Active
    };

    static DragManager& Instance();

    // Controls report every press here: a deferred drag measures its
    // threshold from the press that started it.
    void NotePress(QPoint global) { lastPoint_ = global; }
    void Begin(const DragParticipants& participants, TControl* source, bool immediate, int threshold);
    void Cancel();
    // A control that goes away can no longer be a source or a target.
    void Forget(TControl* control);

    State CurrentState() const { return state_; }
    TControl* Source() const { return state_ == State::Idle ? nullptr : source_; }
    // Whether the control that the pointer is over accepted, while active.
    bool TargetAccepts() const { return accepted_; }

    // Fed by the event filter; public so that the protocol can be driven in tests.
    void MoveTo(QPoint global);
    void ReleaseAt(QPoint global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activate();
    void Finish();

    State state_ = State::Idle;
    const DragParticipants* participants_ = nullptr;
    TControl* source_ = nullptr;
    QPointer<QWidget> sourceWidget_;
    QPoint pressPoint_;
    QPoint lastPoint_;
    int threshold_ = DefaultThreshold;
    TControl* target_ = nullptr;
    bool accepted_ = false;
};
