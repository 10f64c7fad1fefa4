#pragma once
// The drive selector's widget, and what assistive technology hears of it:
// its name, and the selected drive as its value and its text. (Qt names a
// combo box after its current text on Linux, which would make the selector
// "/".)

#include <QComboBox>

class DriveComboWidget : public QComboBox {
public:
    DriveComboWidget();
};
