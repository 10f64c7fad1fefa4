// PipedChild runs a program by its path with an argument vector, feeds its
// input and collects its output without blocking for longer than asked, and
// hands the child nothing of the parent's signal state or descriptors.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileBytes.h"
#include "PipedChild.h"
#include "TempFolder.h"

namespace {

// Runs program to its end; fails the test when it does not end in 30 s.
void RunToEnd(PipedChild& child, const std::vector<std::string>& argv, std::string input = {})
{
    ASSERT_TRUE(child.Start(argv.front(), argv, std::move(input))) << std::strerror(errno);
    ASSERT_TRUE(child.Wait(30000));
}

TEST(PipedChild, InputLargerThanAnyPipeBufferComesBackWhole)
{
    std::string input;
    for (int i = 0; input.size() < 3 * 1024 * 1024; ++i)
        input += std::to_string(i) + '\0';
    PipedChild child;
    RunToEnd(child, {"/bin/cat"}, input);
    EXPECT_EQ(child.ExitStatus(), 0);
    EXPECT_EQ(child.Output().size(), input.size());
    EXPECT_TRUE(child.Output() == input);
}

TEST(PipedChild, ArgumentsReachTheProgramAsGivenWithoutAShell)
{
    const std::vector<std::string> args = {"/usr/bin/printf", "%s\\0", "two words", "$(touch x)", "a;b", "'\"", ""};
    PipedChild child;
    RunToEnd(child, args);
    using namespace std::string_literals;
    EXPECT_EQ(child.Output(), "two words\0$(touch x)\0a;b\0'\"\0\0"s);
}

TEST(PipedChild, ReportsStatusErrorOutputAndSignals)
{
    struct Case {
        const char* script;
        int status;
        bool signalled;
        const char* errorOutput;
    } cases[] = {
        {"exit 0", 0, false, ""},
        {"echo 'cannot write' >&2; exit 3", 3, false, "cannot write\n"},
        {"echo no >&2; exit 126", 126, false, "no\n"},
        {"kill -TERM $$", 128 + SIGTERM, true, ""},
        {"kill -KILL $$", 128 + SIGKILL, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        PipedChild child;
        RunToEnd(child, {"/bin/sh", "-c", c.script});
        EXPECT_EQ(child.ExitStatus(), c.status);
        EXPECT_EQ(child.KilledBySignal(), c.signalled);
        EXPECT_EQ(child.ErrorOutput(), c.errorOutput);
    }
}

TEST(PipedChild, AChildThatReadsNoInputEndsWithoutHarmingTheParent)
{
    // Writing to a reader that has gone would raise SIGPIPE in the parent.
    PipedChild child;
    RunToEnd(child, {"/bin/true"}, std::string(4 * 1024 * 1024, 'x'));
    EXPECT_EQ(child.ExitStatus(), 0);
}

TEST(PipedChild, StartFailsWithTheCauseAndSearchesNoPath)
{
    testsupport::TempFolder dir;
    const std::string plain = dir / "plain";
    testsupport::WriteFile(plain, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    struct Case {
        std::string program;
        int error;
    } cases[] = {
        {dir / "missing", ENOENT},
        {"true", ENOENT}, // a bare name is a path in the working folder
        {plain, EACCES},
    };
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        PipedChild child;
        errno = 0;
        EXPECT_FALSE(child.Start(c.program, {c.program}, "input"));
        EXPECT_EQ(errno, c.error);
    }
}

TEST(PipedChild, TheChildGetsDefaultSignalsAnEmptyMaskAndOnlyThreeDescriptors)
{
    // What a window's process may have: an ignored signal, a blocked one and
    // a descriptor someone opened without close-on-exec.
    struct sigaction ignore {
    }, oldInt{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigset_t term, oldMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &oldMask);
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);

    PipedChild interrupted;
    RunToEnd(interrupted, {"/bin/sh", "-c", "kill -INT $$; exit 7"});
    PipedChild state;
    RunToEnd(state, {"/bin/sh", "-c", "grep SigBlk /proc/self/status; ls /proc/self/fd"});

    close(leaked);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);

    EXPECT_EQ(interrupted.ExitStatus(), 128 + SIGINT);
    // ls lists its own descriptor of /proc/self/fd as well.
    EXPECT_EQ(state.Output(), "SigBlk:\t0000000000000000\n0\n1\n2\n3\n");
}

TEST(PipedChild, WaitReturnsAtItsTimeAndAtTheChildsEndEvenWhenAnotherKeepsTheOutput)
{
    PipedChild slow;
    ASSERT_TRUE(slow.Start("/bin/sleep", {"/bin/sleep", "30"}, ""));
    EXPECT_FALSE(slow.Wait(50)); // and the destructor ends it

    // A grandchild left running holds the output open: the child's end is
    // still the end.
    PipedChild parent;
    RunToEnd(parent, {"/bin/sh", "-c", "/bin/sleep 5 & echo started"});
    EXPECT_EQ(parent.Output(), "started\n");
    EXPECT_EQ(parent.ExitStatus(), 0);
}

} // namespace
