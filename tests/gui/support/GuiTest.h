#pragma once
// Helpers for GUI tests: real input events sent through the window (so that
// grabs and pop-up menus behave as they do for a user), files as bytes, and
// modal boxes answered from a timer.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "ControlListView.h"
#include "Controls.h"
#include "FileBytes.h"
#include "QtHandles.h"

namespace guitest {

inline QPoint InWindow(QWidget* widget, QPoint local) { return widget->mapTo(widget->window(), local); }

inline QWindow* WindowOf(QWidget* widget) { return widget->window()->windowHandle(); }

inline void Click(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, local));
}

inline void DoubleClick(QWidget* widget, QPoint local)
{
    QTest::mouseDClick(WindowOf(widget), Qt::LeftButton, Qt::NoModifier, InWindow(widget, local));
}

inline void ClickCentre(TControl* control) { Click(MouseWidgetOf(control), MouseWidgetOf(control)->rect().center()); }

// What a modal message box showed, and that it was answered.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Arms a timer that answers the next modal message box with its first
// button and records what it showed. Arm it before the action that opens it.
inline void AnswerNextBox(SeenBox& seen)
{
    auto* timer = new QTimer;
    auto attemptsLeft = std::make_shared<int>(300);
    QObject::connect(timer, &QTimer::timeout, [&seen, timer, attemptsLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (--*attemptsLeft <= 0)
                timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        box->buttons().first()->click();
    });
    timer->start(10);
}

using testsupport::ReadFile;
using testsupport::WriteFile;

} // namespace guitest
