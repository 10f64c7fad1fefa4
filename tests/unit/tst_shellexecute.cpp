// ShellExecuteA starts the desktop's URL opener for web addresses, with the
// address as one argument and never through a shell; anything else is an
// error value and starts nothing.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TempFolder.h"
#include "windows.h"

namespace {

// These tests replace the desktop's opener with shell scripts named xdg-open in a temporary folder
// and judge ShellExecuteA by its return value and by the files those scripts leave behind. A value
// above 32 means started. The scripts run on their own after the call returns, so tests poll for a
// file when a start is expected and pause before checking that none appeared. PATH and the "args"
// file are shared state: a test that calls more than once must remove "args" before it waits for
// the next result.
class ShellExecute : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied before setenv, which may invalidate the pointer getenv returned. A
        // null pointer must not reach std::string.
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        // With only the temporary folder in PATH, an opener installed on the machine can't start.
        // The scripts therefore call mv, sleep and readlink by absolute path.
        setenv("PATH", dir_.Path().c_str(), 1);
    }

    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    // A fake opener that writes each argument it got, NUL-terminated.
    void InstallFakeOpener(const std::string& folder = {})
    {
        // The folder only decides where the script sits; its output always goes to dir_, where
        // ReceivedArguments looks.
        const std::string script = (folder.empty() ? dir_.Path() : folder) + "/xdg-open";
        // The NULs keep argument boundaries visible: "a b" as one argument gives "a b\0", split in
        // two it gives "a\0b\0". Writing to args.tmp and renaming means that once "args" exists it
        // is complete, so polling can't read half of it.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << dir_.Path()
                              << "/args.tmp'\n/bin/mv '" << dir_.Path() << "/args.tmp' '" << dir_.Path() << "/args'\n";
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    }

    // The arguments the fake opener received, waiting a bounded time for it.
    std::string ReceivedArguments() const
    {
        const std::string file = dir_ / "args";
        // At most 500 waits of 10 ms, about 5 seconds. After a timeout the file can't be opened
        // and the result is empty, so the caller's comparison fails instead of hanging.
        for (int i = 0; i < 500 && access(file.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Looks once without waiting, so a caller that expects no start must first give a wrong one
    // time to show.
    bool OpenerRan() const { return access((dir_ / "args").c_str(), F_OK) == 0; }

    static std::intptr_t Call(const char* op, const char* file, const char* params)
    {
        // The returned handle carries a plain number, which the cast makes comparable with 32 and
        // the error codes.
        return reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, op, file, params, nullptr, SW_SHOWNORMAL));
    }

    // The test framework builds a new fixture for each test, so files left by one test are not
    // seen by another.
    testsupport::TempFolder dir_{"shellexec"};
    std::string oldPath_;
};

TEST_F(ShellExecute, PassesTheAddressAsOneUnchangedArgument)
{
    const char* addresses[] = {
        "http://www.motong-xingshe.example/",
        "https://example.org/a b;c$(touch /tmp/shellexec-pwned)`id`'\"&|<>*?",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        InstallFakeOpener();
        EXPECT_GT(Call("open", "Explorer.exe", address), 32);
        EXPECT_EQ(ReceivedArguments(), std::string(address) + '\0');
        // Otherwise the next round would find this file at once and compare the old address.
        unlink((dir_ / "args").c_str());
    }
    EXPECT_NE(access("/tmp/shellexec-pwned", F_OK), 0) << "nothing in the address may run";
}

TEST_F(ShellExecute, AcceptsTheAddressAsTheFileAndExplorerByPathOrCase)
{
    InstallFakeOpener();
    EXPECT_GT(Call(nullptr, "C:\\WINDOWS\\EXPLORER.EXE", "https://example.org/"), 32);
    EXPECT_EQ(ReceivedArguments(), std::string("https://example.org/") + '\0');
    unlink((dir_ / "args").c_str());
    EXPECT_GT(Call("Open", "http://example.org/x", nullptr), 32);
    EXPECT_EQ(ReceivedArguments(), std::string("http://example.org/x") + '\0');
}

TEST_F(ShellExecute, RefusesWhatItCannotMapAndStartsNothing)
{
    // With a working opener in place, a refusal can only come from the input.
    InstallFakeOpener();
    struct Case {
        const char* op;
        const char* file;
        const char* params;
    };
    const Case cases[] = {
        {"open", "Explorer.exe", "file:///etc/passwd"},
        {"open", "Explorer.exe", "javascript:alert(1)"},
        {"open", "Explorer.exe", "--help"},
        {"open", "Explorer.exe", "http://example.org/\nsecond"},
        {"open", "Explorer.exe", nullptr},
        {"print", "Explorer.exe", "http://example.org/"},
        {"open", "notepad.exe", "http://example.org/"},
        {"open", "/bin/sh", "-c id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params ? c.params : "(null)");
        EXPECT_EQ(Call(c.op, c.file, c.params), SE_ERR_NOASSOC);
    }
    // One check after the loop covers all cases, because "args" is not removed between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(OpenerRan());
}

TEST_F(ShellExecute, ReturnsAnErrorValueWhenNoOpenerIsInstalled)
{
    // No script was installed, so the single folder in PATH is empty.
    const std::intptr_t result = Call("open", "Explorer.exe", "http://example.org/");
    EXPECT_LE(result, 32);
    EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);
}

