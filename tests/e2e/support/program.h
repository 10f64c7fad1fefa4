#pragma once

#include "TempFolder.h"
#include "process.h"
#include "xserver.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace e2e {

// Folders for one run of the program: its working directory, HOME, WINDIR
// (where it keeps its settings) and a private XDG_RUNTIME_DIR. They live
// under /tmp with short names whatever TMPDIR says, so that the paths the
// tests click through in the folder browser stay short and predictable.
class Sandbox {
public:
    Sandbox();

    std::filesystem::path root() const { return dir_.Path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path windir() const { return root() / "windows"; }
    std::filesystem::path workDir() const { return root() / "work"; }
    std::filesystem::path settingsFile() const { return windir() / "Dudezadez.ini"; }

    // Variables the program gets on top of DISPLAY and LANG; nullopt removes one.
    std::map<std::string, std::optional<std::string>> variables;

private:
    testsupport::TempFolder dir_;
};

// The real program, started on a given X server inside a sandbox. The
// destructor ends and reaps it if it is still running.
class ProgramUnderTest {
public:
    // argv is the program and its arguments; by default the built program
    // without any.
    ProgramUnderTest(const XServer& x, const Sandbox& sandbox, std::vector<std::string> argv = {});

    pid_t pid() const { return process_->pid(); }
    // The one visible top-level window; throws if the program dies or shows
    // none in time.
    WindowId waitForMainWindow(Duration timeout = 30s);
    // Polls until the program shows exactly `count` top-level windows; throws
    // with what it printed if that does not happen in time.
    std::vector<WindowId> waitForWindowCount(size_t count, Duration timeout = 15s);
    std::optional<ExitStatus> waitForExit(Duration timeout = 15s);
    bool running() { return process_->running(); }
    // What the program printed, for failure messages.
    std::string output() const;

private:
    const XServer& x_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
};

std::string binaryPath();

// For a test that failed: a screenshot of the screen, named after the test,
// in the current folder, and what the program printed (when it was started).
void reportFailure(const XServer& x, const ProgramUnderTest* program);

// Whole-file helpers; nullopt when the file does not exist.
std::optional<std::string> readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// Identity of one version of a file on disk, to notice that it was written
// even when its content stays the same.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    static FileStamp of(const std::filesystem::path& file);
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

void PrintTo(const FileStamp& stamp, std::ostream* os);

} // namespace e2e
