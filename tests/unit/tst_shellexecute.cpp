// ShellExecuteA starts the desktop's URL opener for web addresses, with the
// address as one argument and never through a shell; anything else is an
// error value and starts nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "windows.h"

namespace {

class ShellExecute : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/shellexec-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", dir_.c_str(), 1);
    }

    void TearDown() override
    {
        setenv("PATH", oldPath_.c_str(), 1);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // A fake opener that writes each argument it got, NUL-terminated.
    void InstallFakeOpener()
    {
        const std::string script = dir_ + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << dir_
                              << "/args.tmp'\n/bin/mv '" << dir_ << "/args.tmp' '" << dir_ << "/args'\n";
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    }

    // The arguments the fake opener received, waiting a bounded time for it.
    std::string ReceivedArguments() const
    {
        const std::string file = dir_ + "/args";
        for (int i = 0; i < 500 && access(file.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    bool OpenerRan() const { return access((dir_ + "/args").c_str(), F_OK) == 0; }

    static std::intptr_t Call(const char* op, const char* file, const char* params)
    {
        return reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, op, file, params, nullptr, SW_SHOWNORMAL));
    }

    std::string dir_;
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
        unlink((dir_ + "/args").c_str());
    }
    EXPECT_NE(access("/tmp/shellexec-pwned", F_OK), 0) << "nothing in the address may run";
}

TEST_F(ShellExecute, AcceptsTheAddressAsTheFileAndExplorerByPathOrCase)
{
    InstallFakeOpener();
    EXPECT_GT(Call(nullptr, "C:\\WINDOWS\\EXPLORER.EXE", "https://example.org/"), 32);
    EXPECT_EQ(ReceivedArguments(), std::string("https://example.org/") + '\0');
    unlink((dir_ + "/args").c_str());
    EXPECT_GT(Call("Open", "http://example.org/x", nullptr), 32);
    EXPECT_EQ(ReceivedArguments(), std::string("http://example.org/x") + '\0');
}

TEST_F(ShellExecute, RefusesWhatItCannotMapAndStartsNothing)
{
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(OpenerRan());
}

TEST_F(ShellExecute, ReturnsAnErrorValueWhenNoOpenerIsInstalled)
{
    const std::intptr_t result = Call("open", "Explorer.exe", "http://example.org/");
    EXPECT_LE(result, 32);
    EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);
}

}  // namespace
