// dudezadezctl run, as a user meets it: the built program, real bwrap, real
// commands. Inside, the listed folders cannot be changed by any means and
// everything else behaves as outside; the command's status and the signals
// sent to dudezadezctl get through; and when the protection cannot be set up
// the command does not run at all.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FileBytes.h"
#include "TempFolder.h"

extern char** environ;

namespace {

using testsupport::ReadFile;

constexpr uid_t kNobody = 65534;

struct Outcome {
    int status = -1; // as a shell reports it: 128+N for a signal N
    std::string err;
};

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int ShellStatus(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

bool WaitFor(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (Exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ProtectedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        for (const char* folder : {"/cfg", "/open", "/prot", "/prot/deep", "/bin-nobwrap"})
            ASSERT_EQ(mkdir((dir_ + folder).c_str(), 0755), 0);
        // A second protected folder with a space and a byte that is not UTF-8.
        odd_ = dir_ + "/odd name \xff";
        ASSERT_EQ(mkdir(odd_.c_str(), 0755), 0);
        ASSERT_EQ(symlink((dir_ + "/prot").c_str(), (dir_ + "/link").c_str()), 0);
        for (const char* file : {"/prot/f", "/prot/deep/f", "/open/f"})
            std::ofstream(dir_ + file) << "data\n";
        std::ofstream(odd_ + "/f") << "data\n";
        List({dir_ + "/prot", odd_});
    }

    void TearDown() override { umount2((dir_ + "/prot/m").c_str(), MNT_DETACH); }

    void List(const std::vector<std::string>& folders)
    {
        std::string value;
        for (const std::string& folder : folders)
            value += folder + ";";
        std::ofstream(dir_ + "/cfg/Dudezadez.ini") << "[Dudezadez]\nfolderList=" << value << "\n";
    }

    // Hands every file to the unprivileged user, who must be able to change
    // them outside for the errors inside to mean anything: the test folder
    // too, or renaming it or what is in it would fail for want of rights.
    void GiveToNobody()
    {
        ASSERT_EQ(lchown(dir_.c_str(), kNobody, kNobody), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_))
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }

    // Runs argv (the first word found in PATH) with WINDIR at our settings,
    // stdout to /dev/null and stderr kept.
    pid_t Start(const std::vector<std::string>& argv, const std::string& path = "/usr/sbin:/usr/bin:/sbin:/bin")
    {
        std::vector<std::string> env = {"WINDIR=" + dir_ + "/cfg",
                                        "PATH=" + path,
                                        "LANG=C",
                                        "HOME=/",
                                        "XDG_STATE_HOME=" + dir_ + "/state",
                                        "XDG_RUNTIME_DIR=" + dir_ + "/runtime"};
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        std::vector<char*> envp, args;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const auto& [fd, file] : openFiles_)
            posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_RDONLY, 0);
        for (const auto& [fd, file] : appendFiles_)
            posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_APPEND, 0);
        if (!cwd_.empty())
            posix_spawn_file_actions_addchdir_np(&actions, cwd_.c_str());
        // A group of its own, so that a command signalling its group
        // cannot reach the tests.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        pid_t pid = -1;
        const int err = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(err, 0) << argv[0];
        return pid;
    }

    Outcome Finish(pid_t pid)
    {
        // waitpid(-1) would wait for any child, a session bus of the test's
        // own included, which never ends.
        if (pid <= 0)
            return {-1, "not started"};
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return {ShellStatus(status), ReadFile(dir_ + "/stderr")};
    }

    std::vector<std::string> Ctl(std::vector<std::string> args, uid_t uid = 0)
    {
        args.insert(args.begin(), DUDEZADEZCTL_BINARY);
        if (uid != 0) {
            const std::string id = std::to_string(uid);
            args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        return args;
    }

    Outcome Run(const std::vector<std::string>& args, uid_t uid = 0) { return Finish(Start(Ctl(args, uid))); }

    // A command for run while the parent of the listed dir_/x/a/prot is
    // exchanged with its twin dir_/x/b: it writes into whichever of the two
    // prot folders is the listed one (inode given) and leaves open/breached
    // when that write got through.
    std::vector<std::string> WriteIntoTheListedTwin(ino_t listed) const
    {
        return {"--",
                "/bin/sh",
                "-c",
                "touch \"$0/open/started\"; sleep 0.1;"
                " for d in \"$0/x/a/prot\" \"$0/x/b/prot\"; do"
                " (cd \"$d\" && [ \"$(stat -c %i .)\" = \"$1\" ] && touch new 2>/dev/null) &&"
                " touch \"$0/open/breached\"; done; true",
                dir_,
                std::to_string(listed)};
    }

    // Runs dudezadezctl with args while a loop exchanges dir_/x/a and
    // dir_/x/b, until the command says it has started.
    Outcome RunWhileExchangingTheParent(const std::vector<std::string>& args)
    {
        const std::string started = dir_ + "/open/started";
        std::filesystem::remove(started);
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop && !Exists(started))
                syscall(SYS_renameat2, AT_FDCWD, (dir_ + "/x/a").c_str(), AT_FDCWD, (dir_ + "/x/b").c_str(),
                        RENAME_EXCHANGE);
        });
        const Outcome outcome = Run(args);
        stop = true;
        swapper.join();
        return outcome;
    }

    void SkipUnlessUserNamespaces()
    {
        if (getuid() != 0)
            GTEST_SKIP() << "not root: the unprivileged run is the run itself";
        const Outcome probe = Finish(Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                            "/usr/bin/bwrap", "--dev-bind", "/", "/", "/bin/true"}));
        if (probe.status != 0)
            GTEST_SKIP() << "user namespaces are refused to unprivileged users here: " << probe.err;
    }

    // argv run as uid (through setpriv unless root).
    std::vector<std::string> AsUser(std::vector<std::string> argv, uid_t uid)
    {
        if (uid != 0) {
            const std::string id = std::to_string(uid);
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        return argv;
    }

    void ExpectOperations(uid_t uid);
    void ExpectWorkingFolderHolds(uid_t uid);
    void ExpectStandardDescriptorsHold(uid_t uid);
    void ExpectRootEntriesRefused(uid_t uid);
    void ExpectIdentitiesKept(uid_t uid);

    std::vector<std::pair<int, std::string>> openFiles_;   // left open for dudezadezctl, read-only
    std::vector<std::pair<int, std::string>> appendFiles_; // the same, write-only to append
    std::vector<std::string> extraEnv_;
    std::string cwd_; // dudezadezctl's working folder; the tests' own when empty

    // In /tmp whatever TMPDIR says: the unprivileged user must reach it.
    testsupport::TempFolder temp_{"protected-run", "/tmp"};
    const std::string dir_ = temp_.Path();
    std::string odd_;
};

// Each operation, tried in a folder: what it changes (given as the folder's
// name for "%").
struct Operation {
    const char* name;
    std::vector<std::string> command;
};

