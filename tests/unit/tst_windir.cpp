// GetWindowsDirectoryA, the last error, and the settings file path built on them.

#include "IniTestSupport.h"
#include "SettingsFile.h"
#include "SysUtils.h"
#include "windows.h"

#include <thread>

// Sets the environment for one call at a time and checks where GetWindowsDirectoryA says the
// directory is, what it writes into the buffer, which folders it makes and which error it leaves.
// Each of those tests works below its own TempFolder and changes variables through ScopedEnv. Two
// parameterised suites cover the order of the variables and directory lengths around the program's
// buffer size; SettingsFilePath is checked on top of the same lookup. The last two tests need no
// folder: one compares the last error across threads, the other runs a check compiled as C.
extern "C" int Win32CLinkageCheck(void);

namespace {

using initest::ScopedEnv;
using testsupport::TempFolder;

// A result that did not fit returns the size needed, so n is then no count of characters written.
// The empty string returned in that case makes the caller's comparison fail instead of reading
// unset bytes.
std::string WindowsDirectory()
{
    char buffer[4096];
    const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_GT(n, 0u) << "last error " << GetLastError();
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

class WindowsDirectoryTest : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(WindowsDirectoryTest, BufferContractIsWin32s)
{
    const std::string windir = dir / "windows";
    const ScopedEnv env("WINDIR", windir.c_str());
    const UINT length = UINT(windir.size());

    // With no buffer the call answers the size to allocate, the closing NUL included.
    EXPECT_EQ(GetWindowsDirectoryA(nullptr, 0), length + 1);

    // The four extra characters lie beyond the size passed in, so a write past it shows up in the
    // comparison.
    std::string small(length + 4, '#');
    EXPECT_EQ(GetWindowsDirectoryA(small.data(), length), length + 1); // no room for the NUL
    EXPECT_EQ(small, std::string(length + 4, '#'));

    // One character more than above is just enough. The result now leaves out the NUL, and of the
    // four spare characters the first becomes that NUL and three stay '#'.
    std::string exact(length + 4, '#');
    EXPECT_EQ(GetWindowsDirectoryA(exact.data(), length + 1), length);
    EXPECT_EQ(exact, windir + '\0' + "###");
}

struct EnvCase {
    const char* name;
    const char* windir; // relative to the test folder unless empty or null
    const char* xdg;
    const char* home;
    const char* expected;

    // GoogleTest finds this by argument lookup and prints the case's name on a failure, not the
    // struct's bytes.
    friend void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }
};

class WindowsDirectoryEnvTest : public ::testing::TestWithParam<EnvCase> {
protected:
    TempFolder dir;
};

TEST_P(WindowsDirectoryEnvTest, ComesFromTheFirstUsableVariable)
{
    const EnvCase& c = GetParam();
    // Null stays null, for a variable that is not set. "/xdg" becomes the test folder's path plus
    // "/xdg", while "" and "relative/xdg" pass unchanged, since those cases are about values that
    // must be skipped.
    auto inDir = [&](const char* value) -> std::optional<std::string> {
        if (value == nullptr)
            return std::nullopt;
        if (value[0] == '/')
            return dir.Path() + value;
        return std::string(value);
    };
    // Declared before the ScopedEnv objects, so the strings behind the c_str() pointers outlive
    // them.
    const auto windir = inDir(c.windir), xdg = inDir(c.xdg), home = inDir(c.home);
    // All three variables are controlled in every case; one left over from the tester's own
    // session could otherwise decide the result.
    const ScopedEnv e1("WINDIR", windir ? windir->c_str() : nullptr);
    const ScopedEnv e2("XDG_CONFIG_HOME", xdg ? xdg->c_str() : nullptr);
    const ScopedEnv e3("HOME", home ? home->c_str() : nullptr);

    EXPECT_EQ(WindowsDirectory(), dir.Path() + c.expected);
    // The test makes none of these folders itself, so finding one here shows that the lookup
    // created it.
    struct stat st;
    EXPECT_EQ(stat((dir.Path() + c.expected).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Windir, WindowsDirectoryEnvTest,
    ::testing::Values(EnvCase{"WindirFirst", "/win", "/xdg", "/home", "/win"},
                      EnvCase{"WindirTrailingSlashKept", "/win/", "/xdg", "/home", "/win/"},
                      EnvCase{"EmptyWindirSkipped", "", "/xdg", "/home", "/xdg"},
                      EnvCase{"XdgWhenNoWindir", nullptr, "/xdg", "/home", "/xdg"},
                      EnvCase{"RelativeXdgSkipped", nullptr, "relative/xdg", "/home", "/home/.config"},
                      EnvCase{"EmptyXdgSkipped", "", "", "/home", "/home/.config"},
                      EnvCase{"HomeConfigLast", nullptr, nullptr, "/home", "/home/.config"},
                      EnvCase{"HomeWithTrailingSlash", nullptr, nullptr, "/home/", "/home/.config"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the folders it makes get 0700, exactly, whatever the umask; folders
// that were there keep their mode.
TEST_F(WindowsDirectoryTest, MissingFoldersAreCreatedPrivate)
{
    // A mode other than 0700 to start with, so that tightening an existing folder by mistake would
    // be seen below.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string windir = dir / "a/b/c";
    const ScopedEnv env("WINDIR", windir.c_str());
    {
        // With a umask of 0 nothing is masked out, so 0700 has to be the mode asked for. Under 077
        // even a request for 0777 would end as 0700 and prove nothing.
        const initest::ScopedUmask noMask(0);
        EXPECT_EQ(WindowsDirectory(), windir);
    }
    EXPECT_EQ(initest::ModeOf(dir.Path()), 0755u);
    EXPECT_EQ(initest::ModeOf(dir / "a"), 0700u);
    EXPECT_EQ(initest::ModeOf(dir / "a/b"), 0700u);
    EXPECT_EQ(initest::ModeOf(windir), 0700u);
}

TEST_F(WindowsDirectoryTest, FolderUnderAFileFails)
{
    // A plain file in the middle of the path: no folder can be made below it, which the system
    // reports as ENOTDIR.
    initest::WriteBytes(dir / "file", "");
    const std::string windir = dir / "file/windows";
    const ScopedEnv env("WINDIR", windir.c_str());
    char buffer[256] = "untouched";
    // Cleared first, so that the ENOTDIR checked below comes from this call.
    errno = 0;
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_STREQ(buffer, "untouched");

    try {
        // The same failure must reach the user as an Exception whose message holds both the
        // general statement and the particular cause.
        SettingsFilePath();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("无法确定设置文件所在的文件夹"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("不是文件夹"), std::string::npos) << e.Message;
    }
}

TEST_F(WindowsDirectoryTest, NoUsableVariableFails)
{
    const ScopedEnv e1("WINDIR", nullptr);
    // A relative value does not count as usable, and with the other two unset nothing is left to
    // try. The error differs from the one for a folder that cannot be made.
    const ScopedEnv e2("XDG_CONFIG_HOME", "relative");
    const ScopedEnv e3("HOME", nullptr);
    char buffer[256];
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_THROW(SettingsFilePath(), Exception);
}

// The program asks with room for 49 characters; a longer directory must still
// give the whole path, never a cut one.
class SettingsFilePathTest : public ::testing::TestWithParam<std::size_t> {
protected:
    TempFolder dir;
};

TEST_P(SettingsFilePathTest, IsTheWholeDirectoryPlusTheFileName)
{
    std::string windir = dir / "w";
    // Pads the last name until the whole path has the length under test. The subtraction is
    // unsigned, so the test folder's path with "/w" must not be longer than the smallest
    // parameter, 48.
    windir += std::string(GetParam() - windir.size(), 'x');
    ASSERT_EQ(windir.size(), GetParam());
    const ScopedEnv env("WINDIR", windir.c_str());
    EXPECT_EQ(SettingsFilePath(), windir + "/Dudezadez.ini");
}

// Four lengths step across the 49-character limit one by one, to catch an error of one in either
// direction. 250 is far past it, yet keeps the last name below the 255 bytes Linux file systems
// usually allow.
INSTANTIATE_TEST_SUITE_P(Windir, SettingsFilePathTest, ::testing::Values(48, 49, 50, 51, 250));

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts as neither of the expected codes, so a read that never happened cannot pass.
    DWORD seenByOtherThread = 12345;
    std::thread([&] {
        seenByOtherThread = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    }).join();
    // A new thread begins with no error, and the ERROR_DISK_FULL it set afterwards does not
    // replace this thread's code. join() has finished the other thread before either value is
    // compared.
    EXPECT_EQ(seenByOtherThread, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// windows.h compiled as C, calling the library through C linkage.
TEST(Win32Header, WorksFromC) { EXPECT_EQ(Win32CLinkageCheck(), 1); }

} // namespace
