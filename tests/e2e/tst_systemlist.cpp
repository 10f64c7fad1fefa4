// dudezadez --system on a private Xvfb, driven with xdotool: the window on
// a system file of the test's own, saved through a stand-in pkexec that
// records what it got and runs the command it was given, dudezadezctl
// --system merge-save. And the program's command line, which a desktop's
// action or a user's typo reaches.

#include "accessibility.h"
#include "fixture.h"
#include "program.h"
#include "window_geometry.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string kSystemTitle = kTitle + " - 全系统列表";

// ----------------------------------------------------------- command line

struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string outStart; // what standard output starts with
    std::string err;      // standard error, whole
};

void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.name; }

class ProgramCommandLine : public testing::TestWithParam<CommandLine> {};

// Answered before any window is made: without a display, a wrong option is
// still the program's own message and status 2, never the toolkit's.
TEST_P(ProgramCommandLine, IsAnsweredWithoutAWindow)
{
    const CommandLine& c = GetParam();
    auto env = Environment::current();
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    env.set("QT_QPA_PLATFORM", "xcb");
    std::vector<std::string> argv = {binaryPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = runCommand(argv, 30s, env);
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(result.status.exited && result.status.code == c.status) << result.describe(argv);
    EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.describe(argv);
    EXPECT_EQ(result.err, c.err);
}

const std::string kUsageHint = "用法：dudezadez [--system]；dudezadez --help 显示帮助\n";

INSTANTIATE_TEST_SUITE_P(
    Options, ProgramCommandLine,
    testing::Values(CommandLine{"Help", {"--help"}, 0, "用法：dudezadez [--system]\n\n示例：\n  dudezadez ", ""},
                    CommandLine{"ShortHelp", {"-h"}, 0, "用法：dudezadez [--system]\n\n示例：\n", ""},
                    CommandLine{"Version", {"--version"}, 0, "dudezadez 1.0.0\n", ""},
                    CommandLine{"UnknownOption", {"--sytem"}, 2, "", "dudezadez：未知的选项 “--sytem”\n" + kUsageHint},
                    CommandLine{
                        "UnknownAfterSystem", {"--system", "-x"}, 2, "", "dudezadez：未知的选项 “-x”\n" + kUsageHint},
                    CommandLine{"Argument", {"/etc"}, 2, "", "dudezadez：不接受参数 “/etc”\n" + kUsageHint}),
    [](const auto& info) { return std::string(info.param.name); });

// What bash completes after the words typed so far, one a line.
std::vector<std::string> completions(const std::string& typed)
{
    const std::vector<std::string> argv
        = {"bash", "-c",
           "source \"$0\"; COMP_WORDS=(dudezadez $1); [[ -z $1 || $1 == *' ' ]] && COMP_WORDS+=(''); "
           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _dudezadez; printf '%s\\n' \"${COMPREPLY[@]}\"",
           std::string(DUDEZADEZ_SOURCE_DIR) + "/packaging/dudezadez.bash-completion", typed};
    const auto result = runCommand(argv, 30s);
    std::vector<std::string> words;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            words.push_back(line);
    return words;
}

// Completion offers the program's options, each of which the program takes
// (an option it did not take would end it with status 2), and nothing after
// one that ends the program.
TEST(ProgramCompletion, OffersTheOptionsTheProgramTakes)
{
    if (!findExecutable("bash"))
        GTEST_SKIP() << "needs bash";
    const auto offered = completions("");
    EXPECT_EQ(offered, (std::vector<std::string>{"--system", "--help", "--version"}));
    for (const std::string& option : offered) {
        const std::vector<std::string> argv = {binaryPath(), option, "--help"};
        const auto result = runCommand(argv, 30s);
        EXPECT_TRUE(result.ok()) << result.describe(argv);
    }
    EXPECT_EQ(completions("--sy"), std::vector<std::string>{"--system"});
    EXPECT_EQ(completions("--system "), (std::vector<std::string>{"--help", "--version"}));
    EXPECT_EQ(completions("--help "), std::vector<std::string>{});
}

// ------------------------------------------------------ the window

// pkexec's stand-in: records its arguments and its input, then runs them as
// a command.
constexpr char kFakePkexec[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s\0' "$@" > "$dir/pkexec-args"
cat > "$dir/pkexec-input"
exec "$@" < "$dir/pkexec-input"
)sh";

class SystemWindow : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(etc());
        fs::create_directories(bin());
        fs::create_directories(sandbox_.home() / "Photos");
        writeFile(bin() / "pkexec", kFakePkexec);
        fs::permissions(bin() / "pkexec", fs::perms::owner_all);
        sandbox_.variables["DUDEZADEZ_FIXTURE_SYSTEM_FILE"] = systemFile().string();
        sandbox_.variables["DUDEZADEZ_FIXTURE_PKEXEC"] = (bin() / "pkexec").string();
        sandbox_.variables["DUDEZADEZ_FIXTURE_CTL"] = ctl();
        sandbox_.variables["DUDEZADEZ_FIXTURE_GUARD_STATE"] = guardState().string();
        // Where the tests' dudezadezctl and its stand-in find the system file.
        sandbox_.variables["DUDEZADEZ_TEST_SYSTEM_ROOT"] = systemRoot().string();
        sandbox_.variables["DUDEZADEZ_STANDIN_SYSTEM_FILE"] = systemFile().string();
    }

    void start()
    {
        program_ = std::make_unique<ProgramUnderTest>(
            *x_, sandbox_, std::vector<std::string>{DUDEZADEZ_SYSTEM_LIST_PROGRAM, "--system"});
        window_ = program_->waitForMainWindow();
        const Rect frame = x_->geometry(window_);
        origin_ = {frame.x, frame.y};
    }

    fs::path systemRoot() const { return sandbox_.root() / "system"; }
    fs::path etc() const { return systemRoot() / "etc/dudezadez"; }
    fs::path bin() const { return sandbox_.root() / "bin"; }
    fs::path systemFile() const { return etc() / "Dudezadez.ini"; }
    fs::path guardState() const { return systemRoot() / "run/dudezadez"; }
    // The tests' build of dudezadezctl changes the system file only as root,
    // as pkexec runs it; others get the stand-in of its merge-save.
    static std::string ctl() { return geteuid() == 0 ? DUDEZADEZCTL_TEST_SYSTEM_BINARY : DUDEZADEZ_MERGE_SAVE_STANDIN; }
};