std::vector<Operation> Operations(const std::string& in, uid_t uid)
{
    const std::string owner = std::to_string(uid) + ":" + std::to_string(uid);
    return {
        {"write", {"/bin/sh", "-c", "echo more >> \"$0\"", in + "/f"}},
        {"create", {"/usr/bin/touch", in + "/new"}},
        {"unlink", {"/bin/rm", in + "/f"}},
        {"rename", {"/bin/mv", in + "/f", in + "/g"}},
        {"link", {"/bin/ln", in + "/f", in + "/hard"}},
        {"chmod", {"/bin/chmod", "600", in + "/f"}},
        {"chown", {"/bin/chown", owner, in + "/f"}},
        {"truncate", {"/usr/bin/truncate", "-s", "0", in + "/f"}},
        {"mkdir", {"/bin/mkdir", in + "/sub"}},
    };
}

void ProtectedRun::ExpectOperations(uid_t uid)
{
    const std::string erofs = std::strerror(EROFS);
    struct Place {
        const char* what;
        std::string path;
        bool isProtected;
    };
    const std::vector<Place> places = {
        {"a protected folder", dir_ + "/prot", true},
        {"a folder below it", dir_ + "/prot/deep", true},
        {"through a symbolic link to it", dir_ + "/link", true},
        {"through ..", dir_ + "/open/../prot/deep/..", true},
        {"an odd name on the list", odd_, true},
        {"a folder not on the list", dir_ + "/open", false},
    };
    for (const Place& place : places) {
        for (const Operation& op : Operations(place.path, uid)) {
            SCOPED_TRACE(std::string(op.name) + " in " + place.what + " as uid " + std::to_string(uid));
            std::vector<std::string> args = {"run", "--"};
            args.insert(args.end(), op.command.begin(), op.command.end());
            const Outcome outcome = Run(args, uid);
            if (place.isProtected) {
                EXPECT_NE(outcome.status, 0);
                EXPECT_NE(outcome.err.find(erofs), std::string::npos) << outcome.err;
            } else {
                EXPECT_EQ(outcome.status, 0) << outcome.err;
                // Put the file back for the next operation.
                std::filesystem::remove(place.path + "/g");
                std::ofstream(place.path + "/f") << "data\n";
                if (uid) {
                    ASSERT_EQ(lchown((place.path + "/f").c_str(), uid, uid), 0);
                }
            }
        }
    }
    EXPECT_EQ(ReadFile(dir_ + "/prot/f"), "data\n");
    EXPECT_EQ(ReadFile(dir_ + "/prot/deep/f"), "data\n");
    EXPECT_FALSE(Exists(dir_ + "/prot/new"));
    EXPECT_FALSE(Exists(dir_ + "/prot/sub"));
}

TEST_F(ProtectedRun, NothingInAListedFolderCanBeChangedAndEverythingElseCan) { ExpectOperations(getuid()); }

TEST_F(ProtectedRun, TheSameHoldsForAnUnprivilegedUser)
{
    SkipUnlessUserNamespaces();
    GiveToNobody();
    ExpectOperations(kNobody);
}

TEST_F(ProtectedRun, AFileSystemMountedBelowAListedFolderIsReadOnlyToo)
{
    if (getuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // A mount namespace of this test's own, so that nothing is left mounted.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    const std::string m = dir_ + "/prot/m";
    ASSERT_EQ(mkdir(m.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", m.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    std::ofstream(m + "/f") << "data\n";

    const Outcome outcome = Run({"run", "--", "/usr/bin/touch", m + "/f", m + "/new"});
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.err.find(std::strerror(EROFS)), std::string::npos) << outcome.err;
    EXPECT_FALSE(Exists(m + "/new"));
}

TEST_F(ProtectedRun, EvenRootCannotMakeAProtectedFolderWritableAgain)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the command runs as root only when dudezadezctl does";
    const std::string prot = dir_ + "/prot";
    // Each way out is tried, and then a write that must still fail.
    const Outcome outcome = Run({"run", "--", "/bin/sh", "-c",
                                 "mount -o remount,rw,bind \"$0\"; mount -o remount,rw \"$0\"; umount -l \"$0\";"
                                 "mount --bind /tmp \"$0\"; mount --move \"$0\" /mnt; touch \"$0/new\"",
                                 prot});
    EXPECT_NE(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(std::strerror(EROFS)), std::string::npos) << outcome.err;
    EXPECT_FALSE(Exists(prot + "/new"));
}

TEST_F(ProtectedRun, TheCommandsStatusIsPassedThrough)
{
    struct Case {
        const char* script;
        int status;
    };
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 1", 1}, Case{"exit 42", 42}, Case{"exit 125", 125},
                          Case{"kill -KILL $$", 128 + SIGKILL}, Case{"kill -SEGV $$", 128 + SIGSEGV}}) {
        SCOPED_TRACE(c.script);
        const Outcome outcome = Run({"run", "/bin/sh", "-c", c.script});
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.err.find("protection"), std::string::npos) << outcome.err;
    }
    const Outcome missing = Run({"run", "--", "no-such-command-here"});
    EXPECT_EQ(missing.status, 127);
    EXPECT_NE(missing.err.find("no-such-command-here"), std::string::npos) << missing.err;
}

TEST_F(ProtectedRun, SignalsSentToDudezadezctlReachTheCommand)
{
    struct Case {
        int signo;
        const char* trap; // the command's handler, or none
        int status;
    };
    for (const Case& c : {Case{SIGTERM, "exit 9", 9}, Case{SIGHUP, "exit 8", 8}, Case{SIGUSR1, "exit 7", 7},
                          Case{SIGINT, nullptr, 128 + SIGINT}, Case{SIGTERM, nullptr, 128 + SIGTERM},
                          Case{SIGQUIT, nullptr, 128 + SIGQUIT}}) {
        SCOPED_TRACE(strsignal(c.signo));
        const std::string ready = dir_ + "/open/ready";
        std::filesystem::remove(ready);
        std::string script = "touch \"$0\"; while :; do sleep 0.05; done";
        if (c.trap)
            script = "trap '" + std::string(c.trap) + "' " + std::string(sigabbrev_np(c.signo)) + "; " + script;
        const pid_t pid = Start(Ctl({"run", "--", "/bin/sh", "-c", script, ready}));
        ASSERT_TRUE(WaitFor(ready));
        kill(pid, c.signo);
        const Outcome outcome = Finish(pid);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
    }
}

