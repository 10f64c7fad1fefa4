// dudezadezd's command line on the host: everything that answers before the
// daemon touches the kernel (the host's kernel refuses LSM programs, and the
// tests must not change its state; the guest tests run the daemon itself).

#include "process.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

e2e::CommandResult Daemon(std::vector<std::string> args)
{
    std::vector<std::string> argv{DUDEZADEZD_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::runCommand(argv, 30s);
}

TEST(DaemonCommandLine, HelpStartsWithExamplesAndNamesTheExitStatuses)
{
    const auto result = Daemon({"--help"});
    ASSERT_TRUE(result.ok()) << result.describe({"dudezadezd", "--help"});
    EXPECT_EQ(result.out.rfind("Examples:\n", 0), 0u) << result.out;
    for (const char* word : {"--config", "--pin-dir", "--state-dir", "--walk-limit", "--check", "Exit status", "dudezadezd(8)"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
    EXPECT_EQ(result.err, "");

    const auto version = Daemon({"--version"});
    EXPECT_TRUE(version.ok());
    EXPECT_EQ(version.out.rfind("dudezadezd ", 0), 0u) << version.out;
}

TEST(DaemonCommandLine, WrongUsageExitsTwoWithTheReasonOnStderr)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--config"}, "--config needs a value"},
        {{"--walk-limit", "0"}, "--walk-limit wants a number from 1 to 1048576, not 0"},
        {{"--walk-limit", "12x"}, "not 12x"},
        {{"--walk-limit", ""}, "not \n"},
        {{"--check", "extra"}, "unknown option extra"},
    };
    for (const Case& c : cases) {
        const auto result = Daemon(c.args);
        EXPECT_TRUE(result.status.exited && result.status.code == 2) << result.describe(c.args);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "wrong usage writes nothing to stdout";
    }
}

} // namespace
