#include "FormWindow.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>

void FormWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (closeRequested)
        closeRequested();
}

bool FormWindow::event(QEvent* e)
{
    const bool done = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && activated)
        activated();
    return done;
}

void FormWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (modalLoop)
        modalLoop->quit();
}

namespace {

// The role a form's window reports: the main window is a frame, every
// other form a dialog.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(FormWindow* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessible::Role role() const override
    {
        const auto* window = static_cast<const FormWindow*>(widget());
        return window->isMainWindow && window->isMainWindow() ? QAccessible::Window : QAccessible::Dialog;
    }
};

// The error box is a dialog too (Qt reports message boxes as alerts), and
// its message is its description.
class ErrorBoxAccessible : public QAccessibleWidget {
public:
    explicit ErrorBoxAccessible(QMessageBox* box) : QAccessibleWidget(box, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return static_cast<QMessageBox*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* WindowAccessibleFactory(const QString& className, QObject* object)
{
    if (auto* window = dynamic_cast<FormWindow*>(object))
        return new FormAccessible(window);
    if (className == QLatin1String("QMessageBox"))
        return new ErrorBoxAccessible(static_cast<QMessageBox*>(object));
    return nullptr;
}

} // namespace

void InstallWindowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(WindowAccessibleFactory);
        return true;
    }();
    (void)installed;
}