// The opener is looked up in PATH the way execvp does: folders that lack it
// or are no folders are passed over, and one where it may not be run counts
// only when no later folder has it.
TEST_F(ShellExecute, LooksTheOpenerUpInPathAndSaysWhyItCouldNotStart)
{
    // Runs and NotExecutable are folders holding an opener with and without execute permission,
    // Lacks is an empty folder, NoFolder a regular file, and Missing a path that is never created.
    enum Entry {
        Runs,
        NotExecutable,
        Lacks,
        NoFolder,
        Missing
    };
    struct Case {
        const char* name;
        std::vector<Entry> path;
        std::intptr_t expected; // 0: started
    };
    const Case cases[] = {
        {"not executable", {NotExecutable}, SE_ERR_ACCESSDENIED},
        {"not executable, then absent", {NotExecutable, Lacks, Missing}, SE_ERR_ACCESSDENIED},
        {"absent everywhere", {Lacks, NoFolder, Missing}, ERROR_FILE_NOT_FOUND},
        {"not executable, then runs", {NotExecutable, Runs}, 0},
        {"absent, then runs", {NoFolder, Missing, Lacks, Runs}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index names its folder, so mkdir doesn't collide. This needs c to be a
        // reference into the array; a copy would break the subtraction.
        const std::string root = dir_ / std::to_string(&c - cases);
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        std::string path;
        for (size_t i = 0; i < c.path.size(); ++i) {
            const std::string entry = root + "/" + std::to_string(i);
            if (c.path[i] == NoFolder) {
                std::ofstream(entry) << "a file\n";
            } else if (c.path[i] != Missing) {
                ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
            }
            if (c.path[i] == Runs)
                InstallFakeOpener(entry);
            // A file created by a stream has no execute bit, and no chmod follows. The script
            // would still write "args" if it were run some other way, which OpenerRan would
            // notice.
            if (c.path[i] == NotExecutable)
                std::ofstream(entry + "/xdg-open") << "#!/bin/sh\n: > '" << dir_.Path() << "/args'\n";
            // No separator goes before the first entry, since an empty PATH element means the
            // current folder.
            path += (path.empty() ? "" : ":") + entry;
        }
        setenv("PATH", path.c_str(), 1);
        const std::intptr_t result = Call("open", "Explorer.exe", "http://example.org/");
        if (c.expected == 0) {
            EXPECT_GT(result, 32);
            EXPECT_EQ(ReceivedArguments(), std::string("http://example.org/") + '\0');
        } else {
            EXPECT_EQ(result, c.expected);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(OpenerRan());
        }
        unlink((dir_ / "args").c_str());
    }
}

// The opener outlives the call: it is started in a session of its own with
// no input, the call returns while it still runs, and it is never the
// caller's child, so nothing is left for the caller to reap.
TEST_F(ShellExecute, StartsTheOpenerDetached)
{
    // Fields 4 and 6 of /proc/PID/stat are the parent and the session. The script then waits for
    // "go", at most 1000 rounds of 10 ms, so it ends by itself even if the test stops early.
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\n"
                                        "read -r stat < /proc/$$/stat\n"
                                        "set -- $stat\n"
                                        "printf '%s\\n%s\\n%s\\n' \"$4\" \"$6\" \"$(/bin/readlink /proc/$$/fd/0)\" > '"
                                     << dir_.Path() << "/started.tmp'\n/bin/mv '" << dir_.Path() << "/started.tmp' '"
                                     << dir_.Path()
                                     << "/started'\n"
                                        "i=0\n"
                                        "while [ ! -e '"
                                     << dir_.Path()
                                     << "/go' ] && [ $i -lt 1000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n"
                                        ": > '"
                                     << dir_.Path() << "/finished'\n";
    ASSERT_EQ(chmod((dir_ / "xdg-open").c_str(), 0755), 0);

    EXPECT_GT(Call("open", "Explorer.exe", "http://example.org/"), 32);
    errno = 0;
    // With WNOHANG a running child would give 0 and an exited one its pid; only having no child at
    // all gives -1 with ECHILD.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the caller has a child left";
    EXPECT_EQ(errno, ECHILD);

    const std::string started = dir_ / "started";
    for (int i = 0; i < 500 && access(started.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(started);
    pid_t parent = 0, session = 0;
    std::string input;
    in >> parent >> session >> input;
    ASSERT_TRUE(in) << "the opener did not start";
    EXPECT_NE(parent, getpid());
    EXPECT_NE(session, getsid(0));
    EXPECT_EQ(input, "/dev/null");
    // "go" doesn't exist yet, so the script is still in its loop unless the call lasted until the
    // loop ran out.
    EXPECT_NE(access((dir_ / "finished").c_str(), F_OK), 0) << "the call waited for the opener";

    // Creating the file releases the script, and "finished" then shows that it lived on to its
    // end.
    std::ofstream(dir_ / "go").flush();
    const std::string finished = dir_ / "finished";
    for (int i = 0; i < 500 && access(finished.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(access(finished.c_str(), F_OK), 0);
}

} // namespace
