/*
 * Compares the slider's present rectangle and ends with those last recorded, then chooses between
 * the base class's handling and a smaller repaint. Changes and paints both record the look in
 * shown_. The next comparison starts from there.
 */
#include "ListScrollBar.h"

#include <QStyleOptionSlider>

ListScrollBar::Look ListScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void ListScrollBar::sliderChange(SliderChange change)
{
    const Look now = CurrentLook();
    const bool pressed = isSliderDown() || repeatAction() != SliderNoAction;
    if (change == SliderOrientationChange || !isVisible() || pressed || !now.SameEnds(shown_)) {
        QScrollBar::sliderChange(change);
    } else {
        // The style draws the slider's outline a pixel outside its rectangle.
        const QMargins outline(2, 2, 2, 2);
        // Both places are needed: the old one to erase the slider, the new one to draw it.
        update(QRegion(shown_.slider.marginsAdded(outline)) | now.slider.marginsAdded(outline));
    }
    shown_ = now;
}

void ListScrollBar::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    shown_ = CurrentLook();
}