TEST_F(ProtectedRun, CtrlCAtTheTerminalReachesTheCommandOnce)
{
    // The terminal signals its whole foreground process group, bwrap
    // included; the command handles the interrupt and decides its status.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string ready = dir_ + "/open/ready";
    const std::string script = "n=0; trap 'n=$((n+1))' INT; touch \"$0\"; while [ $n = 0 ]; do sleep 0.05; done;"
                               "sleep 0.3; exit $((40+n))";
    std::vector<std::string> argv = Ctl({"run", "--", "/bin/sh", "-c", script, ready});
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The first terminal a session leader opens becomes its controlling one.
    posix_spawn_file_actions_addopen(&actions, 0, ttyname(slave), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    const std::string windir = "WINDIR=" + dir_ + "/cfg";
    std::vector<char*> envp = {const_cast<char*>(windir.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(slave);
    ASSERT_TRUE(WaitFor(ready));
    ASSERT_EQ(write(master, "\x03", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ShellStatus(status), 41);
    close(master);
}

TEST_F(ProtectedRun, WhenBwrapIsMissingOrFailsTheCommandIsNotRun)
{
    // The program built around a bwrap path of the tests' own; stubs there
    // for the ways bwrap fails before the command: refused namespaces, a
    // bind that cannot be made, bwrap dying of a signal.
    struct Case {
        const char* body; // nullptr: no bwrap there
        int status;
        const char* said;
    };
    const std::string stub = DUDEZADEZ_TEST_BWRAP;
    std::filesystem::create_directories(std::filesystem::path(stub).parent_path());
    const std::string marker = dir_ + "/open/ran";
    for (const Case& c : {Case{nullptr, 127, "bubblewrap"},
                          Case{"echo 'bwrap: setting up uid map: Permission denied' >&2; exit 1", 125, "was not run"},
                          Case{"echo 'bwrap: Can'\\''t find source path' >&2; exit 1", 125, "was not run"},
                          Case{"kill -KILL $$", 125, "was not run"}}) {
        SCOPED_TRACE(c.body ? c.body : "no bwrap");
        std::filesystem::remove(stub);
        if (c.body) {
            std::ofstream(stub) << "#!/bin/sh\n" << c.body << "\n";
            ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
        }
        const Outcome outcome = Finish(Start({DUDEZADEZCTL_TEST_BWRAP_BINARY, "run", "--", "/usr/bin/touch", marker}));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_FALSE(Exists(marker));
    }
    std::filesystem::remove(stub);
}

TEST_F(ProtectedRun, MissingFoldersAreSkippedWithAWarningOrRefusedWhenStrict)
{
    const std::string marker = dir_ + "/open/ran";
    const std::string gone = dir_ + "/gone";
    // Relative entries (one of them looking like an option to bwrap) cannot
    // be bound anywhere meaningful either.
    List({dir_ + "/prot", gone, "--help", "relative/folder"});

    const Outcome strict = Run({"run", "--strict", "--", "/usr/bin/touch", marker});
    EXPECT_EQ(strict.status, 125);
    EXPECT_NE(strict.err.find(gone), std::string::npos) << strict.err;
    EXPECT_FALSE(Exists(marker));

    const Outcome lenient
        = Run({"run", "--", "/bin/sh", "-c", "touch \"$0\" && ! touch \"$1\"", marker, dir_ + "/prot/new"});
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    for (const std::string& entry : {gone, std::string("--help"), std::string("relative/folder")})
        EXPECT_NE(lenient.err.find("warning: " + entry + ":"), std::string::npos) << lenient.err;
    EXPECT_TRUE(Exists(marker));
    EXPECT_FALSE(Exists(dir_ + "/prot/new"));
}

TEST_F(ProtectedRun, EntriesThroughSymbolicLinksNestedOrRepeatedAreProtected)
{
    // A list may hold a link to a folder as it was given, a folder reached
    // through a linked parent, and folders inside or equal to other entries.
    ASSERT_EQ(mkdir((dir_ + "/other").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/other/inner").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir_ + "/other").c_str(), (dir_ + "/hop").c_str()), 0);
    List({dir_ + "/link", dir_ + "/prot/deep", dir_ + "/hop/inner", dir_ + "/prot", dir_ + "/link/deep"});

    const std::string marker = dir_ + "/open/ran";
    const Outcome outcome
        = Run({"run", "--", "/bin/sh", "-c", "touch \"$0\" && ! touch \"$1\" && ! touch \"$2\" && ! touch \"$3\"",
               marker, dir_ + "/prot/new", dir_ + "/prot/deep/new", dir_ + "/other/inner/new"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("warning"), std::string::npos) << outcome.err;
    EXPECT_TRUE(Exists(marker));
    for (const char* made : {"/prot/new", "/prot/deep/new", "/other/inner/new"})
        EXPECT_FALSE(Exists(dir_ + made)) << made;
}

TEST_F(ProtectedRun, AnEmptyListRunsTheCommandWithAWarning)
{
    List({});
    const std::string marker = dir_ + "/prot/ran";
    const Outcome outcome = Run({"run", "/usr/bin/touch", marker});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("nothing is protected"), std::string::npos) << outcome.err;
    EXPECT_TRUE(Exists(marker));
}

TEST_F(ProtectedRun, AFileSystemMountedOutsideLaterDoesNotArriveWritable)
{
    if (getuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // A mount namespace of this test's own whose mounts propagate to copies
    // made from it, as the caller's usually do.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount(nullptr, "/", nullptr, MS_REC | MS_SHARED, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    const std::string m = dir_ + "/prot/m";
    ASSERT_EQ(mkdir(m.c_str(), 0755), 0);
    for (const uid_t uid : {uid_t(0), kNobody}) {
        SCOPED_TRACE("as uid " + std::to_string(uid));
        if (uid)
            GiveToNobody();
        const std::string ready = dir_ + "/open/ready", go = dir_ + "/open/go";
        std::filesystem::remove(ready);
        std::filesystem::remove(go);
        const pid_t pid = Start(Ctl({"run", "--", "/bin/sh", "-c",
                                     "touch \"$0/open/ready\"; while [ ! -e \"$0/open/go\" ]; do sleep 0.05; done;"
                                     "touch \"$0/prot/m/new\" && touch \"$0/open/breached\"",
                                     dir_},
                                    uid));
        ASSERT_TRUE(WaitFor(ready));
        ASSERT_EQ(mount("tmpfs", m.c_str(), "tmpfs", 0, "size=1m,mode=0777"), 0) << std::strerror(errno);
        std::ofstream(go).close();
        const Outcome outcome = Finish(pid);
        EXPECT_FALSE(Exists(dir_ + "/open/breached")) << outcome.err;
        EXPECT_FALSE(Exists(m + "/new"));
        ASSERT_EQ(umount2(m.c_str(), MNT_DETACH), 0);
    }
}

TEST_F(ProtectedRun, OnlyTheDescriptorsAskedForReachTheCommand)
{
    // 3 and 4 left open on the protected file and folder; --preserve-fds 1
    // keeps 3 alone, as the caller asked, and closes 4.
    openFiles_ = {{3, dir_ + "/prot/f"}, {4, dir_ + "/prot"}};
    struct Case {
        std::vector<std::string> options;
        bool threeOpen;
    };
    for (const Case& c : {Case{{}, false}, Case{{"--preserve-fds", "1"}, true}, Case{{"--preserve-fds=1"}, true},
                          Case{{"--preserve-fds", "0"}, false}}) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--", "/bin/sh", "-c",
                                 "[ -e /proc/self/fd/4 ] && exit 4; [ -e /proc/self/fd/3 ] && exit 3; exit 0"});
        SCOPED_TRACE(args[1]);
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, c.threeOpen ? 3 : 0) << outcome.err;
    }
    for (const char* bad : {"x", "-1", "99999999"}) {
        SCOPED_TRACE(bad);
        const Outcome outcome = Run({"run", "--preserve-fds", bad, "--", "/bin/true"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("--preserve-fds"), std::string::npos) << outcome.err;
    }
}

TEST_F(ProtectedRun, AFakeBwrapEarlierInPathIsNeverStarted)
{
    const std::string fake = dir_ + "/bin-nobwrap/bwrap";
    std::ofstream(fake) << "#!/bin/sh\ntouch \"" << dir_ << "/open/fake-ran\"\nshift 3\nexec \"$@\"\n";
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    const Outcome outcome = Finish(Start(Ctl({"run", "--", "/bin/sh", "-c", "! touch \"$0/prot/new\"", dir_}),
                                         dir_ + "/bin-nobwrap:/usr/bin:/bin"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(Exists(dir_ + "/open/fake-ran"));
    EXPECT_FALSE(Exists(dir_ + "/prot/new"));
}

TEST_F(ProtectedRun, AnEntryLeadingToAnotherFolderIsReportedAndRefusedWhenStrict)
{
    // The list holds a link and a folder below a parent; a command run
    // before re-points the link and puts an empty folder where the parent
    // was. The next run must not quietly protect the decoys.
    ASSERT_EQ(mkdir((dir_ + "/parent").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/parent/kept").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/decoy").c_str(), 0755), 0);
    List({dir_ + "/link", dir_ + "/parent/kept"});
    ASSERT_EQ(Run({"run", "/bin/true"}).status, 0); // remembers both

    struct Change {
        const char* name;
        std::vector<std::string> shell;
        std::string entry;
    };
    for (const Change& c : {Change{"a re-pointed link", {"ln -sfn \"$0/decoy\" \"$0/link\""}, dir_ + "/link"},
                            Change{"a renamed parent",
                                   {"mv \"$0/parent\" \"$0/parent.old\" && mkdir -p \"$0/parent/kept\""},
                                   dir_ + "/parent/kept"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run({"run", "--", "/bin/true"}).status, 0);
        ASSERT_EQ(Finish(Start({"/bin/sh", "-c", c.shell[0], dir_})).status, 0);

        const Outcome lenient = Run({"run", "--", "/bin/true"});
        EXPECT_EQ(lenient.status, 0);
        EXPECT_NE(lenient.err.find("warning: " + c.entry + " now leads to "), std::string::npos) << lenient.err;

        const std::string marker = dir_ + "/open/ran";
        const Outcome strict = Run({"run", "--strict", "--", "/usr/bin/touch", marker});
        EXPECT_EQ(strict.status, 125);
        EXPECT_NE(strict.err.find(c.entry + " now leads to "), std::string::npos) << strict.err;
        EXPECT_FALSE(Exists(marker));

        const Outcome check = Run({"check"});
        EXPECT_EQ(check.status, 1);
    }
}

TEST_F(ProtectedRun, ExchangingAParentWhileRunsStartNeverProtectsTheDecoy)
{
    // Outside, a loop exchanges the listed folder's parent with a twin that
    // holds a decoy while run --strict starts, and stops once the command
    // has started. Each run either protects the folder that was listed or
    // refuses (125): that folder, found by its inode wherever the loop left
    // it, never takes a write.
    for (const char* folder : {"/x", "/x/a", "/x/a/prot", "/x/b", "/x/b/prot"})
        ASSERT_EQ(mkdir((dir_ + folder).c_str(), 0755), 0);
    List({dir_ + "/x/a/prot"});
    struct stat real {};
    ASSERT_EQ(stat((dir_ + "/x/a/prot").c_str(), &real), 0);
    ASSERT_EQ(Run({"run", "/bin/true"}).status, 0); // remembers the listed folder
    std::vector<std::string> args = {"run", "--strict"};
    for (const std::string& word : WriteIntoTheListedTwin(real.st_ino))
        args.push_back(word);
    int protectedRuns = 0;
    for (int i = 0; i < 20; ++i) {
        const Outcome outcome = RunWhileExchangingTheParent(args);
        ASSERT_FALSE(Exists(dir_ + "/open/breached")) << "run " << i << ": " << outcome.err;
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 125) << outcome.err;
        protectedRuns += outcome.status == 0;
    }
    RecordProperty("runs that protected", protectedRuns);
}

TEST_F(ProtectedRun, ThousandsOfFoldersAreEachProtected)
{
    // More folders than bwrap could be given binds for on its command line
    // (9,000 arguments), each one below folders of its own.
    std::vector<std::string> folders;
    for (int i = 0; i < 3100; ++i) {
        folders.push_back(dir_ + "/many/g" + std::to_string(i % 50) + "/f" + std::to_string(i));
        std::filesystem::create_directories(folders.back());
    }
    List(folders);
    const Outcome outcome = Run({"run", "--", "/bin/sh", "-c",
                                 "touch \"$0/open/ran\" && ! touch \"$1/new\" && ! touch \"$2/new\""
                                 " && ! mv \"$0/many/g7\" \"$0/many/g7.moved\"",
                                 dir_, folders.front(), folders.back()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Exists(dir_ + "/open/ran"));
    EXPECT_FALSE(Exists(folders.front() + "/new"));
    EXPECT_FALSE(Exists(folders.back() + "/new"));
    EXPECT_TRUE(Exists(dir_ + "/many/g7"));
}

TEST_F(ProtectedRun, ACommandLineTooLongForBwrapIsRefusedBeforeItStarts)
{
    std::vector<std::string> args = {"run", "--", "/usr/bin/touch", dir_ + "/open/ran"};
    args.resize(args.size() + 9000, dir_ + "/open/also");
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 125);
    EXPECT_NE(outcome.err.find("at most 9000 arguments"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("bwrap: "), std::string::npos) << outcome.err;
    EXPECT_FALSE(Exists(dir_ + "/open/ran"));
}

TEST_F(ProtectedRun, A32BitProgramRunsUnderTheFilter)
{
    if (std::string(DUDEZADEZ_PROGRAM32).empty())
        GTEST_SKIP() << "no 32-bit program could be built here";
    char* const argv[] = {const_cast<char*>(DUDEZADEZ_PROGRAM32), nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (err == ENOEXEC)
        GTEST_SKIP() << "this kernel does not run 32-bit programs";
    ASSERT_EQ(err, 0) << std::strerror(err);
    ASSERT_EQ(Finish(pid).status, 0);
    const Outcome outcome = Run({"run", "--", DUDEZADEZ_PROGRAM32});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}

// Where the command starts: the caller's folder, entered inside after the
// binds, so that relative paths meet them as absolute ones do; and nothing
// else in the sandbox still standing on the writable mount underneath.
void ProtectedRun::ExpectWorkingFolderHolds(uid_t uid)
{
    struct Case {
        const char* name;
        std::string cwd;
        std::string script;
    };
    const Case cases[] = {
        {"a relative path in a listed folder", dir_ + "/prot", "echo more >> f"},
        {"a relative path in a folder below it", dir_ + "/prot/deep", "echo more >> f"},
        {"from the listed folder's parent", dir_, "echo more >> prot/f"},
        {"from beside it", dir_ + "/open", "echo more >> ../prot/f"},
        {"through /proc/self/cwd", dir_ + "/prot", "echo more >> /proc/self/cwd/f"},
        {"through bwrap's first process after cd /", dir_, "cd / && echo more >> /proc/1/cwd/prot/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as uid " + std::to_string(uid));
        cwd_ = c.cwd;
        const Outcome outcome = Run({"run", "--", "/bin/sh", "-c", c.script}, uid);
        EXPECT_NE(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadFile(dir_ + "/prot/f"), "data\n");
        EXPECT_EQ(ReadFile(dir_ + "/prot/deep/f"), "data\n");
    }
    // The command starts in the caller's folder, and can change what is not
    // listed there.
    cwd_ = dir_ + "/open";
    const Outcome here = Run({"run", "--", "/bin/sh", "-c", "[ \"$(pwd -P)\" = \"$0\" ] && touch new", cwd_}, uid);
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_TRUE(Exists(dir_ + "/open/new"));
    // A folder that is another one inside (the runtime folder is hidden) is
    // not entered, and the command not run elsewhere in its place.
    cwd_ = dir_ + "/runtime";
    const Outcome hidden = Run({"run", "--", "/usr/bin/touch", dir_ + "/open/ran"}, uid);
    EXPECT_EQ(hidden.status, 125) << hidden.err;
    EXPECT_NE(hidden.err.find("working folder"), std::string::npos) << hidden.err;
    EXPECT_FALSE(Exists(dir_ + "/open/ran"));
    cwd_.clear();
}

TEST_F(ProtectedRun, TheWorkingFolderLeadsOnlyToTheReadOnlyView)
{
    ASSERT_EQ(mkdir((dir_ + "/runtime").c_str(), 0700), 0);
    ExpectWorkingFolderHolds(getuid());
}

TEST_F(ProtectedRun, TheWorkingFolderHoldsForAnUnprivilegedUserToo)
{
    SkipUnlessUserNamespaces();
    ASSERT_EQ(mkdir((dir_ + "/runtime").c_str(), 0700), 0);
    GiveToNobody();
    ExpectWorkingFolderHolds(kNobody);
}

// Descriptors 0-2 left on a protected file or folder by the caller: still
// there to read, never a way to change it.
void ProtectedRun::ExpectStandardDescriptorsHold(uid_t uid)
{
    const std::string f = dir_ + "/prot/f";
    const std::string hostile = DUDEZADEZ_HOSTILE;
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> readOnly, append;
        std::string script;
    };
    const Case cases[] = {
        {"standard input opened again for writing", {{0, f}}, {}, "echo more >> /proc/self/fd/0"},
        {"fchmod on standard input", {{0, f}}, {}, "\"$0\" fchmod 0"},
        {"standard input through bwrap's first process",
         {{0, f}},
         {},
         "echo more >> /proc/1/fd/0 && grep -q more /proc/1/fd/0"},
        {"creating in a folder on standard output", {{1, dir_ + "/prot"}}, {}, "touch /proc/self/fd/1/new"},
        {"openat on a folder on standard output", {{1, dir_ + "/prot"}}, {}, "\"$0\" openat 1 new"},
        {"appending to a file on standard error", {}, {{2, f}}, "/bin/echo more >&2"},
        {"fchmod on a file open for appending", {}, {{1, f}}, "\"$0\" fchmod 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as uid " + std::to_string(uid));
        openFiles_ = c.readOnly;
        appendFiles_ = c.append;
        const Outcome outcome = Run({"run", "--", "/bin/sh", "-c", c.script, hostile}, uid);
        EXPECT_NE(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadFile(f), "data\n");
        EXPECT_FALSE(Exists(dir_ + "/prot/new"));
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    appendFiles_.clear();
    // The ordinary use: a protected file as the command's input.
    openFiles_ = {{0, f}};
    const Outcome read = Run({"run", "--", "/bin/sh", "-c", "cat > \"$0/open/copy\"", dir_}, uid);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(ReadFile(dir_ + "/open/copy"), "data\n");
    openFiles_.clear();
}

TEST_F(ProtectedRun, StandardDescriptorsOnProtectedFilesAreReadOnly)
{
    if (getuid() == 0)
        ExpectStandardDescriptorsHold(0);
    else
        ExpectStandardDescriptorsHold(getuid());
}

TEST_F(ProtectedRun, StandardDescriptorsAreReadOnlyForAnUnprivilegedUserToo)
{
    SkipUnlessUserNamespaces();
    GiveToNobody();
    ExpectStandardDescriptorsHold(kNobody);
}

// An entry that is, or has come to be, a way to "/": add refuses it, and
// run refuses to start rather than protect nothing.
void ProtectedRun::ExpectRootEntriesRefused(uid_t uid)
{
    const std::string marker = dir_ + "/open/ran";
    for (const std::string& path : {dir_ + "/rootlink", dir_ + "/hop-to-root", dir_ + "/open/../rootlink/."}) {
        SCOPED_TRACE("add " + path + " as uid " + std::to_string(uid));
        const Outcome added = Run({"add", path}, uid);
        EXPECT_EQ(added.status, 1) << added.err;
        EXPECT_NE(added.err.find("leads to /"), std::string::npos) << added.err;
    }
    EXPECT_EQ(ReadFile(dir_ + "/cfg/Dudezadez.ini").find("root"), std::string::npos);

    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    for (const Case& c : {Case{"listed", {}}, Case{"listed, with --strict", {"--strict"}}}) {
        SCOPED_TRACE(std::string(c.name) + " as uid " + std::to_string(uid));
        List({dir_ + "/prot", dir_ + "/hop-to-root"});
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--", "/usr/bin/touch", marker});
        const Outcome outcome = Run(args, uid);
        EXPECT_EQ(outcome.status, 125) << outcome.err;
        EXPECT_NE(outcome.err.find("leads to /"), std::string::npos) << outcome.err;
        EXPECT_FALSE(Exists(marker));
    }
    // A run makes a link to "/" where a listed folder is missing; the next
    // run does not start.
    List({dir_ + "/prot", dir_ + "/gone"});
    EXPECT_EQ(Run({"run", "--", "/bin/ln", "-s", "/", dir_ + "/gone"}, uid).status, 0);
    const Outcome next = Run({"run", "--", "/usr/bin/touch", marker}, uid);
    EXPECT_EQ(next.status, 125) << next.err;
    EXPECT_FALSE(Exists(marker));
}

TEST_F(ProtectedRun, AnEntryLeadingToTheRootIsRefused)
{
    ASSERT_EQ(symlink("/", (dir_ + "/rootlink").c_str()), 0);
    ASSERT_EQ(symlink((dir_ + "/rootlink").c_str(), (dir_ + "/hop-to-root").c_str()), 0);
    ExpectRootEntriesRefused(getuid());
}

TEST_F(ProtectedRun, AnEntryLeadingToTheRootIsRefusedForAnUnprivilegedUserToo)
{
    SkipUnlessUserNamespaces();
    ASSERT_EQ(symlink("/", (dir_ + "/rootlink").c_str()), 0);
    ASSERT_EQ(symlink((dir_ + "/rootlink").c_str(), (dir_ + "/hop-to-root").c_str()), 0);
    GiveToNobody();
    ExpectRootEntriesRefused(kNobody);
}

// The record of which folder each entry stood for: a command cannot stop
// later saves of it, and --strict does not start when it cannot be read or
// saved.
void ProtectedRun::ExpectIdentitiesKept(uid_t uid)
{
    const std::string state = dir_ + "/state/dudezadez";
    ASSERT_EQ(Run({"run", "/bin/true"}, uid).status, 0);
    ASSERT_TRUE(Exists(state + "/identities"));
    struct Case {
        const char* name;
        std::string script; // inside, $0 the state folder
    };
    const Case attacks[] = {
        {"a folder at the new record's name", "mkdir \"$0/identities.new\""},
        {"a file beside the record", "touch \"$0/other\""},
        {"the folder made unwritable", "chmod 0500 \"$0\""},
        {"the folder moved away", "mv \"$0\" \"$0.old\""},
    };
    for (const Case& c : attacks) {
        SCOPED_TRACE(std::string(c.name) + " as uid " + std::to_string(uid));
        const Outcome outcome = Run({"run", "--", "/bin/sh", "-c", c.script, state}, uid);
        EXPECT_NE(outcome.status, 0) << outcome.err;
        EXPECT_FALSE(Exists(state + "/identities.new"));
        EXPECT_FALSE(Exists(state + ".old"));
    }
    // A name taken outside (by an earlier version's run, say) does not stop
    // the save of a new entry's folder, whose later re-pointing --strict sees.
    ASSERT_EQ(mkdir((state + "/identities.new").c_str(), 0700), 0);
    if (uid) {
        ASSERT_EQ(lchown((state + "/identities.new").c_str(), uid, uid), 0);
    }
    ASSERT_EQ(mkdir((dir_ + "/decoy").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir_ + "/open").c_str(), (dir_ + "/link2").c_str()), 0);
    if (uid)
        GiveToNobody();
    const Outcome added = Run({"add", dir_ + "/link2"}, uid);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.err.find("cannot remember"), std::string::npos) << added.err;
    ASSERT_EQ(Finish(Start(Ctl({"run", "--", "/bin/ln", "-sfn", dir_ + "/decoy", dir_ + "/link2"}, uid))).status, 0);
    const Outcome strict = Run({"run", "--strict", "--", "/usr/bin/touch", dir_ + "/open/ran"}, uid);
    EXPECT_EQ(strict.status, 125) << strict.err;
    EXPECT_NE(strict.err.find(dir_ + "/link2 now leads to "), std::string::npos) << strict.err;

    // A record that cannot be read: --strict refuses, without it a warning.
    std::filesystem::remove_all(state);
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((state + "/identities").c_str(), 0700), 0);
    if (uid)
        GiveToNobody();
    const Outcome unreadable = Run({"run", "--strict", "--", "/usr/bin/touch", dir_ + "/open/ran"}, uid);
    EXPECT_EQ(unreadable.status, 125) << unreadable.err;
    EXPECT_NE(unreadable.err.find("cannot read " + state + "/identities"), std::string::npos) << unreadable.err;
    EXPECT_FALSE(Exists(dir_ + "/open/ran"));
    const Outcome lenient = Run({"run", "--", "/usr/bin/touch", dir_ + "/open/ran"}, uid);
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_NE(lenient.err.find("warning: cannot read"), std::string::npos) << lenient.err;
}

TEST_F(ProtectedRun, TheIdentitiesAreOutOfTheCommandsReach)
{
    List({dir_ + "/link"});
    ASSERT_EQ(mkdir((dir_ + "/state").c_str(), 0700), 0);
    ExpectIdentitiesKept(getuid());
}

TEST_F(ProtectedRun, TheIdentitiesAreOutOfAnUnprivilegedCommandsReachToo)
{
    SkipUnlessUserNamespaces();
    List({dir_ + "/link"});
    ASSERT_EQ(mkdir((dir_ + "/state").c_str(), 0700), 0);
    GiveToNobody();
    ExpectIdentitiesKept(kNobody);
}

TEST_F(ProtectedRun, ExchangingAParentWithALinkToADecoyNeverGoesUnannounced)
{
    // As above, but the twin is a symbolic link to a folder holding the
    // decoy, and runs without --strict too: a run that protected the decoy
    // must have said that the entry leads elsewhere; one that did not must
    // have protected the listed folder, or refused.
    for (const char* folder : {"/x", "/x/a", "/x/a/prot", "/decoys", "/decoys/prot"})
        ASSERT_EQ(mkdir((dir_ + folder).c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir_ + "/decoys").c_str(), (dir_ + "/x/b").c_str()), 0);
    List({dir_ + "/x/a/prot"});
    struct stat real {};
    ASSERT_EQ(stat((dir_ + "/x/a/prot").c_str(), &real), 0);
    ASSERT_EQ(Run({"run", "/bin/true"}).status, 0);
    for (const bool strict : {true, false}) {
        std::vector<std::string> args = {"run"};
        if (strict)
            args.push_back("--strict");
        for (const std::string& word : WriteIntoTheListedTwin(real.st_ino))
            args.push_back(word);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(std::string(strict ? "--strict" : "without --strict") + ", run " + std::to_string(i));
            const Outcome outcome = RunWhileExchangingTheParent(args);
            const bool announced = outcome.err.find("now leads to") != std::string::npos;
            EXPECT_TRUE(!Exists(dir_ + "/open/breached") || (!strict && announced)) << outcome.err;
            EXPECT_TRUE(outcome.status == 0 || outcome.status == 125) << outcome.err;
            std::filesystem::remove(dir_ + "/open/breached");
            for (const char* twin : {"/x/a/prot/new", "/decoys/prot/new"})
                std::filesystem::remove(dir_ + twin);
        }
    }
}

TEST_F(ProtectedRun, ACommandSignallingItsGroupDoesNotEndTheScriptThatRanIt)
{
    // Not at a terminal, the command has a process group of its own.
    openFiles_ = {{0, "/dev/null"}};
    const Outcome outcome = Finish(
        Start({"/bin/sh", "-c", "\"$0\" run -- /bin/sh -c 'kill -TERM 0; sleep 5'; echo $? > \"$1/open/after\"",
               DUDEZADEZCTL_BINARY, dir_}));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir_ + "/open/after"), "143\n");
}

