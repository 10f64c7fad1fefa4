/*
 * Gives the drive combo box an accessible interface that reports the current drive as value and as
 * read-only text. The widget's constructor registers a factory, which answers only for
 * DriveComboWidget, so other combo boxes keep Qt's own interface. The text is read from the combo
 * at each call, so there is no copy to keep up to date.
 */
#include "DriveComboWidget.h"

#include <QAccessibleWidget>

namespace {

class DriveComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DriveComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? Current() : QAccessibleWidget::text(t);
    }

    // The end is exclusive: for "/home", text(1, 3) takes 2 characters from position 1, "ho".
    QString text(int start, int end) const override { return Current().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Current().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = *end = 0;
        return {};
    }

private:
    QString Current() const { return static_cast<QComboBox*>(widget())->currentText(); }
};

QAccessibleInterface* DriveComboFactory(const QString&, QObject* object)
{
    auto* combo = dynamic_cast<DriveComboWidget*>(object);
    // A null result lets Qt go on to its other factories.
    return combo ? new DriveComboAccessible(combo) : nullptr;
}

} // namespace

DriveComboWidget::DriveComboWidget()
{
    // The static's initializer runs once, however many combos are made, so the factory is not
    // installed twice.
    static const bool accessible = [] {
        QAccessible::installFactory(DriveComboFactory);
        return true;
    }();
    (void)accessible;
}
