// dudezadezctl --system on a system settings file of the test's own: the
// program is built with its system places below the folder the test names
// (DUDEZADEZ_TEST_SYSTEM_ROOT), and run as root and as uid 65534.

#include "FileBytes.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Runs a test build of the command-line program as a child process against a throwaway tree and
// compares its exit status, its output and the bytes left in the settings file with what is
// expected. A typical test writes the settings or guard state files, calls Ctl, which feeds stdin
// from a file, spawns through Start, waits and reads the output back, and then looks at Stored.
// AllowTest and GuardTest extend SystemTest with programs to allow and with the guard's state
// folder. Sleeper supplies live processes for the status files to name, so guard commands meet
// real pids.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr uid_t kRoot = 0;
// Serves as both uid and gid for setpriv, and as the foreign owner in the chown cases.
constexpr uid_t kNobody = 65534;

// status is the exit code, or 128 plus the signal number for a child that was killed. It stays -1
// when the child could not be started, which no expected status equals, so such a test fails
// instead of passing by accident.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// googletest builds a new fixture for each test, so settings, state files and a changed program_
// do not carry over from one test to the next.
class SystemTest : public ::testing::Test {
protected:
    // In /tmp whatever TMPDIR says: the unprivileged user must reach it.
    testsupport::TempFolder temp{"system-commands", "/tmp"};
    // root is built from temp, and ini and user from root. Members are initialised in the order
    // they are declared, so this order has to stay.
    fs::path root = temp.Path();
    fs::path ini = root / "etc/dudezadez/Dudezadez.ini";
    fs::path user = root / "user";
    // What Ctl runs: the test build of dudezadezctl, or of the system writer.
    std::string program_ = DUDEZADEZCTL_TEST_SYSTEM_BINARY;

    void SetUp() override
    {
        // GTEST_SKIP returns from this function only. A derived SetUp that calls this one carries
        // on afterwards and has to ask IsSkipped itself.
        if (getuid() != 0)
            GTEST_SKIP() << "the system list's tests run as root, and as uid 65534 through setpriv";
        // uid 65534 needs the search permission on this folder to reach anything below it,
        // whatever mode the folder was created with.
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        fs::create_directories(user);
    }

