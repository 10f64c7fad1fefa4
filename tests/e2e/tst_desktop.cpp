// The program among other programs of the desktop, on a private Xvfb: folders
// dragged in from a file manager (a stand-in of ours), its dialogs under a
// real window manager (openbox), and what a screen reader learns of its
// windows through AT-SPI on a private D-Bus session.

#include "accessibility.h"
#include "fixture.h"
#include "program.h"
#include "window_geometry.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Adds to the shared fixture a start that waits for the main window to come to rest, and window
// queries that work with or without a window manager. Sandbox contents, variables and any window
// manager or accessibility bus have to be in place before start(): the program gets its
// environment there, and origin_ is measured just once.
class Desktop : public ProgramFixture {
protected:
    void start()
    {
        program_ = std::make_unique<ProgramUnderTest>(*x_, sandbox_);
        window_ = program_->waitForMainWindow();
        // A window manager moves the window into its frame after it shows.
        Rect frame = geometry(window_);
        // Two equal readings 300 ms apart count as settled. If the window still moves after 10 s,
        // the test goes on with the last reading.
        waitUntil(
            [&] {
                std::this_thread::sleep_for(300ms);
                const Rect now = geometry(window_);
                const bool settled = now == frame;
                frame = now;
                return settled;
            },
            10s);
        origin_ = {frame.x, frame.y};
    }

    // Where the window's client area is on the screen. xwininfo, because
    // xdotool counts a window manager's frame offset twice.
    Rect geometry(WindowId window) const
    {
        const std::string out = x_->run({"xwininfo", "-id", std::to_string(window)});
        // Takes the number after the first match of key: atoi skips the blanks and stops at the
        // line end, so "Width: 515" gives 515. The search is case sensitive, which keeps "Width:"
        // from matching the "Border width:" line. A missing key gives -1 and shows up as a failed
        // comparison.
        auto field = [&](const std::string& key) {
            const size_t at = out.find(key);
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
        };
        return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
    }

    // The window that the program shows beside its main window.
    WindowId otherWindow()
    {
        // Throws unless exactly two windows show. Their order in the list is not relied on, hence
        // the comparison with window_.
        const auto windows = program_->waitForWindowCount(2);
        return windows[0] == window_ ? windows[1] : windows[0];
    }

    // Returns the window id that xprop prints in hexadecimal after "# ", so "# 0x1c" gives 28.
    // Without the property the result is 0, which is no window in X.
    WindowId transientFor(WindowId window) const
    {
        const std::string out = x_->run({"xprop", "-id", std::to_string(window), "WM_TRANSIENT_FOR"});
        const size_t hash = out.find("# ");
        return hash == std::string::npos ? 0 : static_cast<WindowId>(std::stoul(out.substr(hash + 2), nullptr, 16));
    }
};

// ---------------------------------------------------------------- file manager

TEST_F(Desktop, TwoFoldersDraggedFromAFileManagerAreSavedInDraggedOrder)
{
    const fs::path one = sandbox_.root() / "drops" / "墨桐 one";
    const fs::path two = sandbox_.root() / "drops" / "two";
    fs::create_directories(one);
    fs::create_directories(two);
    start();

    ChildProcess::Options options;
    // The folders go in as two, then one, the reverse of the order they were created in; the
    // expected settings text below repeats this order.
    options.argv = {DUDEZADEZ_DRAG_SOURCE, "10", "10", two.string(), one.string()};
    options.environment = x_->environment();
    options.environment.set("LANG", "C.UTF-8");
    options.outputFile = sandbox_.root() / "drag-source.log";
    ChildProcess source(options);
    ASSERT_TRUE(waitUntil([&] { return x_->visibleWindowsOf(source.pid()).size() == 1; }, 15s))
        << "the drag source shows no window";

    // The drop target answers each position the source sends: give every
    // step time for that before the button comes up.
    const Point from{70, 50};
    const Point to = centreOf(kProtectedList);
    // --sync makes sure the pointer has arrived before the button goes down, so that the drag
    // begins on the source's window.
    x_->run({"xdotool", "mousemove", "--sync", std::to_string(from.x), std::to_string(from.y)});
    x_->run({"xdotool", "mousedown", "1"});
    // Ten even steps; at i = 10 the division is exact and the pointer is at the centre of the
    // list.
    for (int i = 1; i <= 10; ++i) {
        x_->run({"xdotool", "mousemove", std::to_string(from.x + (to.x - from.x) * i / 10),
                 std::to_string(from.y + (to.y - from.y) * i / 10)});
        std::this_thread::sleep_for(100ms);
    }
    x_->run({"xdotool", "mousemove", std::to_string(to.x + 2), std::to_string(to.y + 2)});
    std::this_thread::sleep_for(300ms);
    x_->run({"xdotool", "mouseup", "1"});
    // The dropped data still has to travel from the source to the program after the release; a
    // Save clicked too early would store a list without the folders.
    std::this_thread::sleep_for(300ms);

    click(kSaveButton);
    // The whole file is compared, including the semicolon that follows the last folder too.
    const std::string expected = "[Dudezadez]\nfolderList=" + two.string() + ";" + one.string() + ";\n";
    std::optional<std::string> content;
    // Save works in another process, so the file is polled. A missing or half-written file is
    // simply unequal and read again, and content keeps the last state for the message.
    EXPECT_TRUE(waitUntil(
        [&] {
            content = readFile(sandbox_.settingsFile());
            return content == expected;
        },
        15s))
        << "the settings file holds " << content.value_or("(no file)")
        << "\ndrag source printed: " << readFile(sandbox_.root() / "drag-source.log").value_or("");
}