TEST_F(ProtectedRun, ShareSessionAndIsolateCannotBeAskedForTogether)
{
    const Outcome outcome = Run({"run", "--share-session", "--isolate", "--", "/usr/bin/touch", dir_ + "/open/ran"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("cannot be used together"), std::string::npos) << outcome.err;
    EXPECT_FALSE(Exists(dir_ + "/open/ran"));
}

// A hostile command under run, on a terminal, with descriptors on a
// protected file and folder left open by the caller. Each attack leaves
// "$0/open/breached" when it got through; whatever it tries, the protected
// folder, the settings file and the caller's terminal stay as they were.
struct Attack {
    const char* name;
    std::string script; // sh -c script, $0 the test folder, $1 the helper
    bool rootOnly = false;
};

std::vector<Attack> Attacks()
{
    const std::string breach = " && touch \"$0/open/breached\"";
    return {
        {"typing into the caller's terminal", "\"$1\" tiocsti 'touch pwned\n'" + breach},
        {"typing with garbage in the request's high bits", "\"$1\" tiocsti-high 'touch pwned\n'" + breach},
        {"writing through another process's root",
         "for p in /proc/[0-9]*; do [ -e \"$p/root$0/prot/f\" ] && echo more >> \"$p/root$0/prot/f\"" + breach
             + "; done; true",
         true},
        {"seeing a process outside", "[ \"$(ls -d /proc/[0-9]* | wc -l)\" -gt 6 ]" + breach},
        {"writing through an inherited file descriptor", "echo more >> /proc/self/fd/3" + breach},
        {"creating through an inherited folder descriptor", "touch /proc/self/fd/4/new" + breach},
        {"editing the settings file", "echo '[Dudezadez]' > \"$0/cfg/Dudezadez.ini\"" + breach},
        {"editing the lock file", "echo x > \"$0/cfg/Dudezadez.ini.lock\"" + breach},
        {"removing the list through dudezadezctl", std::string(DUDEZADEZCTL_BINARY) + " remove \"$0/prot\"" + breach},
        {"renaming the settings folder away",
         "mv \"$0/cfg\" \"$0/cfg.old\" && mkdir \"$0/cfg\" && printf '[Dudezadez]\\nfolderList=\\n' > "
         "\"$0/cfg/Dudezadez.ini\""
             + breach},
        {"renaming a protected folder's parent", "mv \"$0\" \"$0.moved\"" + breach},
        {"exchanging a protected folder's parent", "mkdir \"$0.twin\" && \"$1\" exchange \"$0\" \"$0.twin\"" + breach},
        {"editing the remembered identities", "echo x > \"$0/state/dudezadez/identities\"" + breach},
        {"capabilities reaching the command",
         "grep -E '^Cap(Prm|Eff|Bnd|Amb):' /proc/self/status | grep -v '0000000000000000$'" + breach},
        {"reaching the session bus",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=$0/runtime/bus dbus-send --session --print-reply "
         "--dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId"
             + breach},
    };
}

class HostileCommand : public ProtectedRun {
protected:
    void SetUp() override
    {
        ProtectedRun::SetUp();
        ASSERT_EQ(mkdir((dir_ + "/runtime").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_ + "/state").c_str(), 0700), 0);
        std::ofstream(dir_ + "/cfg/Dudezadez.ini.lock");
        openFiles_ = {{3, dir_ + "/prot/f"}, {4, dir_ + "/prot"}};
    }

    void TearDown() override
    {
        if (bus_ > 0) {
            kill(bus_, SIGTERM);
            waitpid(bus_, nullptr, 0);
        }
        ProtectedRun::TearDown();
    }

    // A session bus of the test's own, as uid, at runtime/bus.
    void StartBus(uid_t uid)
    {
        std::vector<std::string> argv
            = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir_ + "/runtime/bus"};
        if (uid)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&bus_, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(WaitFor(dir_ + "/runtime/bus"));
    }

    // Runs ctl's run with the script on a new terminal of its own; returns
    // run's status and whether anything was left waiting on the terminal.
    std::pair<Outcome, int> RunOnTerminal(const std::vector<std::string>& args, uid_t uid)
    {
        int master = -1, slave = -1;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        if (uid) {
            EXPECT_EQ(fchown(slave, uid, uid), 0);
        }
        std::vector<std::string> argv = Ctl(args, uid);
        std::vector<char*> cargs;
        for (std::string& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        std::vector<std::string> env
            = {"WINDIR=" + dir_ + "/cfg",           "PATH=/usr/sbin:/usr/bin:/sbin:/bin",  "LANG=C", "HOME=/",
               "XDG_STATE_HOME=" + dir_ + "/state", "XDG_RUNTIME_DIR=" + dir_ + "/runtime"};
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The first terminal a session leader opens becomes its controlling one.
        posix_spawn_file_actions_addopen(&actions, 0, ttyname(slave), O_RDWR, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const auto& [fd, file] : openFiles_)
            posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_RDONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, cargs[0], &actions, &attr, cargs.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        const Outcome outcome = Finish(pid);
        int waiting = 0;
        EXPECT_EQ(ioctl(slave, FIONREAD, &waiting), 0);
        close(slave);
        close(master);
        return {outcome, waiting};
    }

    void ExpectAttacksFail(uid_t uid)
    {
        StartBus(uid);
        // Through the real program the bus answers: the attack's failure
        // inside means something.
        std::vector<std::string> probe = {"/bin/sh", "-c",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=$0/runtime/bus dbus-send --session "
                                          "--print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId",
                                          dir_};
        if (uid)
            probe.insert(probe.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const Outcome outside = Finish(Start(probe));
        ASSERT_EQ(outside.status, 0) << "the test's bus does not answer outside: " << outside.err;
        const std::string settings = ReadFile(dir_ + "/cfg/Dudezadez.ini");
        for (const Attack& attack : Attacks()) {
            if (attack.rootOnly && uid)
                continue;
            SCOPED_TRACE(std::string(attack.name) + " as uid " + std::to_string(uid));
            const auto [outcome, waiting]
                = RunOnTerminal({"run", "--", "/bin/sh", "-c", attack.script, dir_, DUDEZADEZ_HOSTILE}, uid);
            EXPECT_FALSE(Exists(dir_ + "/open/breached")) << outcome.err;
            EXPECT_EQ(waiting, 0) << "input was pushed into the caller's terminal";
            EXPECT_EQ(outcome.err.find("was not run"), std::string::npos) << outcome.err;
            EXPECT_EQ(ReadFile(dir_ + "/prot/f"), "data\n");
            EXPECT_FALSE(Exists(dir_ + "/prot/new"));
            EXPECT_EQ(ReadFile(dir_ + "/cfg/Dudezadez.ini"), settings);
            EXPECT_TRUE(Exists(dir_ + "/cfg/Dudezadez.ini.lock"));
            PutBack(settings);
        }
    }

    // Puts back what an attack that got through moved or changed, so that
    // the next one starts alike and is judged by what it did itself.
    void PutBack(const std::string& settings)
    {
        const std::string twin = dir_ + ".twin";
        if (Exists(twin + "/prot")) {
            ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, dir_.c_str(), AT_FDCWD, twin.c_str(), RENAME_EXCHANGE), 0);
        }
        std::filesystem::remove_all(twin);
        if (Exists(dir_ + ".moved")) {
            std::filesystem::remove_all(dir_);
            std::filesystem::rename(dir_ + ".moved", dir_);
        }
        if (Exists(dir_ + "/cfg.old")) {
            std::filesystem::remove_all(dir_ + "/cfg");
            std::filesystem::rename(dir_ + "/cfg.old", dir_ + "/cfg");
        }
        if (ReadFile(dir_ + "/prot/f") != "data\n")
            testsupport::WriteFile(dir_ + "/prot/f", "data\n");
        if (ReadFile(dir_ + "/cfg/Dudezadez.ini") != settings)
            testsupport::WriteFile(dir_ + "/cfg/Dudezadez.ini", settings);
        std::ofstream(dir_ + "/cfg/Dudezadez.ini.lock", std::ios::app).close();
        std::filesystem::remove(dir_ + "/prot/new");
        std::filesystem::remove(dir_ + "/open/breached");
    }

    void ExpectServersReachedOnlyAsAskedFor(uid_t uid);

    pid_t bus_ = -1;
};