    // Starts argv with the test's system places, stdin from the file in and
    // stdout and stderr into files out and err.
    pid_t Start(const std::vector<std::string>& args, uid_t uid, const std::string& in, const std::string& out,
                const std::string& err, const std::vector<std::string>& extraEnv = {}) const
    {
        // For another uid the command line is put behind setpriv, which changes ids and then
        // executes the program in the same process. The pid that Start returns is therefore the
        // program's own, and a signal sent to it reaches the program. Clearing the groups keeps
        // root's supplementary groups from granting access.
        std::vector<std::string> argv;
        if (uid != kRoot) {
            const std::string id = std::to_string(uid);
            argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        }
        argv.push_back(program_);
        argv.insert(argv.end(), args.begin(), args.end());
        // This is the child's whole environment; nothing is inherited from the shell that runs the
        // tests, so a variable set there cannot change a result. The C.UTF-8 locale keeps system
        // messages such as "Permission denied" in the wording the tests compare. extraEnv is only
        // appended, so it should name new variables and not repeat one of these.
        std::vector<std::string> env{"DUDEZADEZ_TEST_SYSTEM_ROOT=" + root.string(), "WINDIR=" + user.string(),
                                     "XDG_STATE_HOME=" + (user / "state").string(), "PATH=/usr/bin:/bin",
                                     "LC_ALL=C.UTF-8"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens these files before it executes argv[0], so still as root and before
        // setpriv gives up the uid. That is why output files of mode 0600 also work for runs as
        // uid 65534.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The pointers lead into the strings of argv and env, so neither vector may change until
        // posix_spawn has returned. The casts only satisfy its signature. Both arrays must end in
        // a null pointer.
        std::vector<char*> cargv, cenv;
        for (const std::string& arg : argv)
            cargv.push_back(const_cast<char*>(arg.c_str()));
        cargv.push_back(nullptr);
        for (const std::string& entry : env)
            cenv.push_back(const_cast<char*>(entry.c_str()));
        cenv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so the first argument has to be a path; hence
        // setpriv's full path above.
        const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    // Runs the test build of dudezadezctl with input on stdin, as uid.
    Result Ctl(const std::vector<std::string>& args, uid_t uid = kRoot, const std::string& input = {},
               const std::vector<std::string>& extraEnv = {}) const
    {
        // The input and the output go through files: no pipe to keep
        // draining while the program runs.
        testsupport::TempFolder io{"system-io"};
        const std::string in = io / "in", out = io / "out", err = io / "err";
        WriteFile(in, input);
        Result result;
        const pid_t pid = Start(args, uid, in, out, err, extraEnv);
        // The status is left at -1 and the reason goes into err, which most checks print when they
        // fail.
        if (pid < 0) {
            result.err = "cannot start dudezadezctl";
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit with code 3 gives 3, and a death by SIGTERM (15) gives 143, so a crash cannot be
        // mistaken for one of the small exit codes the tests expect.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // Makes the folder when needed and sets 0644 explicitly, so that uid 65534 can read the file
    // under any umask. Tests that want an unreadable file tighten the mode afterwards.
    void WriteSystemFile(const std::string& text) const
    {
        fs::create_directories(ini.parent_path());
        WriteFile(ini, text);
        chmod(ini.c_str(), 0644);
    }
    std::string Stored() const { return ReadFile(ini); }
};

// Ends every entry with a NUL byte: {"/a", "/b"} becomes the six bytes /a NUL /b NUL. The
// merge-save tests build stdin from two such lists, the one loaded and the one edited, with a lone
// NUL between them, which reads as an empty entry and marks where the first list ends.
std::string Nul(std::initializer_list<std::string> entries)
{
    std::string bytes;
    for (const std::string& entry : entries)
        bytes += entry + '\0';
    return bytes;
}

// --- the existing commands on the system file -----------------------------

TEST_F(SystemTest, ListCommandsEditTheSystemFileAndKeepEverythingElseInIt)
{
    // This folder has to exist, since the add below goes without --missing, the option the tests
    // give for paths that are not there.
    fs::create_directories(root / "srv/a");
    WriteSystemFile("; by hand\n[Dudezadez]\nfolderList=/srv/old;\nallowedPrograms=/usr/bin/rsync;\n"
                    "guardMode=audit\n[Other]\nfolderList=/not/ours;\n");
    const auto add = Ctl({"--system", "add", (root / "srv/a").string()});
    ASSERT_EQ(add.status, 0) << add.err;
    ASSERT_EQ(Ctl({"--system", "remove", "/srv/old"}).status, 0);
    // The new entry stands where the old one stood, and the comment line and the other keys keep
    // their places. [Other] has a key of the same name, which shows that the edit goes by section
    // and not by the first or last matching key.
    EXPECT_EQ(Stored(), "; by hand\n[Dudezadez]\nfolderList=" + (root / "srv/a").string()
                            + ";\nallowedPrograms=/usr/bin/rsync;\nguardMode=audit\n[Other]\nfolderList=/not/ours;\n");

    const auto list = Ctl({"--system", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, (root / "srv/a").string() + "\n");
    EXPECT_EQ(Ctl({"--system", "where"}).out, ini.string() + "\n");
    // The user's own list and record of identities are left alone.
    EXPECT_FALSE(fs::exists(user / "Dudezadez.ini"));
    EXPECT_FALSE(fs::exists(user / "state"));
    EXPECT_EQ(Ctl({"list"}).out, "");
}

TEST_F(SystemTest, AFirstChangeMakesTheFolderAndAFileEveryoneCanRead)
{
    // SetUp creates nothing below etc, so this change has to make the folder as well as the file.
    const auto add = Ctl({"--system", "add", "--missing", "/srv/new"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/srv/new;\n");
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions. Without read
    // permission for others, and search permission on the folder, unprivileged users could not
    // list the system's folders.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(ini.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(SystemTest, CheckReportsMissingFoldersOfTheSystemList)
{
    fs::create_directories(root / "srv/here");
    WriteSystemFile("[Dudezadez]\nfolderList=" + (root / "srv/here").string() + ";/srv/gone;\n");
    // Both users must get the same answer, because check only reads. Status 1 means that something
    // is missing; the folder that exists is not mentioned.
    for (uid_t uid : {kRoot, kNobody}) {
        const auto check = Ctl({"--system", "check"}, uid);
        EXPECT_EQ(check.status, 1) << check.err;
        EXPECT_EQ(check.out, "/srv/gone: missing\n");
    }
}

// --- who may do what ------------------------------------------------------

TEST_F(SystemTest, ChangesNeedRootAndLeaveTheFileByteForByte)
{
    // The CRLF line ends are deliberate: a refused command that still rewrote the file with plain
    // line feeds would show up in the comparison.
    const std::string before = "[Dudezadez]\r\nfolderList=/srv/a;\r\nallowedPrograms=/usr/bin/rsync;\r\n";
    WriteSystemFile(before);
    const std::vector<std::vector<std::string>> changes = {
        {"add", "--missing", "/srv/b"}, {"remove", "/srv/a"}, {"allow", "/usr/bin/true"},
        {"disallow", "/usr/bin/rsync"}, {"merge-save"},
    };
    for (const auto& change : changes) {
        std::vector<std::string> args{"--system"};
        args.insert(args.end(), change.begin(), change.end());
        // Every command gets the same stdin, which is meant for merge-save. It asks to replace
        // /srv/a by /srv/b, so a merge carried out by mistake would alter the file.
        const auto result = Ctl(args, kNobody, Nul({"/srv/a"}) + '\0' + Nul({"/srv/b"}));
        EXPECT_EQ(result.status, 3) << change[0] << ": " << result.err;
        EXPECT_NE(result.err.find("needs root: try sudo dudezadezctl --system " + change[0]), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Stored(), before) << change[0];
    }
    // Reading is for anyone who can read the file.
    const auto list = Ctl({"--system", "list"}, kNobody);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "/srv/a\n");
}

// The system writer, which dudezadezctl hands every change of the system list
// to and pkexec runs for the window, makes those changes alone, for root
// alone.
TEST_F(SystemTest, TheSystemWriterMakesTheSystemListsChangesAloneAndForRootAlone)
{
    const std::string before = "[Dudezadez]\nfolderList=/srv/a;\n";
    WriteSystemFile(before);
    // Start reads program_ at each call, so from here on Ctl runs the writer.
    program_ = DUDEZADEZ_TEST_SYSTEM_WRITER;
    struct Case {
        std::vector<std::string> args;
        uid_t uid;
        int status;
        std::string said;
    };
    // Status 3 stands for a lack of rights and 2 for a wrong command line. The cases with status 2
    // run as root, so the refusal can only come from the arguments.
    const Case cases[] = {
        {{"--system", "add", "--missing", "/srv/b"}, kNobody, 3, "needs root"},
        {{"--system", "list"}, kRoot, 2, "unknown command list"},
        {{"--system", "guard", "off"}, kRoot, 2, "unknown command guard"},
        {{"add", "/srv/b"}, kRoot, 2, "no system command"},
        {{"--system", "remove", "--missing", "/srv/a"}, kRoot, 2, "unknown option --missing"},
        {{"--system", "add"}, kRoot, 2, "needs at least one path"},
        {{"--system", "merge-save", "/srv/b"}, kRoot, 2, "takes no operands"},
    };
    for (const Case& c : cases) {
        const auto result = Ctl(c.args, c.uid);
        EXPECT_EQ(result.status, c.status) << c.args.back() << ": " << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(Stored(), before);
    }
    // After the refusals, one change that must succeed: "--" ends the options, and the new entry
    // goes behind the existing one.
    const auto add = Ctl({"--system", "add", "--missing", "--", "/srv/b"});
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/srv/a;/srv/b;\n");
}

TEST_F(SystemTest, AFileTheUserCannotReadIsStatusThreeWithTheCause)
{
    WriteSystemFile("[Dudezadez]\nfolderList=/srv/a;\n");
    // Only the file is closed, not its folder, so the failure is "Permission denied" and not a
    // missing file. The test runs the commands as uid 65534 because file modes do not stop root
    // from reading.
    ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
    for (const char* command : {"list", "check"}) {
        const auto result = Ctl({"--system", command}, kNobody);
        EXPECT_EQ(result.status, 3) << command;
        EXPECT_NE(result.err.find("cannot read " + ini.string() + ": Permission denied"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(SystemTest, CommandsUsedWithTheWrongListAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The first three commands lack --system and the last one has it where it does not belong. All
    // run as root, so missing rights cannot be the cause of the refusal.
    const Case cases[] = {
        {{"allow", "/usr/bin/true"}, "allow works on the system list only: try dudezadezctl --system allow"},
        {{"disallow", "/usr/bin/true"}, "disallow works on the system list only"},
        {{"merge-save"}, "merge-save works on the system list only"},
        {{"--system", "run", "--", "/bin/true"}, "run works on your own list only"},
    };
    for (const Case& c : cases) {
        const auto result = Ctl(c.args);
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // No test step wrote the settings file, so its absence shows that the refused command did
        // not create one either.
        EXPECT_FALSE(fs::exists(ini));
    }
}

TEST_F(SystemTest, NoChangeOfTheSystemListFromInsideAProtectedRun)
{
    WriteSystemFile("[Dudezadez]\nfolderList=/srv/a;\n");
    // The first element spells out its type because a nested brace list has none to deduce from;
    // the other two are then converted to the same type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--system", "add", "--missing", "/srv/b"},
                                                 {"--system", "allow", "/usr/bin/true"},
                                                 {"--system", "merge-save"}}) {
        // Run as root, so that the variable alone is the reason for the refusal. The stdin has an
        // empty edited list: a merge that went through would empty the stored list.
        const auto result = Ctl(args, kRoot, Nul({"/srv/a"}) + '\0', {"DUDEZADEZ_PROTECTED_RUN=1"});
        EXPECT_EQ(result.status, 3) << args[1];
        EXPECT_NE(result.err.find("from inside a protected run"), std::string::npos) << result.err;
    }
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/srv/a;\n");
}

// --- merge-save -----------------------------------------------------------

TEST_F(SystemTest, MergeSaveStoresTheEditedListAndPrintsIt)
{
    WriteSystemFile("[Dudezadez]\nfolderList=/a;/b;/c;\nallowedPrograms=/usr/bin/rsync;\n");
    // The loaded list equals the stored one, so the edited list is taken whole, with its order: /c
    // moves to the front, /b goes and /d is new. stdout carries the stored result in the same
    // NUL-ended form as the input.
    const auto save = Ctl({"--system", "merge-save"}, kRoot, Nul({"/a", "/b", "/c"}) + '\0' + Nul({"/c", "/a", "/d"}));
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(save.out, Nul({"/c", "/a", "/d"}));
    EXPECT_EQ(save.err, "");
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/c;/a;/d;\nallowedPrograms=/usr/bin/rsync;\n");
}

TEST_F(SystemTest, MergeSaveKeepsWhatAnotherWriterChangedSinceTheWindowLoaded)
{
    // The window loaded /a;/b; meanwhile another writer added /x and
    // removed /a. The user removed /b and added /c.
    WriteSystemFile("[Dudezadez]\nfolderList=/b;/x;\n");
    // Compared with the loaded /a;/b, the edit removes /b and adds /c. Applied to the stored /b;/x
    // this gives /x;/c. /a stays out although the edited list still has it, because the user did
    // not add it.
    const auto save = Ctl({"--system", "merge-save"}, kRoot, Nul({"/a", "/b"}) + '\0' + Nul({"/a", "/c"}));
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(save.out, Nul({"/x", "/c"}));
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/x;/c;\n");
}

TEST_F(SystemTest, MergeSaveOfAFirstListAndOfAnEmptyOne)
{
    // A single NUL is an empty loaded list: the separator comes at once. There is no settings file
    // yet, so this merge also creates it.
    const auto first = Ctl({"--system", "merge-save"}, kRoot, std::string(1, '\0') + Nul({"/srv/a"}));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=/srv/a;\n");
    // Here nothing follows the separator, which is a valid empty edited list and not cut-off
    // input. The key stays in the file with an empty value.
    const auto emptied = Ctl({"--system", "merge-save"}, kRoot, Nul({"/srv/a"}) + '\0');
    ASSERT_EQ(emptied.status, 0) << emptied.err;
    EXPECT_EQ(emptied.out, "");
    EXPECT_EQ(Stored(), "[Dudezadez]\nfolderList=\n");
}

TEST_F(SystemTest, MalformedMergeSaveInputChangesNothingAndSaysWhy)
{
    const std::string before = "[Dudezadez]\nfolderList=/a;\n";
    struct Case {
        const char* name;
        std::string input;
        const char* message;
    };
    // Literals with NUL bytes inside need their length spelled out, or the string would end at the
    // first one: /a NUL NUL /b is 6 bytes, and 8 with two more NULs. The semicolon is refused
    // because it separates the entries in the file. The last case has an entry of 16777216 letters
    // after the slash, so it exceeds the limit by itself.
    const Case cases[] = {
        {"nothing", "", "not ended by an empty entry"},
        {"no separator", Nul({"/a", "/b"}), "not ended by an empty entry"},
        {"last entry unended", std::string("/a\0\0/b", 6), "not ended by a NUL byte"},
        {"empty entry in the second list", std::string("/a\0\0/b\0\0", 8), "an empty entry"},
        {"semicolon", Nul({"/a"}) + '\0' + Nul({"/a;/b"}), "semicolon (;)"},
        {"line break", Nul({"/a"}) + '\0' + Nul({"/a\n/b"}), "control character"},
        {"over 16 MiB", Nul({"/a"}) + '\0' + Nul({"/" + std::string(16u << 20, 'x')}), "longer than 16 MiB"},
    };
    for (const Case& c : cases) {
        // Written anew for every case, so that each starts from the same content even if an
        // earlier one failed.
        WriteSystemFile(before);
        const auto result = Ctl({"--system", "merge-save"}, kRoot, c.input);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find("nothing changed"), std::string::npos) << result.err;
        // Exactly one line feed means a one-line message. In the line break case, a path echoed as
        // it came would add a second.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Stored(), before) << c.name;
    }
}

TEST_F(SystemTest, MergeSaveOverADamagedFileSaysSoInsteadOfOverwritingIt)
{
    // The explicit length carries the string past the embedded NUL, where construction from the
    // literal alone would stop.
    const std::string damaged("[Dudezadez]\nfolderList=/a;\n\0binary", 33);
    WriteSystemFile(damaged);
    const auto result = Ctl({"--system", "merge-save"}, kRoot, Nul({"/a"}) + '\0' + Nul({"/b"}));
    // Status 3, unlike the 1 for malformed input: here stdin is well formed and the stored file is
    // what prevents the change.
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("not a text file"), std::string::npos) << result.err;
    EXPECT_EQ(Stored(), damaged);
}

// --- allow and disallow ---------------------------------------------------

class AllowTest : public SystemTest {
protected:
    fs::path bin = root / "bin";

    void SetUp() override
    {
        SystemTest::SetUp();
        // The base SetUp may have skipped the test, and returning from it does not end this
        // function.
        if (IsSkipped())
            return;
        fs::create_directories(bin);
        // Set explicitly because a loose umask could leave the folder writable by others, and the
        // tests that expect no warning would then get one about the folder.
        ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
    }
    // A program of the test's own: a copy of true, root's, 0755 unless mode says.
    fs::path Program(const fs::path& path, mode_t mode = 0755) const
    {
        fs::create_directories(path.parent_path());
        // A copy of a real executable is needed, since allow refuses scripts. Overwriting lets a
        // test make the same path twice.
        fs::copy_file("/bin/true", path, fs::copy_options::overwrite_existing);
        chmod(path.c_str(), mode);
        return path;
    }
    // Returns the text between the equals sign and the end of the line. The 16 is the length of
    // "allowedPrograms=": for "allowedPrograms=/x;" at offset 0 the line feed is at 19, and 19 - 0
    // - 16 leaves the 3 characters "/x;". A missing key and an empty value both give an empty
    // string.
    std::string Allowed() const
    {
        const std::string text = Stored();
        const auto at = text.find("allowedPrograms=");
        if (at == std::string::npos)
            return "";
        return text.substr(at + 16, text.find('\n', at) - at - 16);
    }
};

TEST_F(AllowTest, StoresTheRealPathOnceAndDisallowTakesEitherName)
{
    const fs::path tool = Program(bin / "tool");
    fs::create_symlink(tool, bin / "link");
    // The link and its target are the same file, so two operands must leave one entry, under the
    // target's path.
    const auto allow = Ctl({"--system", "allow", (bin / "link").string(), tool.string()});
    ASSERT_EQ(allow.status, 0) << allow.err;
    EXPECT_EQ(allow.err, "") << "a root-owned program that is no interpreter gets no warning";
    EXPECT_EQ(Allowed(), tool.string() + ";");

    const auto disallow = Ctl({"--system", "disallow", (bin / "link").string()});
    ASSERT_EQ(disallow.status, 0) << disallow.err;
    EXPECT_EQ(Allowed(), "");
    // The entry went with the call before, which named it through the link; asking again is a
    // failure with status 1, not a silent success.
    const auto again = Ctl({"--system", "disallow", tool.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(tool.string() + ": not an allowed program"), std::string::npos) << again.err;
}

TEST_F(AllowTest, RefusesWhatIsNotAnAbsolutePathToAnExecutableFile)
{
    Program(bin / "plain", 0644);
    fs::create_directories(bin / "folder");
    Program(bin / "semi;colon");
    // Two scripts, one whose first line names an interpreter with an argument and one that names
    // none. The expected message has a semicolon directly after /bin/sh, so the -e must not be
    // taken as part of the name.
    for (const auto& [name, text] : {std::pair{"script", "#!/bin/sh -e\nexit 0\n"}, std::pair{"bare", "#!\n"}}) {
        WriteFile(bin / name, text);
        chmod((bin / name).c_str(), 0755);
    }
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"tool", "not an absolute path"},
        {(bin / "missing").string(), "No such file or directory"},
        {(bin / "folder").string(), "not a regular file"},
        {(bin / "plain").string(), "not executable"},
        {(bin / "semi;colon").string(), "semicolon"},
        {(bin / "script").string(), "a script, which the kernel runs through its interpreter /bin/sh;"},
        {(bin / "bare").string(), "through its interpreter (none named)"},
    };
    for (const Case& c : cases) {
        const auto result = Ctl({"--system", "allow", c.path});
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.path << ": " << result.err;
    }
    EXPECT_FALSE(fs::exists(ini)) << "nothing was written";

    // The refused ones do not stop the others.
    const fs::path fine = Program(bin / "fine");
    // A mixed call stores what it can and still returns 1, so the status tells a caller that at
    // least one operand was refused.
    const auto mixed = Ctl({"--system", "allow", (bin / "plain").string(), fine.string()});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(Allowed(), fine.string() + ";");
}

TEST_F(AllowTest, WarnsAboutInterpretersAndFilesOthersCanChangeButAllowsThem)
{
    // Three folders that differ in who can replace a file in them: everyone, only the owner
    // because of the sticky bit, and uid 65534 as the folder's owner.
    const fs::path open = root / "open", sticky = root / "sticky", theirs = root / "theirs";
    fs::create_directories(open);
    fs::create_directories(sticky);
    fs::create_directories(theirs);
    chmod(open.c_str(), 0777);
    chmod(sticky.c_str(), 01777);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    struct Case {
        fs::path program;
        mode_t mode;
        const char* warning; // nullptr: none
    };
    // All programs are copies of the same binary, so the interpreter warnings can only come from
    // the name: python3.11 matches python* and node18 matches node[0-9]*. Mode 0775 adds write
    // permission for the group and 0757 for everyone else. The tool in the sticky folder gets no
    // warning, because other users cannot rename or delete root's file there.
    const Case cases[] = {
        {bin / "python3.11", 0755, "runs other programs or scripts (python*)"},
        {bin / "bash", 0755, "(bash)"},
        {bin / "env", 0755, "(env)"},
        {bin / "node18", 0755, "(node[0-9]*)"},
        {bin / "ld-linux-x86-64.so.2", 0755, "(ld-linux*)"},
        {bin / "rsync", 0755, nullptr},
        {bin / "group-writable", 0775, "is writable by its group"},
        {bin / "world-writable", 0757, "is writable by everyone"},
        {open / "tool", 0755, "the folder "},
        {sticky / "tool", 0755, nullptr},
        {theirs / "tool", 0755, "belongs to uid 65534"},
    };
    for (const Case& c : cases) {
        Program(c.program, c.mode);
        const auto result = Ctl({"--system", "allow", c.program.string()});
        EXPECT_EQ(result.status, 0) << c.program << ": " << result.err;
        if (c.warning) {
            EXPECT_NE(result.err.find(std::string("warning: ")), std::string::npos) << c.program;
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << c.program << ": " << result.err;
        } else {
            EXPECT_EQ(result.err, "") << c.program;
        }
        // The list grows with each case, so the entry is searched for and the whole value is not
        // compared.
        EXPECT_NE(Allowed().find(c.program.string() + ";"), std::string::npos) << c.program;
    }
    // A file owned by another user, in a sticky folder: that user can still
    // change it.
    const fs::path owned = Program(sticky / "owned");
    ASSERT_EQ(chown(owned.c_str(), kNobody, kNobody), 0);
    const auto result = Ctl({"--system", "allow", owned.string()});
    EXPECT_NE(result.err.find("the file " + owned.string() + " belongs to uid 65534"), std::string::npos) << result.err;
}

// --- the running guard: status, events, stopping it -----------------------

// A process standing in for the guard: a copy of sleep under the guard's
// name, or under another; started through the symbolic link link when one
// is named, which gives it the link's name as its process name.
class Sleeper {
public:
    explicit Sleeper(const fs::path& program, const fs::path& link = {})
    {
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        if (!link.empty()) {
            fs::create_directories(link.parent_path());
            fs::create_symlink(program, link);
        }
        const std::string path = (link.empty() ? program : link).string();
        // Sixty seconds is longer than the tests need, and lets the process end by itself if the
        // destructor does not get to run.
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    // A child that EndedBy has already reaped is left alone, since its pid may belong to another
    // process by then. Otherwise it is killed and reaped, so that no process or zombie outlives
    // the test.
    ~Sleeper()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // Whether it ended within timeout, and how.
    bool EndedBy(int signal)
    {
        // Polls up to 200 times with pauses of 10 ms, so about two seconds. The outcome is kept in
        // ended_ and signal_, because a child can be reaped only once; a later call answers from
        // them.
        for (int i = 0; i < 200 && !ended_; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                // A normal exit is recorded as 0, so it does not pass for an end by the expected
                // signal.
                signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            } else {
                usleep(10000);
            }
        }
        return ended_ && signal_ == signal;
    }
    bool Running()
    {
        int status;
        // With WNOHANG, waitpid returns 0 as long as the child exists and has not ended.
        return !ended_ && waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int signal_ = 0;
};

// Only the pid varies; the other values are fixed and the status test expects them in its text.
// started counts seconds since the epoch and is the same moment as the time in the event fixtures.
std::string StatusFixture(long pid)
{
    return "pid=" + std::to_string(pid)
           + "\nmode=audit\nstarted=1767323045\nfolders=3\nprograms=2\nleft_out=1\ndenied=7\naudited=1\n"
             "lsm=lockdown,capability,bpf\n";
}

// The event the guard would record for pid, one JSON line.
std::string EventFixture(int pid, const std::string& path = "/srv/a", bool denied = true)
{
    // The path goes into the JSON as given, so the caller has to escape it: a quote in a path must
    // arrive here as a backslash and a quote.
    return "{\"time\": \"2026-01-02T03:04:05Z\", \"pid\": " + std::to_string(pid)
           + ", \"uid\": 1000, \"executable\": \"/usr/bin/touch\", \"command\": \"touch\", \"operation\": "
             "\"create\", \"path\": \""
           + path + "\", \"denied\": " + (denied ? "true" : "false") + ", \"too_deep\": false}\n";
}

// The text form expected for EventFixture with the same pid. The path is given here unescaped, and
// the word denied is fixed, so it matches only events whose denied is true.
std::string EventTextFixture(int pid, const std::string& path = "/srv/a")
{
    return "2026-01-02T03:04:05Z denied create " + path + ": pid " + std::to_string(pid)
           + " uid 1000 /usr/bin/touch (touch)\n";
}

// Holds what a guard would leave in its state folder: status for the running guard, events for the
// current log and events.1 for the one moved aside.
class GuardTest : public SystemTest {
protected:
    fs::path state = root / "run/dudezadez";

    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(state);
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        // Both levels get 0755 whatever the umask, because uid 65534 has to pass through run to
        // read the state files.
        fs::permissions(root / "run", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                          | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(state, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                   | fs::perms::others_read | fs::perms::others_exec);
    }
    void WriteState(const std::string& name, const std::string& text) const
    {
        WriteFile(state / name, text);
        chmod((state / name).c_str(), 0644);
    }
};

TEST_F(GuardTest, StatusOfARunningGuardShowsModeCountsAndTheLastEvents)
{
    Sleeper daemon(root / "sbin/dudezadezd");
    ASSERT_GT(daemon.Pid(), 0);
    WriteState("status", StatusFixture(daemon.Pid()));
    std::string events, shown;
    // Seven events are recorded but only those with pid 3 to 7 go into the expected text, each
    // indented by two spaces.
    for (int pid = 1; pid <= 7; ++pid) {
        events += EventFixture(pid);
        if (pid > 2)
            shown += "  " + EventTextFixture(pid);
    }
    WriteState("events", events);
    for (uid_t uid : {kRoot, kNobody}) {
        const auto status = Ctl({"--system", "guard", "status"}, uid);
        EXPECT_EQ(status.status, 0) << status.err;
        const std::string out = status.out;
        // Searching backwards from position 0 can only match at the start, so this checks how the
        // output begins. The text stops after "kernel BPF LSM: " and leaves the value open.
        EXPECT_EQ(out.rfind("dudezadezd: running (pid " + std::to_string(daemon.Pid())
                                + ") since 2026-01-02T03:04:05Z\nmode: audit\nkernel BPF LSM: ",
                            0),
                  0u)
            << out;
        EXPECT_NE(out.find("\nfolders in force: 3 (1 entries left out"), std::string::npos) << out;
        EXPECT_NE(out.find("\nallowed programs: 2\nsince the start: 7 denied, 1 audited\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nlast events:\n" + shown), std::string::npos) << out;
        // The word uid after the number keeps this from matching a longer pid that starts with 2.
        EXPECT_EQ(out.find("pid 2 uid"), std::string::npos) << "only the last five: " << out;
    }
}

TEST_F(GuardTest, StatusSaysNotRunningWhenTheFilesDoNotNameALiveGuard)
{
    Sleeper other(root / "bin/not-the-guard");
    pid_t gone;
    {
        // This process lives only in the inner block. EndedBy reaps it, so its pid is really gone
        // and not held by a zombie when the status file names it.
        Sleeper ended(root / "sbin/dudezadezd");
        kill(ended.Pid(), SIGKILL);
        ASSERT_TRUE(ended.EndedBy(SIGKILL));
        gone = ended.Pid();
    }
    struct Case {
        const char* name;
        std::optional<std::string> status;
        const char* says;
        const char* then; // what that means for the folders, and what to do
    };
    const char* nothing
        = "\nnothing in the system list is protected; start the guard with: systemctl start dudezadezd\n";
    const char* mayHold = "\nthe last list the guard put in force may still hold, but changes to it are not followed; "
                          "start the guard again with: systemctl start dudezadezd\n";
    // Without a status file nothing is said to be protected. With a file that names no live guard,
    // the last list may still be in force, so the advice differs. The second pid is alive, which
    // shows that the program behind it is checked too.
    const Case cases[] = {
        {"no status file", std::nullopt, "dudezadezd: not running\n", nothing},
        {"a pid that is gone", StatusFixture(gone), "which is gone: it did not stop cleanly", mayHold},
        {"a pid that is another program", StatusFixture(other.Pid()), "which is gone", mayHold},
        {"not a status", std::string("pid=12\n"), "is not a status the guard writes", mayHold},
    };
    for (const Case& c : cases) {
        // Takes away the file of the case before, so that a case without a status really has none.
        fs::remove(state / "status");
        if (c.status)
            WriteState("status", *c.status);
        const auto status = Ctl({"--system", "guard", "status"}, kNobody);
        EXPECT_EQ(status.status, 3) << c.name;
        EXPECT_NE(status.out.find(c.says), std::string::npos) << c.name << ": " << status.out;
        EXPECT_NE(status.out.find(c.then), std::string::npos) << c.name << ": " << status.out;
        EXPECT_NE(status.out.find("\nkernel BPF LSM: "), std::string::npos) << status.out;
    }
}

TEST_F(GuardTest, EventsAreListedOldestFirstAsTextOrJson)
{
    WriteState("events.1", EventFixture(1, "/srv/older"));
    // The broken line ends in a line feed, so the event after it is whole; both output forms leave
    // the broken one out. The escaped quote in the path is decoded for text, while --json must
    // return the line unchanged.
    WriteState("events", EventFixture(2, "/srv/q\\\"uote") + "a line cut short {\"ti\n" + EventFixture(3));
    const auto text = Ctl({"--system", "events"}, kNobody);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, EventTextFixture(1, "/srv/older") + EventTextFixture(2, "/srv/q\"uote") + EventTextFixture(3));

    const auto json = Ctl({"--system", "events", "--json"}, kNobody);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, EventFixture(1, "/srv/older") + EventFixture(2, "/srv/q\\\"uote") + EventFixture(3));

    // Before the guard ever ran since boot, listing and following say so
    // alike, with the status for a guard that is not running.
    fs::remove_all(state);
    // With no guard state, --follow has to return as well; if it waited for events, Ctl would wait
    // for it without end.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--system", "events"}, {"--system", "events", "--follow"}}) {
        const auto none = Ctl(args, kNobody);
        EXPECT_EQ(none.status, 3) << none.err;
        EXPECT_EQ(none.out, "");
        EXPECT_NE(none.err.find("no events: dudezadezd has not run since the system started"), std::string::npos)
            << none.err;
    }
}

TEST_F(GuardTest, FollowPrintsEventsAsTheyAreAppendedAndAfterTheFileIsMovedAside)
{
    WriteState("events", EventFixture(1));
    testsupport::TempFolder io{"follow"};
    WriteFile(io / "in", "");
    // Started directly, since Ctl returns only after the program has ended and this one keeps
    // running.
    const pid_t follower = Start({"--system", "events", "--follow"}, kNobody, io / "in", io / "out", io / "err");
    ASSERT_GT(follower, 0);
    // Compares the whole output, so a repeated, partial or extra line fails as well as a missing
    // one. It tries 500 times with pauses of 10 ms, about five seconds, because the follower
    // prints in its own time.
    const auto waitFor = [&](const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            if (ReadFile(io / "out") == text)
                return true;
            usleep(10000);
        }
        return false;
    };
    EXPECT_TRUE(waitFor(EventTextFixture(1))) << ReadFile(io / "out") << ReadFile(io / "err");

    // Appended in two pieces: a line is printed once it is whole.
    const std::string second = EventFixture(2);
    {
        // The temporary stream closes at the end of the statement, which writes its bytes out. The
        // first 20 end inside the time field, so the follower finds an unfinished line.
        std::ofstream(state / "events", std::ios::app) << second.substr(0, 20);
    }
    // Gives the follower time to read the first piece before the rest arrives. A fragment printed
    // too early would stay in the output and the next comparison would fail.
    usleep(100000);
    {
        std::ofstream(state / "events", std::ios::app) << second.substr(20);
    }
    EXPECT_TRUE(waitFor(EventTextFixture(1) + EventTextFixture(2))) << ReadFile(io / "out");

    // The guard moves a full file aside and starts a new one.
    fs::rename(state / "events", state / "events.1");
    WriteState("events", EventFixture(3));
    EXPECT_TRUE(waitFor(EventTextFixture(1) + EventTextFixture(2) + EventTextFixture(3))) << ReadFile(io / "out");

    kill(follower, SIGINT);
    int status = 0;
    waitpid(follower, &status, 0);
    // The process must have died of the signal itself; an exit with a code of its own would not
    // count.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "it runs until interrupted";
}

TEST_F(GuardTest, GuardOffStopsTheGuardThatTheStatusNamesAndNoOtherProcess)
{
    Sleeper daemon(root / "sbin/dudezadezd");
    WriteState("status", StatusFixture(daemon.Pid()));

    const auto unprivileged = Ctl({"--system", "guard", "off"}, kNobody);
    EXPECT_EQ(unprivileged.status, 3);
    EXPECT_NE(unprivileged.err.find("needs root: try sudo dudezadezctl --system guard off;"), std::string::npos)
        << unprivileged.err;
    EXPECT_TRUE(daemon.Running());

    const auto off = Ctl({"--system", "guard", "off"});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.err.find("dudezadezd stopped"), std::string::npos) << off.err;
    // The stopped process remains a zombie until it is reaped here, so the command has reported it
    // stopped while its pid still existed. The check also shows that SIGTERM ended it and not
    // SIGKILL.
    EXPECT_TRUE(daemon.EndedBy(SIGTERM));

    // A status that names another program, as a forged one would: that
    // program is left alone, whether its process name says so or not.
    Sleeper other(root / "bin/other");
    WriteState("status", StatusFixture(other.Pid()));
    const auto refused = Ctl({"--system", "guard", "off"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("dudezadezd is not running"), std::string::npos) << refused.err;
    EXPECT_TRUE(other.Running());

    // Started through a link called dudezadezd, so the process name matches the guard while the
    // file behind it is bin/impostor. The expected message names that file, so the name alone must
    // not be enough to get a process stopped.
    Sleeper impostor(root / "bin/impostor", root / "fake/dudezadezd");
    WriteState("status", StatusFixture(impostor.Pid()));
    const auto named = Ctl({"--system", "guard", "off"});
    EXPECT_EQ(named.status, 3);
    EXPECT_NE(named.err.find("is not dudezadezd (" + (root / "bin/impostor").string() + "); nothing stopped"),
              std::string::npos)
        << named.err;
    EXPECT_TRUE(impostor.Running());

    // Without a status file there is no pid to act on, which counts as a guard that is not
    // running: status 3, as in the refused cases.
    fs::remove(state / "status");
    const auto none = Ctl({"--system", "guard", "off"});
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.err.find("nothing to stop"), std::string::npos) << none.err;
}

} // namespace
