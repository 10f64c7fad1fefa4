#pragma once
// The program's windows over a settings folder of their own. WINDIR names a
// fresh folder for as long as the fixture lives; Open creates the main
// window, shows it and waits until it is on screen; the windows are deleted
// with the fixture, before its folder goes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <string>

#include "GuiTest.h"
#include "QtHandles.h"
#include "TempFolder.h"
#include "UnitAbout.h"
#include "UnitMain.h"

namespace guitest {

class MainWindowFixture {
public:
    // What Open does besides showing the main window, or-ed together:
    // create the About window too (after the main one, as the program does),
    // make the main window the active one.
    enum Opening {
        MainOnly = 0,
        WithAbout = 1,
        Activated = 2
    };

    MainWindowFixture() { setenv("WINDIR", windir_.Path().c_str(), 1); }
    ~MainWindowFixture() { Close(); }
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // The settings file's whole text, for the windows to read when they open.
    void WriteSettings(const std::string& text) const { WriteFile(SettingsFile(), text); }

    void Open(int opening = MainOnly)
    {
        Application->CreateForm(Form1);
        if (opening & WithAbout)
            Application->CreateForm(Form3);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form1)));
        if (opening & Activated)
            QApplication::setActiveWindow(WidgetOf(Form1));
    }

    // Deletes the windows; Open may show new ones afterwards.
    void Close()
    {
        delete Form3;
        Form3 = nullptr;
        delete Form1;
        Form1 = nullptr;
    }

    std::string SettingsFile() const { return windir_ / "Dudezadez.ini"; }

private:
    testsupport::TempFolder windir_;
};

} // namespace guitest
