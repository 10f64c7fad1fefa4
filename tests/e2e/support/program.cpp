/*
 * Prepares the folders and environment for one run of the tested program, starts it as a child
 * process on an X server and lets tests wait for its windows or its end. A Sandbox comes first;
 * tests may edit its variables until the ProgramUnderTest constructor puts them into the child's
 * environment. From then on the waits combine the state of the process with the windows the X
 * server lists for its pid, and the child's log file supplies the text for failure messages.
 */
#include "program.h"

#include "FileBytes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::string binaryPath() { return DUDEZADEZ_BINARY; }

Sandbox::Sandbox() : dir_("dz", "/tmp")
{
    for (const auto& dir : {home(), windir(), workDir()})
        std::filesystem::create_directories(dir);
    const auto runtime = root() / "runtime";
    std::filesystem::create_directories(runtime);
    // XDG rules ask for a runtime folder that only its owner can enter. replace sets exactly mode
    // 0700, whatever bits the umask left.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    variables = {
        {"HOME", home().string()},
        {"WINDIR", windir().string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"XDG_CONFIG_HOME", std::nullopt},
    };
}

ProgramUnderTest::ProgramUnderTest(const XServer& x, const Sandbox& sandbox, std::vector<std::string> argv)
    : x_(x),
      log_(sandbox.root() / "program.log")
{
    auto env = x.environment();
    // Nothing from the caller's session may change how the program looks or
    // where it keeps its settings.
    for (const char* prefix : {"LC_", "QT_", "XDG_"})
        env.unsetPrefixed(prefix);
    for (const char* name : {"LANG", "LANGUAGE", "WINDIR", "HOME", "XAUTHORITY", "SESSION_MANAGER"})
        env.unset(name);
    // Comes after the LC_ sweep, because LC_ALL or another LC_ variable would override LANG.
    env.set("LANG", "C.UTF-8");
    // Applied last, so a test's own QT_ or XDG_ entries survive the sweep above.
    for (const auto& [name, value] : sandbox.variables) {
        if (value)
            env.set(name, *value);
        else
            env.unset(name);
    }

    ChildProcess::Options options;
    options.argv = argv.empty() ? std::vector<std::string>{binaryPath()} : std::move(argv);
    options.environment = env;
    options.workingDirectory = sandbox.workDir();
    options.outputFile = log_;
    process_ = std::make_unique<ChildProcess>(options);
}

// front() has an element to return: waitForWindowCount either throws or returns exactly one window
// here.
WindowId ProgramUnderTest::waitForMainWindow(Duration timeout) { return waitForWindowCount(1, timeout).front(); }

std::vector<WindowId> ProgramUnderTest::waitForWindowCount(size_t count, Duration timeout)
{
    std::vector<WindowId> windows;
    std::optional<ExitStatus> ended;
    // The wait stops for two reasons, a dead program or the right count, so its result is not
    // used; ended and windows tell the cases apart. After a timeout, windows still holds the last
    // poll for the message.
    waitUntil(
        [&] {
            if (!process_->running()) {
                ended = process_->waitForExit(0ms);
                return true;
            }
            windows = x_.visibleWindowsOf(pid());
            return windows.size() == count;
        },
        timeout);
    if (ended)
        throw std::runtime_error("the program ended (" + ended->describe()
                                 + ") while a test waited for its windows; it printed:\n" + output());
    if (windows.size() != count)
        throw std::runtime_error("expected " + std::to_string(count) + " visible window(s) of the program, found "
                                 + std::to_string(windows.size()) + "; it printed:\n" + output());
    return windows;
}

std::optional<ExitStatus> ProgramUnderTest::waitForExit(Duration timeout) { return process_->waitForExit(timeout); }

std::string ProgramUnderTest::output() const { return readFile(log_).value_or(""); }

std::optional<std::string> readFile(const std::filesystem::path& file)
{
    // A file that cannot be opened for another reason also gives nullopt. An empty file gives an
    // empty string, so the two stay distinct.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) { testsupport::WriteFile(file, bytes); }

void PrintTo(const FileStamp& stamp, std::ostream* os)
{
    if (!stamp.exists)
        *os << "(no file)";
    else
        *os << "{inode " << stamp.inode << ", " << stamp.size << " bytes, mtime " << stamp.mtimeNs << " ns, ctime "
            << stamp.ctimeNs << " ns}";
}

FileStamp FileStamp::of(const std::filesystem::path& file)
{
    struct stat st {};
    // Any failure of stat, not just a missing file, yields the default stamp with exists = false.
    if (stat(file.c_str(), &st) != 0)
        return {};
    auto ns = [](const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    return {true, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

void reportFailure(const XServer& x, const ProgramUnderTest* program)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("e2e-") + info->test_suite_name() + "-" + info->name();
    // Parameterised tests have slashes in their names: suite Desktop/Dialogs becomes
    // e2e-Desktop_Dialogs, which keeps the screenshot a single file in the current folder.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    const auto shot = std::filesystem::current_path() / (name + ".png");
    // A failed screenshot is only reported, so the program's output below still gets printed.
    try {
        x.screenshot(shot);
        std::cout << "screen at the failure: " << shot << '\n';
    } catch (const std::exception& e) {
        std::cout << "no screenshot: " << e.what() << '\n';
    }
    if (program)
        std::cout << "the program printed:\n" << program->output() << '\n';
}

} // namespace e2e
