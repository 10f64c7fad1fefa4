#pragma once

#include "TempFolder.h"
#include "process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using WindowId = std::uint32_t;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

void PrintTo(const Point& p, std::ostream* os);
void PrintTo(const Rect& r, std::ostream* os);

// Tools the e2e tests drive; an empty result means all are there, otherwise
// it says what is missing and which Debian package brings it.
std::string missingTools();

// A private Xvfb (1024x768x24, no window manager). The display number is the
// one Xvfb picks itself (-displayfd), so tests can run side by side.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    int number() const { return number_; }
    std::string display() const { return ":" + std::to_string(number_); }
    // Our environment with DISPLAY pointing here.
    Environment environment() const;

    // Runs an X client against this display; throws when it fails.
    std::string run(const std::vector<std::string>& argv, Duration timeout = 10000ms) const;

    std::vector<WindowId> visibleWindowsOf(pid_t pid) const;
    Rect geometry(WindowId window) const;
    std::string title(WindowId window) const;

    Point pointer() const;
    void click(Point at) const;
    void drag(Point from, Point to, int steps = 8) const;
    // Presses keys as xdotool names them ("Insert", "ctrl+s") in the window
    // that has the keyboard.
    void key(const std::string& keys) const;
    void screenshot(const std::filesystem::path& file) const;

    // Asks the window to close the way a window manager's close button does:
    // a WM_PROTOCOLS/WM_DELETE_WINDOW client message to its owner.
    void requestClose(WindowId window) const;

private:
    void moveTo(Point at) const;

    std::unique_ptr<testsupport::TempFolder> dir_;
    std::unique_ptr<ChildProcess> xvfb_;
    int number_ = -1;
};

} // namespace e2e
