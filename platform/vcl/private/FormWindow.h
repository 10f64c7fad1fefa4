#pragma once
// The top-level window that shows a form, and what assistive technology
// hears of form windows and of the error box. The window knows its form
// only through the answers the form gives it.

#include <QWidget>

#include <functional>

class QEventLoop;

class FormWindow : public QWidget {
public:
    // The loop of ShowModal, which ends when the window hides.
    QEventLoop* modalLoop = nullptr;
    // The user closed the window from its title bar; the form decides what
    // that means (the main form ends the program, others hide).
    std::function<void()> closeRequested;
    // The window became the active window.
    std::function<void()> activated;
    // Whether the window is the program's main window (a frame), or a dialog.
    std::function<bool()> isMainWindow;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

// Makes form windows and the error box known to assistive technology; once
// is enough, more calls do nothing.
void InstallWindowAccessibility();