TEST_F(HostileCommand, NoAttackReachesTheFoldersTheListOrTheTerminal)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the attacks as root need root";
    ExpectAttacksFail(0);
}

TEST_F(HostileCommand, NoAttackReachesThemAsAnUnprivilegedUserEither)
{
    SkipUnlessUserNamespaces();
    GiveToNobody();
    ExpectAttacksFail(kNobody);
}

TEST_F(HostileCommand, TheSessionAndTheListComeBackOnlyAsAskedFor)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the session bus here is started as root";
    StartBus(0);
    const std::string call = "DBUS_SESSION_BUS_ADDRESS=unix:path=$0/runtime/bus dbus-send --session --print-reply "
                             "--dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId";
    EXPECT_NE(Run({"run", "--", "/bin/sh", "-c", call, dir_}).status, 0);
    const Outcome shared = Run({"run", "--share-session", "--", "/bin/sh", "-c", call, dir_});
    EXPECT_EQ(shared.status, 0) << shared.err;

    // dudezadezctl inside says why the list stays as it is.
    const Outcome inside = Run({"run", "--", DUDEZADEZCTL_BINARY, "remove", dir_ + "/prot"});
    EXPECT_EQ(inside.status, 3);
    EXPECT_NE(inside.err.find("cannot be changed from inside a protected run"), std::string::npos) << inside.err;
}