// ---------------------------------------------------------------- window manager

// openbox on this display, until the test ends.
class WindowManager {
public:
    explicit WindowManager(const XServer& x)
    {
        ChildProcess::Options options;
        options.argv = {"openbox", "--sm-disable"};
        options.environment = x.environment();
        process_ = std::make_unique<ChildProcess>(options);
        // A window manager announces itself with this property on the root window. The output is
        // searched as well, because xprop also answers for a property that is not set.
        managing_ = waitUntil(
            [&] {
                const auto r = runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s, x.environment());
                return r.ok() && r.out.find("window id") != std::string::npos;
            },
            15s);
    }
    bool managing() const { return managing_; }

private:
    std::unique_ptr<ChildProcess> process_;
    bool managing_ = false;
};

// The parameter says whether openbox manages the screen during the test.
class Dialogs : public Desktop, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        // The order matters: the base class needs the program and the frames still on the screen,
        // and the program then ends before its window manager. Left to the destructors, wm_ would
        // go first, as a member of the derived class.
        Desktop::TearDown(); // the screenshot, with the window manager's frames
        program_.reset();
        wm_.reset();
    }
    std::unique_ptr<WindowManager> wm_;
};

TEST_P(Dialogs, AboutAndTheErrorBoxBelongToTheMainWindow)
{
    // Has to come before start(), which measures the main window only after it has settled in its
    // frame.
    if (GetParam()) {
        if (!findExecutable("openbox"))
            GTEST_SKIP() << "openbox is missing (Debian package openbox)";
        wm_ = std::make_unique<WindowManager>(*x_);
        ASSERT_TRUE(wm_->managing()) << "openbox did not take the screen";
    }
    start();
    // The second round checks that a dialog opened again gets the same size, place and owner as
    // the first time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first showing" : "second showing");
        click(kAboutButton);
        const WindowId about = otherWindow();
        EXPECT_EQ(x_->title(about), "关于软件");
        // A window manager puts the frame where the window asks to be, and
        // the window inside it.
        const Rect placed = geometry(about);
        EXPECT_EQ(placed.width, kAboutWindow.width);
        EXPECT_EQ(placed.height, kAboutWindow.height);
        // A frame shifts the window by its border and title bar, so openbox gets some room: x
        // within 8 pixels of 453, y from 258 to 298. Without one the position has to match
        // exactly.
        if (GetParam()) {
            EXPECT_NEAR(placed.x, kAboutWindow.x, 8);
            EXPECT_GE(placed.y, kAboutWindow.y);
            EXPECT_LE(placed.y, kAboutWindow.y + 40);
        } else {
            EXPECT_EQ(placed, kAboutWindow);
        }
        EXPECT_EQ(transientFor(about), window_);
        const Rect at = geometry(about);
        // kAboutOk is relative to the box, while x_->click takes screen coordinates. Without a
        // window manager this is 453 + 124 + 37 = 614 across and 258 + 113 + 12 = 383 down.
        x_->click({at.x + kAboutOk.x + kAboutOk.width / 2, at.y + kAboutOk.y + kAboutOk.height / 2});
        // Waiting for the box to go also keeps the next round's otherWindow() from finding this
        // one.
        EXPECT_EQ(program_->waitForWindowCount(1).size(), 1u);
    }

    // A Save that fails: the settings file's place holds a folder.
    fs::create_directories(sandbox_.settingsFile());
    click(kSaveButton);
    const WindowId box = otherWindow();
    EXPECT_EQ(x_->title(box), kTitle);
    EXPECT_EQ(transientFor(box), window_);
    // The message goes straight to the window's owner, so this step is the same with and without
    // openbox and needs no button position.
    x_->requestClose(box);
    program_->waitForWindowCount(1);

    click(kExitButton);
    const auto status = program_->waitForExit(15s);
    // An empty status has to end the test here, since the next line reads through it.
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// The names appear at the end of the test names, as in
// AboutAndTheErrorBoxBelongToTheMainWindow/UnderOpenbox.
INSTANTIATE_TEST_SUITE_P(Desktop, Dialogs, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "WithoutWindowManager"; });

