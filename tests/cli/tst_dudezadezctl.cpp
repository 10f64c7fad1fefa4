// dudezadezctl as scripts use it: the real program on real files in a
// private settings folder.

#include "FileBytes.h"
#include "TempFolder.h"
#include "process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

// The fixture gives a test its own temporary folder with the settings file directly in it and a
// home folder beside that, in which the program runs. Checks go through exit status, output and
// the stored bytes, so the settings classes are never called directly.
class CtlTest : public ::testing::Test {
protected:
    // The order of these members matters: root is initialised from temp, and home and ini from
    // root, in the order of declaration.
    testsupport::TempFolder temp{"dudezadezctl"};
    fs::path root = temp.Path();
    fs::path home = root / "home";
    fs::path ini = root / "Dudezadez.ini";

    // Only home is made. The settings file does not exist until a test writes it or a command
    // stores something, which lets tests check that a refused command creates none.
    void SetUp() override { fs::create_directories(home); }

    // Runs dudezadezctl in folder `in` (home by default) with the settings
    // file in the private folder.
    e2e::CommandResult Ctl(std::vector<std::string> args, const fs::path& in = {}) const
    {
        e2e::Environment env = e2e::Environment::current();
        // With WINDIR set to root, SettingsFilePath gives root/Dudezadez.ini, the same path as
        // ini.
        env.set("WINDIR", root.string());
        env.set("XDG_STATE_HOME", (root / "state").string());
        // The working folder is set by env in the child process, because it decides what relative
        // operands mean. The test process keeps its own folder, so several threads may call Ctl at
        // once.
        std::vector<std::string> argv{"env", "--chdir=" + (in.empty() ? home : in).string(), DUDEZADEZCTL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::runCommand(argv, 30s, env);
    }
    // Makes a folder below home and returns its path; one that is already there is no error. The
    // name must be relative, as an absolute one would replace home in the join.
    fs::path Folder(const std::string& name) const
    {
        fs::create_directories(home / name);
        return home / name;
    }
    std::string Stored() const { return ReadFile(ini); }
};

TEST_F(CtlTest, AddAppendsNormalisedFoldersInOrderAndListPrintsThem)
{
    Folder("b");
    Folder("a");
    // Four spellings name two folders: "b" and the last operand are home/b, while "./a/" and
    // "//b/../a" are both home/a. The stored value therefore holds b, then a, in the order each
    // was first given.
    const auto add = Ctl({"add", "b", "./a/", home.string() + "//b/../a", "b"});
    ASSERT_EQ(add.status.code, 0) << add.err;
    EXPECT_EQ(add.out, "");
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=" + (home / "b").string() + ";" + (home / "a").string() + ";\n");

    const auto list = Ctl({"list"});
    EXPECT_EQ(list.status.code, 0);
    EXPECT_EQ(list.out, (home / "b").string() + "\n" + (home / "a").string() + "\n");
}

TEST_F(CtlTest, ASymbolicLinkIsStoredAsGivenNotResolved)
{
    // The link and its target are both folders below home, so the listed path shows which of the
    // two was stored.
    Folder("real");
    fs::create_directory_symlink(home / "real", home / "link");
    ASSERT_EQ(Ctl({"add", "link"}).status.code, 0);
    EXPECT_EQ(Ctl({"list"}).out, (home / "link").string() + "\n");
}

// One refused command line. In the cases below, status 1 goes with an operand that was understood
// but not accepted, and 2 with a command line that is itself wrong; message need only occur
// somewhere in stderr.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
    // Found by GoogleTest through the argument's type, so that a failure names the case instead of
    // dumping the bytes of the struct.
    friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds GetParam to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class RefusedTest : public CtlTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedTest, SaysWhyAndLeavesTheFileByteForByte)
{
    // The text mixes a comment, a foreign section, spaces around '=' and CRLF line ends, so that
    // even a rewrite that keeps the same values would show as a difference.
    const std::string before = "; kept\r\n[Other]\r\nx = 1\r\n[Dudezadez]\r\nfolderList=/kept;\r\n";
    WriteFile(ini, before);
    // The operand of the File case; the other cases do not use it.
    WriteFile(home / "file", "not a folder");
    const auto result = Ctl(GetParam().args);
    EXPECT_EQ(result.status.code, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Stored(), before);
}