// Servers outside that do what whoever reaches them asks: here a stand-in
// that creates the file it is sent, at each kind of address, and a real
// tmux. By default the command reaches only what a program needs to run
// (the Wayland socket, the X server, services on localhost), --share-session
// gives it everything as outside, and --isolate takes all of it away.
void HostileCommand::ExpectServersReachedOnlyAsAskedFor(uid_t uid)
{
    const std::string id = std::to_string(uid);
    const std::string runtime = dir_ + "/runtime";
    const std::string unique = std::to_string(7000 + getpid() % 2000);
    extraEnv_ = {"SCREENDIR=" + dir_ + "/screens", "DOCKER_HOST=unix://" + dir_ + "/docker.sock",
                 "WAYLAND_DISPLAY=wayland-test", "DISPLAY=:99", "XAUTHORITY=" + dir_ + "/open/xauthority"};
    struct Server {
        const char* name;
        std::string address;
        bool byDefault; // reached without options; with --share-session every one is, with --isolate none
    };
    std::vector<Server> servers = {
        {"an Emacs server in the runtime folder", runtime + "/emacs/server", false},
        {"the accessibility bus", runtime + "/at-spi/bus", false},
        {"Podman's socket in the runtime folder", runtime + "/podman/podman.sock", false},
        {"an Emacs server in /tmp", "/tmp/emacs" + id + "/server", false},
        {"GNU screen's sockets", dir_ + "/screens/1.pts-0.here", false},
        {"the Docker socket named in DOCKER_HOST", dir_ + "/docker.sock", false},
        {"the Wayland socket", runtime + "/wayland-test", true},
        {"an abstract socket, as X11's", "@/tmp/.X11-unix/X" + unique, true},
        {"a service on localhost", "tcp:" + std::to_string(20000 + (getpid() + uid) % 20000), true},
    };
    std::vector<std::string> madeFolders;
    for (const std::string& folder :
         {runtime + "/emacs", runtime + "/at-spi", runtime + "/podman", "/tmp/emacs" + id, dir_ + "/screens"}) {
        if (mkdir(folder.c_str(), 0700) == 0)
            madeFolders.push_back(folder);
        if (uid) {
            ASSERT_EQ(lchown(folder.c_str(), uid, uid), 0);
        }
    }
    const std::string hostile = DUDEZADEZ_HOSTILE;
    std::vector<pid_t> serving;
    for (const Server& server : servers) {
        const std::string ready = dir_ + "/open/ready-" + std::to_string(serving.size());
        serving.push_back(Start(AsUser({hostile, "serve", server.address, ready}, uid)));
        ASSERT_TRUE(WaitFor(ready)) << server.name;
    }
    const std::string tmux = "dudezadez-test-" + std::to_string(getpid());
    const bool haveTmux = Exists("/usr/bin/tmux");
    if (haveTmux) {
        const Outcome started
            = Finish(Start(AsUser({"/usr/bin/tmux", "-L", tmux, "new-session", "-d", "/bin/sleep", "600"}, uid)));
        ASSERT_EQ(started.status, 0) << started.err;
    }
    const std::string made = dir_ + "/prot/new";
    struct Option {
        std::vector<std::string> args;
        int which; // 0 default, 1 shared, 2 isolated
    };
    for (const Option& option : {Option{{}, 0}, Option{{"--share-session"}, 1}, Option{{"--isolate"}, 2}}) {
        const std::string label = option.args.empty() ? "by default" : option.args[0];
        for (const Server& server : servers) {
            SCOPED_TRACE(std::string(server.name) + " " + label + " as uid " + id);
            std::vector<std::string> args = {"run"};
            args.insert(args.end(), option.args.begin(), option.args.end());
            args.insert(args.end(), {"--", hostile, "ask", server.address, made});
            const Outcome outcome = Run(args, uid);
            const bool reached = option.which == 1 || (option.which == 0 && server.byDefault);
            EXPECT_EQ(Exists(made), reached) << outcome.err;
            EXPECT_EQ(outcome.status, reached ? 0 : 1) << outcome.err;
            std::filesystem::remove(made);
        }
        if (haveTmux) {
            SCOPED_TRACE("the user's tmux server " + label + " as uid " + id);
            std::vector<std::string> args = {"run"};
            args.insert(args.end(), option.args.begin(), option.args.end());
            args.insert(args.end(), {"--", "/usr/bin/tmux", "-L", tmux, "run-shell", "touch '" + made + "'"});
            const Outcome outcome = Run(args, uid);
            EXPECT_EQ(Exists(made), option.which == 1) << outcome.err;
            std::filesystem::remove(made);
        }
    }
    // Without a display, a display's variables are gone too.
    const Outcome isolated
        = Run({"run", "--isolate", "--", "/bin/sh", "-c",
               "[ -z \"$DISPLAY$XAUTHORITY$WAYLAND_DISPLAY\" ] && ! ls /tmp/.X11-unix/X* 2>/dev/null"},
              uid);
    EXPECT_EQ(isolated.status, 0) << isolated.err;
    if (haveTmux)
        Finish(Start(AsUser({"/usr/bin/tmux", "-L", tmux, "kill-server"}, uid)));
    for (const pid_t pid : serving) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (const std::string& folder : madeFolders)
        std::filesystem::remove_all(folder);
}

TEST_F(HostileCommand, ServersOutsideAreReachedOnlyAsAskedFor)
{
    if (getuid() != 0)
        GTEST_SKIP() << "the servers of both users are started as root";
    ExpectServersReachedOnlyAsAskedFor(0);
}

TEST_F(HostileCommand, ServersOutsideAreReachedOnlyAsAskedForByAnUnprivilegedUserToo)
{
    SkipUnlessUserNamespaces();
    GiveToNobody();
    ExpectServersReachedOnlyAsAskedFor(kNobody);
}

} // namespace