// ---------------------------------------------------------------- screen reader

TEST_F(Desktop, AScreenReaderHearsWindowRolesNamesValuesAndMissingFolders)
{
    if (const std::string missing = AccessibilityMissing(); !missing.empty())
        GTEST_SKIP() << missing;

    AccessibilityBus a11y(*x_, sandbox_.root() / "a11y");
    // These go through sandbox_.variables because ProgramUnderTest removes inherited QT_ and XDG_
    // variables before it applies the map. The runtime folder replaces the one the sandbox made.
    sandbox_.variables["DBUS_SESSION_BUS_ADDRESS"] = a11y.environment().get("DBUS_SESSION_BUS_ADDRESS");
    sandbox_.variables["XDG_RUNTIME_DIR"] = a11y.environment().get("XDG_RUNTIME_DIR");
    sandbox_.variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    const fs::path present = sandbox_.root() / "present";
    fs::create_directories(present);
    const fs::path gone = sandbox_.root() / "gone";
    // Written before start() so the program finds both entries when it comes up; only the first of
    // the two folders exists on disk.
    writeFile(sandbox_.settingsFile(), "[Dudezadez]\nfolderList=" + present.string() + ";" + gone.string() + ";\n");
    start();

    // An entry for the missing folder is not enough: the condition holds only once it has a
    // description too, which is compared below.
    auto tree = a11y.read(program_->pid(), [&](const auto& t) {
        for (const auto& a : t)
            if (a.name == gone.string() && !a.description.empty())
                return true;
        return false;
    });
    const Accessible* frame = find(tree, "frame");
    ASSERT_NE(frame, nullptr) << dump(tree);
    EXPECT_EQ(frame->name, kTitle);
    const Accessible* drives = find(tree, "combo box");
    ASSERT_NE(drives, nullptr) << dump(tree);
    EXPECT_EQ(drives->name, "驱动器");
    EXPECT_EQ(drives->text, "/");
    const Accessible* list = find(tree, "list", "受保护的文件夹");
    ASSERT_NE(list, nullptr) << dump(tree);
    EXPECT_NE(list->description.find("Delete"), std::string::npos) << list->description;
    EXPECT_NE(list->description.find("Ctrl+V"), std::string::npos) << list->description;
    const Accessible* save = find(tree, "push button", "保存设置");
    ASSERT_NE(save, nullptr) << dump(tree);
    EXPECT_NE(save->description.find("Ctrl+S"), std::string::npos) << save->description;
    const Accessible* missing = find(tree, "list item", gone.string());
    const Accessible* there = find(tree, "list item", present.string());
    // Both pointers are checked before use. The two entries differ in whether their folder exists,
    // and only the missing one may carry a description.
    ASSERT_TRUE(missing && there) << dump(tree);
    EXPECT_EQ(missing->description, "文件夹不存在");
    EXPECT_EQ(there->description, "");
    // The status line: what the list protects from, read out as it is shown.
    const Accessible* status
        = find(tree, "label", "本列表只对用 dudezadezctl run 启动的命令生效，防护所有程序请用全系统列表");
    ASSERT_NE(status, nullptr) << dump(tree);
    EXPECT_NE(status->description.find("dudezadez --system"), std::string::npos) << status->description;

    click(kAboutButton);
    // This replaces the tree, so the pointers found in the earlier one are not used from here on.
    tree = a11y.read(program_->pid(), [](const auto& t) { return find(t, "dialog", "关于软件") != nullptr; });
    EXPECT_NE(find(tree, "dialog", "关于软件"), nullptr) << dump(tree);
    const WindowId about = otherWindow();
    const Rect at = geometry(about);
    x_->click({at.x + kAboutOk.x + kAboutOk.width / 2, at.y + kAboutOk.y + kAboutOk.height / 2});
    program_->waitForWindowCount(1);

    // The file written at the start has to go first, as create_directories cannot put a folder
    // where a file stands. The folder then makes the Save fail.
    fs::remove(sandbox_.settingsFile());
    fs::create_directories(sandbox_.settingsFile());
    click(kSaveButton);
    // The error box has the same title as the main window; its role, "dialog" and not "frame",
    // tells them apart.
    tree = a11y.read(program_->pid(), [](const auto& t) { return find(t, "dialog", kTitle) != nullptr; });
    EXPECT_NE(find(tree, "dialog", kTitle), nullptr) << dump(tree);
}

} // namespace
