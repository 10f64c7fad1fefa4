#pragma once
// The vertical scroll bar of ControlListView. On a long list, a row added or
// removed moves the slider by a pixel or not at all, yet a scroll bar
// repaints the whole of itself whenever its range or value changes; this one
// repaints where the slider was and where it is, and all of itself only when
// more may look different: the slider reached or left an end (or there is
// nothing to scroll), or the user holds a part of the scroll bar down.

#include <QScrollBar>

class ListScrollBar : public QScrollBar {
public:
    ListScrollBar() : QScrollBar(Qt::Vertical) {}

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Look {
        QRect slider;
        bool atStart = false;
        bool atEnd = false;
        bool SameEnds(const Look& other) const { return atStart == other.atStart && atEnd == other.atEnd; }
    };
    Look CurrentLook() const;

    // What the screen shows once the repaints asked for so far are done.
    Look shown_;
};
