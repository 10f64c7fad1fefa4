// Desktops match the program's windows to its desktop file: on Wayland by
// the desktop file name the program gives Qt, on X11 by the window class,
// which Qt takes from the application name and which the desktop file names
// in StartupWMClass.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <fstream>
#include <string>

namespace {

std::string DesktopFileKey(const std::string& key)
{
    std::ifstream in(DUDEZADEZ_SOURCE_DIR "/packaging/dudezadez.desktop");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    return "(no " + key + ")";
}

TEST(DesktopEntry, TheProgramNamesItselfAsItsDesktopFileDoes)
{
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), DUDEZADEZ_DESKTOP_ID);
    EXPECT_EQ(QGuiApplication::applicationName().toStdString(), DesktopFileKey("StartupWMClass"));
}

} // namespace
