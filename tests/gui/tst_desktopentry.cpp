// Desktops match the program's windows to its desktop file: on Wayland by
// the desktop file name the program gives Qt, on X11 by the window class,
// which Qt takes from the application name and which the desktop file names
// in StartupWMClass. The file's action opens the window on the system list
// with options the program takes.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

#include <fstream>
#include <map>
#include <string>

namespace {

// Each group's keys, by group name.
using DesktopFile = std::map<std::string, std::map<std::string, std::string>>;

DesktopFile ReadDesktopFile()
{
    DesktopFile groups;
    std::ifstream in(DUDEZADEZ_SOURCE_DIR "/packaging/dudezadez.desktop");
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('['))
            group = line.substr(1, line.find(']') - 1);
        else if (const auto equals = line.find('='); equals != std::string::npos && !line.starts_with('#'))
            groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return groups;
}

TEST(DesktopEntry, TheProgramNamesItselfAsItsDesktopFileDoes)
{
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), DUDEZADEZ_DESKTOP_ID);
    EXPECT_EQ(QGuiApplication::applicationName().toStdString(), ReadDesktopFile()["Desktop Entry"]["StartupWMClass"]);
}

// The action is named in Chinese, with an English name for every other
// language, and starts the program the entry starts with --system, which
// the program takes (with --help it then shows its help and ends).
TEST(DesktopEntry, TheSystemListActionStartsTheProgramWithAnOptionItTakes)
{
    DesktopFile file = ReadDesktopFile();
    ASSERT_EQ(file["Desktop Entry"]["Actions"], "system-list;");
    ASSERT_TRUE(file.contains("Desktop Action system-list"));
    auto& action = file["Desktop Action system-list"];
    EXPECT_EQ(action["Name"], "Edit the System-Wide List");
    EXPECT_EQ(action["Name[zh_CN]"], "编辑全系统的受保护文件夹列表");
    const std::string program = file["Desktop Entry"]["Exec"];
    ASSERT_EQ(action["Exec"], program + " --system");

    QProcess run;
    run.start(DUDEZADEZ_BINARY, {"--system", "--help"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

} // namespace