// The Semicolon case passes --missing so that the name is what gets refused, not the absence of
// the folder. RootByDots relies on ".." at the root staying at the root, so surplus steps do no
// harm. The name of a case becomes part of the test's name and must be unique, made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedTest,
    ::testing::Values(Refused{"Semicolon", {"add", "--missing", "a;b"}, 1, "semicolon (;) or a control character"},
                      Refused{"Root", {"add", "/"}, 1, "whole file system"},
                      Refused{"RootByDots", {"add", "../../../../../../../../.."}, 1, "whole file system"},
                      Refused{"File", {"add", "file"}, 1, "not a folder"},
                      Refused{"Missing", {"add", "nowhere"}, 1, "--missing adds it anyway"},
                      Refused{"VeryLongPath", {"add", std::string(10000, 'x')}, 1, "File name too long"},
                      Refused{"RemoveAbsent", {"remove", "/not/listed"}, 1, "/not/listed: not in the list"},
                      // An unset variable in a script is no name for the working folder.
                      Refused{"EmptyPath", {"add", ""}, 1, "an empty PATH names no folder"},
                      Refused{"EmptyPathToRemove", {"remove", ""}, 1, "an empty PATH names no folder"},
                      Refused{"NoCommand", {}, 2, "no command given"},
                      Refused{"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
                      Refused{"UnknownOption", {"add", "--force", "x"}, 2, "unknown option '--force' for add"},
                      Refused{"AddWithoutPath", {"add"}, 2, "add needs at least one PATH"},
                      Refused{"ListWithOperand", {"list", "x"}, 2, "list takes no operands"},
                      Refused{"NullAndJson", {"list", "-0", "--json"}, 2, "cannot be used together"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtlTest, LineBreakInANameIsRefusedWithTheSameWordsAsASemicolon)
{
    const auto result = Ctl({"add", "--missing", "a\nb"});
    EXPECT_EQ(result.status.code, 1);
    // The line break is shown as '?', which keeps the path on one line of the message.
    EXPECT_NE(result.err.find("/home/a?b)"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(CtlTest, RefusedOperandsDoNotStopTheOthers)
{
    Folder("ok");
    const auto result = Ctl({"add", "nowhere", "ok", "/"});
    // The status is 1 as soon as one operand is refused, even though "ok", standing between two
    // refused ones, has been stored.
    EXPECT_EQ(result.status.code, 1);
    EXPECT_EQ(Ctl({"list"}).out, (home / "ok").string() + "\n");
}

TEST_F(CtlTest, DoubleDashLetsAPathStartWithADash)
{
    // Without "--" this name would read as an option. The program is given the bare "-v", and the
    // list then shows the absolute path.
    Folder("-v");
    ASSERT_EQ(Ctl({"add", "--", "-v"}).status.code, 0);
    EXPECT_EQ(Ctl({"list"}).out, (home / "-v").string() + "\n");
    ASSERT_EQ(Ctl({"remove", "--", "-v"}).status.code, 0);
    EXPECT_EQ(Ctl({"list"}).out, "");
}

TEST_F(CtlTest, EditsChangeOnlyTheListLineOfAFileWrittenByOthers)
{
    // Section and key are matched without regard to case, so "[dudezadez]" and "FolderList" are
    // the list, while the same key under "[Other]" is not. The new entry goes in after "/old;",
    // and the spelling, the indentation, the space before the line end and the CRLFs stay.
    WriteFile(ini,
              "; by hand\r\n[Other]\r\nfolderList=/not/ours;\r\n[dudezadez]\r\n  FolderList = /old; \r\nafter=1\r\n");
    ASSERT_EQ(Ctl({"add", "--missing", "/new"}).status.code, 0);
    EXPECT_EQ(
        Stored(),
        "; by hand\r\n[Other]\r\nfolderList=/not/ours;\r\n[dudezadez]\r\n  FolderList = /old;/new; \r\nafter=1\r\n");
    ASSERT_EQ(Ctl({"remove", "/old"}).status.code, 0);
    EXPECT_EQ(Stored(),
              "; by hand\r\n[Other]\r\nfolderList=/not/ours;\r\n[dudezadez]\r\n  FolderList = /new; \r\nafter=1\r\n");
}

TEST_F(CtlTest, RemoveTakesEveryCopyAndReportsWhatWasNotThere)
{
    WriteFile(ini, "[Dudezadez]\nfolderList=/a;/b;/a;/c;\n");
    // "/a" takes out both its copies, and "/c/" matches "/c" once its trailing slash is normalised
    // away, which leaves "/b;". The missing "/zzz" makes the status 1 but does not hold back the
    // other removals.
    const auto result = Ctl({"remove", "/a", "/zzz", "/c/"});
    EXPECT_EQ(result.status.code, 1);
    EXPECT_EQ(result.err, "dudezadezctl: /zzz: not in the list\n");
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/b;\n");
}

TEST_F(CtlTest, NamesThatAreNotUtf8RoundTripThroughAddAndList)
{
    // Neither 0xE9 before '-' nor 0xFF is valid UTF-8, yet both are legal in a Linux file name.
    const std::string name = "caf\xe9-\xff";
    Folder(name);
    ASSERT_EQ(Ctl({"add", name}).status.code, 0);
    const auto nul = Ctl({"list", "-0"});
    // The NUL is built as a one-character string because appending the literal "\0" would add
    // nothing.
    EXPECT_EQ(nul.out, (home / name).string() + std::string(1, '\0'));
    const auto json = Ctl({"list", "--json"});
    EXPECT_EQ(json.out, "[\n {\"path\": \"" + home.string() + "/caf\\udce9-\\udcff\", \"exists\": true}\n]\n");
}

TEST_F(CtlTest, JsonSaysWhetherEachFolderExistsAndEscapesWhatJsonMust)
{
    Folder("q\"uote");
    // The second entry holds a single backslash, which JSON must show doubled; its folder is never
    // made, hence "exists": false.
    WriteFile(ini, "[Dudezadez]\nfolderList=" + (home / "q\"uote").string() + ";/gone\\x;\n");
    EXPECT_EQ(Ctl({"list", "--json"}).out, "[\n {\"path\": \"" + home.string()
                                               + "/q\\\"uote\", \"exists\": true},\n"
                                                 " {\"path\": \"/gone\\\\x\", \"exists\": false}\n]\n");
    // An empty settings file has no list, and the output must still be a valid JSON array.
    WriteFile(ini, "");
    EXPECT_EQ(Ctl({"list", "--json"}).out, "[]\n");
}

TEST_F(CtlTest, CheckPrintsEachEntryThatIsNotAReadableFolder)
{
    Folder("fine");
    WriteFile(home / "file", "x");
    WriteFile(ini,
              "[Dudezadez]\nfolderList=" + (home / "fine").string() + ";" + (home / "file").string() + ";/gone;\n");
    const auto problems = Ctl({"check"});
    EXPECT_EQ(problems.status.code, 1);
    // The usable folder gives no line; the other two are reported in list order, each with its own
    // reason.
    EXPECT_EQ(problems.out, (home / "file").string() + ": not a folder\n/gone: missing\n");

    WriteFile(ini, "[Dudezadez]\nfolderList=" + (home / "fine").string() + ";\n");
    const auto fine = Ctl({"check"});
    EXPECT_EQ(fine.status.code, 0);
    EXPECT_EQ(fine.out, "");
}

TEST_F(CtlTest, WhereFollowsTheWindowsRulesForTheSettingsFolder)
{
    EXPECT_EQ(Ctl({"where"}).out, ini.string() + "\n");
    // Ctl cannot be used here, since it sets WINDIR. Without that variable the folder comes from
    // XDG_CONFIG_HOME.
    e2e::Environment env = e2e::Environment::current();
    env.unset("WINDIR");
    env.set("XDG_CONFIG_HOME", (root / "config").string());
    const auto result = e2e::runCommand({DUDEZADEZCTL_BINARY, "where"}, 30s, env);
    EXPECT_EQ(result.out, (root / "config" / "Dudezadez.ini").string() + "\n");
}

TEST_F(CtlTest, ASettingsFileThatCannotBeReadIsExitStatusThreeAndNothingChanges)
{
    WriteFile(ini, std::string("[Dudezadez]\nfolderList=/a;\n\0\x01binary", 36));
    const std::string before = Stored();
    // The list covers a command that only reads and two that would write. Only the first element
    // spells out its type: the loop deduces the element type from it, and the plain braces after
    // it follow.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"add", "--missing", "/b"}, {"remove", "/a"}}) {
        const auto result = Ctl(args);
        EXPECT_EQ(result.status.code, 3) << args[0];
        EXPECT_NE(result.err.find("cannot read " + ini.string() + ": it is not a text file"), std::string::npos)
            << result.err;
        EXPECT_EQ(Stored(), before);
    }
    fs::remove(ini);
    // A folder in place of the file exists but cannot be read as one, so it must not pass for a
    // missing file, which would count as an empty list. The reason is left out of the check.
    fs::create_directory(ini);
    const auto folder = Ctl({"add", "--missing", "/b"});
    EXPECT_EQ(folder.status.code, 3);
    EXPECT_NE(folder.err.find("cannot read " + ini.string()), std::string::npos) << folder.err;
}

TEST_F(CtlTest, ASettingsFolderThatCannotBeMadeIsExitStatusThree)
{
    WriteFile(root / "plain", "x");
    e2e::Environment env = e2e::Environment::current();
    // A folder cannot be made below a regular file, so the settings path itself is what fails
    // here. Ctl would set WINDIR back to root.
    env.set("WINDIR", (root / "plain" / "sub").string());
    const auto result = e2e::runCommand({DUDEZADEZCTL_BINARY, "add", "--missing", "/b"}, 30s, env);
    EXPECT_EQ(result.status.code, 3);
    EXPECT_NE(result.err.find("dudezadezctl: "), std::string::npos);
}

TEST_F(CtlTest, ALongListIsEditedWhole)
{
    std::string value;
    for (int i = 0; i < 100000; ++i)
        value += "/srv/share/project-" + std::to_string(i) + ";";
    WriteFile(ini, "[Dudezadez]\nfolderList=" + value + "\n");
    ASSERT_EQ(Ctl({"add", "--missing", "/srv/new"}).status.code, 0);
    ASSERT_EQ(Ctl({"remove", "/srv/share/project-0"}).status.code, 0);
    // Cutting the value after its first ';' drops exactly "/srv/share/project-0;", and the added
    // folder stands last. One entry more and one less leave the 100,000 lines counted below.
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=" + value.substr(value.find(';') + 1) + "/srv/new;\n");
    const auto list = Ctl({"list"});
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 100000);
}

TEST_F(CtlTest, CommandsRunningAtOnceKeepEachOthersEntries)
{
    constexpr int kProcesses = 8, kEach = 5;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes an element of its own and no lock is
    // needed. A status left at -1 would fail the check.
    std::vector<int> statuses(kProcesses, -1);
    for (int p = 0; p < kProcesses; ++p) {
        threads.emplace_back([&, p] {
            std::vector<std::string> args{"add", "--missing"};
            for (int i = 0; i < kEach; ++i)
                args.push_back("/p" + std::to_string(p) + "/e" + std::to_string(i));
            statuses[p] = Ctl(args).status.code;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int status : statuses)
        EXPECT_EQ(status, 0);
    std::istringstream lines(Ctl({"list"}).out);
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    // The entries differ by process and number, so 8 times 5 must give 40. If one command
    // overwrote a list another had just changed, fewer would be left.
    EXPECT_EQ(listed.size(), std::size_t(kProcesses * kEach));
}

TEST_F(CtlTest, AddingAFolderAlreadyListedSaysSoAndSucceeds)
{
    Folder("a");
    ASSERT_EQ(Ctl({"add", "a"}).status.code, 0);
    const std::string before = Stored();
    const auto again = Ctl({"add", "a/../a", "a"});
    EXPECT_EQ(again.status.code, 0) << again.err;
    // The note comes once for each operand, not once for each folder, and names the normalised
    // path: "a/../a" and "a" give the same line twice.
    EXPECT_EQ(again.err, "dudezadezctl: " + (home / "a").string() + ": already in the list\n"
                             + "dudezadezctl: " + (home / "a").string() + ": already in the list\n");
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(Stored(), before);
}

struct CommandHelp {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines; // each starts a line of the help, in this order
    friend void PrintTo(const CommandHelp& c, std::ostream* os) { *os << c.name; }
};

class CommandHelpTest : public CtlTest, public ::testing::WithParamInterface<CommandHelp> {};

// COMMAND --help is that command's help on stdout, status 0, and not the
// whole of --help.
TEST_P(CommandHelpTest, PrintsThatCommandsHelp)
{
    const auto help = Ctl(GetParam().args);
    EXPECT_EQ(help.status.code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // The added line break lets the first line of the help be found by the same search as the
    // others, which looks for a break followed by the text.
    const std::string text = "\n" + help.out;
    std::size_t from = 0;
    for (const std::string& line : GetParam().lines) {
        const std::size_t found = text.find("\n" + line, from);
        ASSERT_NE(found, std::string::npos) << "no line starting " << line << " after the ones before in\n" << help.out;
        // Moving past the break just matched makes the next expected text start a later line,
        // which is how the order is checked.
        from = found + 1;
    }
    // These two headings belong to the general help, so finding either would mean that more than
    // the command's own part was printed.
    EXPECT_EQ(help.out.find("Exit status:"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("Examples:"), std::string::npos) << help.out;
    EXPECT_FALSE(fs::exists(ini)) << "help changes nothing";
}

// AddAfterAPath has the help option after an operand that names no folder: help must win over
// carrying out the command. The Guard case asks without --system, although the usage lines it
// expects include it.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandHelpTest,
    ::testing::Values(
        CommandHelp{"Add",
                    {"add", "--help"},
                    {"Usage: dudezadezctl [--system] add [--missing] PATH...", "  add [--missing] PATH...     append",
                     "                              with a note; an empty PATH is refused"}},
        CommandHelp{"AddAfterAPath", {"add", "x", "-h"}, {"Usage: dudezadezctl [--system] add [--missing] PATH..."}},
        CommandHelp{"Guard",
                    {"guard", "--help"},
                    {"Usage: dudezadezctl --system guard status", "       dudezadezctl --system guard off",
                     "  guard status", "  guard off"}},
        CommandHelp{"GuardOnTheSystemList", {"--system", "guard", "-h"}, {"Usage: dudezadezctl --system guard status"}},
        CommandHelp{
            "GuardStatus", {"--system", "guard", "status", "--help"}, {"Usage: dudezadezctl --system guard status"}},
        CommandHelp{"Run", {"run", "--help"}, {"Usage: dudezadezctl run [--strict]", "  run [--strict]"}},
        CommandHelp{"List", {"list", "-h"}, {"Usage: dudezadezctl [--system] list [-0|--null] [--json]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtlTest, HelpStartsWithExamplesAndListsTheExitStatuses)
{
    const auto help = Ctl({"--help"});
    EXPECT_EQ(help.status.code, 0);
    // rfind with position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(help.out.rfind("Usage: dudezadezctl", 0), 0u);
    // A missing "Examples:" fails here too, because npos is the largest value and is less than
    // nothing.
    EXPECT_LT(help.out.find("Examples:"), help.out.find("Commands:"));
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(Ctl({"--version"}).out.rfind("dudezadezctl ", 0), 0u);
}

} // namespace