// The screenshot is kept in the test's folder (build/tests) for a person to
// look at: the frame says the list is the system's.
TEST_F(SystemWindow, ShowsTheSystemListAndSavesItThroughPkexec)
{
    const std::string photos = (sandbox_.home() / "Photos").string();
    writeFile(systemFile(), "[Dudezadez]\nfolderList=/srv/gone;" + photos + ";\nguardMode=audit\n");
    writeFile(sandbox_.settingsFile(), "[Dudezadez]\nfolderList=/home/ann/own;\n");
    start();
    EXPECT_EQ(x_->title(window_), kSystemTitle);
    x_->screenshot("system-list-window.png");

    // The first entry selected with the mouse and removed with Delete, then
    // Ctrl+S.
    constexpr int kRowHeight = 13;
    click(Rect{kProtectedList.x, kProtectedList.y, kProtectedList.width, kRowHeight});
    x_->key("Delete");
    x_->key("ctrl+s");
    std::optional<std::string> stored;
    EXPECT_TRUE(waitUntil(
        [&] {
            stored = readFile(systemFile());
            return stored && stored->find("/srv/gone") == std::string::npos;
        },
        15s))
        << "the system file still holds " << stored.value_or("(nothing)");
    EXPECT_EQ(stored, "[Dudezadez]\nfolderList=" + photos + ";\nguardMode=audit\n");
    EXPECT_EQ(readFile(bin() / "pkexec-args"), ctl() + "\0--system\0merge-save\0"s);
    EXPECT_EQ(readFile(bin() / "pkexec-input"), "/srv/gone\0"s + photos + "\0\0"s + photos + "\0"s);
    EXPECT_EQ(readFile(sandbox_.settingsFile()), "[Dudezadez]\nfolderList=/home/ann/own;\n");
    EXPECT_EQ(x_->title(window_), kSystemTitle);

    click(kExitButton);
    const auto status = program_->waitForExit(15s);
    ASSERT_TRUE(status) << "the program still runs after Exit was clicked";
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
}

// The status line under the buttons, as a screen reader reads it: the
// guard's state and the folders in force, followed while the window is
// open. The guard is a stand-in (a process called dudezadezd) with the
// status file the guard keeps; the screenshot is kept for a person to look
// at the line.
TEST_F(SystemWindow, TheStatusLineTellsAScreenReaderWhatTheGuardDoes)
{
    if (const std::string missing = AccessibilityMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    AccessibilityBus a11y(*x_, sandbox_.root() / "a11y");
    sandbox_.variables["DBUS_SESSION_BUS_ADDRESS"] = a11y.environment().get("DBUS_SESSION_BUS_ADDRESS").value_or("");
    sandbox_.variables["XDG_RUNTIME_DIR"] = a11y.environment().get("XDG_RUNTIME_DIR").value_or("");
    sandbox_.variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";

    fs::copy_file("/bin/sleep", bin() / "dudezadezd");
    ChildProcess::Options options;
    options.argv = {(bin() / "dudezadezd").string(), "600"};
    auto guard = std::make_unique<ChildProcess>(options);
    fs::create_directories(guardState());
    writeFile(guardState() / "status.new", "pid=" + std::to_string(guard->pid())
                                               + "\nmode=enforce\nstarted=1\nfolders=2\nprograms=1\nleft_out=0\n"
                                                 "denied=0\naudited=0\nlsm=lockdown,capability,bpf\n");
    fs::rename(guardState() / "status.new", guardState() / "status");
    writeFile(systemFile(), "[Dudezadez]\nfolderList=/srv/a;/srv/b;\n");
    start();

    const std::string enforcing = "守护程序 dudezadezd 正在执行保护：2 个文件夹对所有程序生效";
    auto tree = a11y.read(program_->pid(), [&](const auto& t) { return find(t, "label", enforcing) != nullptr; });
    ASSERT_NE(find(tree, "label", enforcing), nullptr) << dump(tree);
    x_->screenshot("system-list-status.png");

    guard->stop(); // its status file stays, as after a crash
    const std::string stopped = "dudezadezd 意外停止：上次生效的 2 个文件夹可能仍受保护，但列表的修改不再生效";
    tree = a11y.read(program_->pid(), [&](const auto& t) { return find(t, "label", stopped) != nullptr; });
    EXPECT_NE(find(tree, "label", stopped), nullptr) << dump(tree);

    fs::remove(guardState() / "status");
    const std::string notRunning = "守护程序 dudezadezd 没有运行：全系统列表中的文件夹现在不受保护";
    tree = a11y.read(program_->pid(), [&](const auto& t) { return find(t, "label", notRunning) != nullptr; });
    EXPECT_NE(find(tree, "label", notRunning), nullptr) << dump(tree);
}

} // namespace
